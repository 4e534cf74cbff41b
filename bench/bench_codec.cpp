/*
 * Times the method codec's encode-then-decode of one call against a bare QDataStream round trip of
 * the same method name and arguments. Both sides use one shared sample, and the two are registered
 * as a single pair with a factor of 1.2.
 */
#include "RatioBenchmark.h"

#include "engine/StandardMethodCodec.h"

#include <QDataStream>
#include <QIODevice>

// A channel call carrying an envelope-sized text, encoded and decoded as the codec does it,
// against a bare QDataStream round trip of the same value.
namespace {

QVariant sampleArguments()
{
    // Built once on first use, so neither timed loop pays for making the 256 KiB text.
    static const QVariant value = QVariantMap{{QStringLiteral("content"), QString(256 * 1024, QLatin1Char('x'))},
                                              {QStringLiteral("flags"), QVariantList{true, 42, 2.5}}};
    return value;
}

void codecRoundTrip(benchmark::State &state)
{
    const MethodCall call{QStringLiteral("uploadBackup"), sampleArguments()};
    for (auto _ : state) {
        // Each iteration encodes and decodes the full call; DoNotOptimize keeps the decoded result
        // from being discarded.
        const auto decoded = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
        benchmark::DoNotOptimize(decoded);
    }
}

void plainStreamRoundTrip(benchmark::State &state)
{
    const QString method = QStringLiteral("uploadBackup");
    const QVariant arguments = sampleArguments();
    for (auto _ : state) {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << method << arguments;
        }
        QDataStream in(bytes);
        QString readMethod;
        QVariant readArguments;
        in >> readMethod >> readArguments;
        benchmark::DoNotOptimize(readArguments);
    }
}

void registerBenchmarks()
{
    RatioBenchmark::addPair("codec_round_trip", 1.2, codecRoundTrip, plainStreamRoundTrip);
}

} // namespace

DRENNVALE_BENCH_MAIN(registerBenchmarks)
