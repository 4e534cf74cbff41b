/*
 * Rewrites the name table and style bits of an OpenType or TrueType font in a copy of the data.
 * rename checks the header and the table directory, then finds the name, OS/2 and head tables. It
 * keeps every name record except the family and style ones, adds fresh Windows records for the
 * given face, sorts them and encodes a new table. The new table is added at the end of the file,
 * and the directory's name entry is pointed at it. Weight and style bits are then patched in place
 * in OS/2 and head, when those tables are long enough. A bad header, a missing or short name
 * table, or a record outside that table yields an empty array.
 */
#include "ui/OpenTypeFaceNames.h"

#include <QtEndian>
#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace {

struct NameRecord {
    quint16 platform, encoding, language, nameId;
    QByteArray text;
};

quint16 read16(const QByteArray &data, qsizetype at)
{
    // Every OpenType field is big-endian. These readers check no bounds, so callers check offsets
    // first.
    return qFromBigEndian<quint16>(data.constData() + at);
}

quint32 read32(const QByteArray &data, qsizetype at)
{
    return qFromBigEndian<quint32>(data.constData() + at);
}

void write16(QByteArray &data, qsizetype at, quint16 value)
{
    qToBigEndian<quint16>(value, data.data() + at);
}

void write32(QByteArray &data, qsizetype at, quint32 value)
{
    qToBigEndian<quint32>(value, data.data() + at);
}

void append16(QByteArray &data, quint16 value)
{
    char bytes[2];
    qToBigEndian<quint16>(value, bytes);
    data.append(bytes, 2);
}

QByteArray utf16be(const QString &text)
{
    QByteArray out;
    // Each UTF-16 code unit is written as two big-endian bytes, so a character outside the BMP
    // goes out as its surrogate pair.
    for (QChar c : text)
        append16(out, c.unicode());
    return out;
}

struct TableEntry {
    qsizetype directoryAt = -1; // where the table's record sits in the directory
    quint32 offset = 0, length = 0;
};

TableEntry findTable(const QByteArray &font, const char tag[4])
{
    const quint16 count = read16(font, 4);
    for (quint16 i = 0; i < count; ++i) {
        // The directory follows the 12-byte header with 16 bytes per table (tag, checksum, offset,
        // length), so entry 2 sits at byte 44.
        const qsizetype at = 12 + 16 * qsizetype(i);
        if (at + 16 > font.size())
            break;
        if (std::equal(tag, tag + 4, font.constData() + at)) {
            TableEntry entry{at, read32(font, at + 8), read32(font, at + 12)};
            // A table that reaches past the end of the data counts as missing, which keeps later
            // reads inside it in range.
            if (qsizetype(entry.offset) + qsizetype(entry.length) > font.size())
                return {};
            return entry;
        }
    }
    return {};
}

// Every name record of the table but those that say the family and the style, which are
// written anew; nothing when a record or its text lies outside the table.
std::optional<std::vector<NameRecord>> keptNameRecords(const QByteArray &source, const TableEntry &name)
{
    // Names 16 and 17 are dropped and not written again, so readers fall back to the family and
    // style in records 1 and 2.
    const quint16 ids[] = {1, 2, 4, 6, 16, 17};
    std::vector<NameRecord> records;
    const qsizetype base = name.offset;
    // rename has already made sure the table is at least 6 bytes long, so its count and storage
    // offset can be read here.
    const quint16 count = read16(source, base + 2);
    const qsizetype storage = base + read16(source, base + 4);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype at = base + 6 + 12 * qsizetype(i);
        if (at + 12 > base + qsizetype(name.length))
            return std::nullopt;
        NameRecord record{
            read16(source, at), read16(source, at + 2), read16(source, at + 4), read16(source, at + 6), {}};
        const qsizetype textAt = storage + read16(source, at + 10);
        const quint16 length = read16(source, at + 8);
        if (textAt + length > base + qsizetype(name.length))
            return std::nullopt;
        if (std::find(std::begin(ids), std::end(ids), record.nameId) != std::end(ids))
            continue;
        record.text = source.mid(textAt, length);
        records.push_back(std::move(record));
    }
    return records;
}

// The face's family, style, full and PostScript names (Windows, Unicode, US English), and the
// records in the order the table keeps them.
void addFaceNameRecords(std::vector<NameRecord> &records, const OpenTypeFaceNames::Face &face)
{
    const QString full = face.family + QLatin1Char(' ') + face.style;
    // Family "Example Sans" with style "Bold Italic" gives the full name "Example Sans Bold
    // Italic" and the PostScript name "ExampleSans-BoldItalic".
    QString postscript = face.family + QLatin1Char('-') + face.style;
    postscript.remove(QLatin1Char(' '));
    const std::pair<quint16, QString> names[] = {{1, face.family}, {2, face.style}, {4, full}, {6, postscript}};
    for (const auto &[id, text] : names)
        records.push_back({3, 1, 0x0409, id, utf16be(text)});
    std::sort(records.begin(), records.end(), [](const NameRecord &a, const NameRecord &b) {
        return std::tie(a.platform, a.encoding, a.language, a.nameId) <
               std::tie(b.platform, b.encoding, b.language, b.nameId);
    });
}

QByteArray encodeNameTable(const std::vector<NameRecord> &records)
{
    QByteArray table;
    append16(table, 0);
    append16(table, quint16(records.size()));
    // String storage starts right after the records; with 10 records it starts at 6 + 12 × 10 =
    // 126.
    append16(table, quint16(6 + 12 * records.size()));
    QByteArray strings;
    for (const NameRecord &record : records) {
        append16(table, record.platform);
        append16(table, record.encoding);
        append16(table, record.language);
        append16(table, record.nameId);
        append16(table, quint16(record.text.size()));
        // Each record points at the storage bytes written so far, so texts follow in record order
        // and none are shared.
        append16(table, quint16(strings.size()));
        strings.append(record.text);
    }
    table.append(strings);
    return table;
}

// The new name table goes at the end; the old one stays in place, unreferenced.
QByteArray withNameTableAppended(const QByteArray &source, const TableEntry &name, const QByteArray &table)
{
    QByteArray font = source;
    // The new table starts on a 4-byte boundary. A 1001-byte file is padded to 1004, that becomes
    // the table's offset, and the end is padded again.
    while (font.size() % 4)
        font.append('\0');
    const quint32 newOffset = quint32(font.size());
    font.append(table);
    while (font.size() % 4)
        font.append('\0');
    write32(font, name.directoryAt + 8, newOffset);
    write32(font, name.directoryAt + 12, quint32(table.size()));
    return font;
}

// The weight and the italic and bold bits of the OS/2 and head tables, where the font has them.
void setFaceStyleBits(QByteArray &font, const TableEntry &os2, const TableEntry &head,
                      const OpenTypeFaceNames::Face &face)
{
    // A weight class of 600 or more counts as bold.
    const bool bold = face.weightClass >= 600;
    // OS/2 must hold fsSelection at bytes 62 and 63, so it needs at least 64 bytes. head likewise
    // needs 46 bytes for macStyle at 44.
    if (os2.directoryAt >= 0 && os2.length >= 64) {
        write16(font, os2.offset + 4, quint16(face.weightClass));
        // fsSelection: italic (bit 0), bold (bit 5), regular (bit 6).
        quint16 selection = read16(font, os2.offset + 62) & ~quint16(0x0061);
        // Weight 700 upright sets only bit 5, weight 400 italic only bit 0, and weight 400 upright
        // only bit 6. The other fsSelection bits keep their values.
        selection |= (face.italic ? 0x0001 : 0) | (bold ? 0x0020 : 0) | (!face.italic && !bold ? 0x0040 : 0);
        write16(font, os2.offset + 62, selection);
    }
    if (head.directoryAt >= 0 && head.length >= 46) {
        quint16 macStyle = read16(font, head.offset + 44) & ~quint16(0x0003);
        macStyle |= (bold ? 0x0001 : 0) | (face.italic ? 0x0002 : 0);
        write16(font, head.offset + 44, macStyle);
    }
}

} // namespace

QByteArray OpenTypeFaceNames::rename(const QByteArray &source, const Face &face)
{
    if (source.size() < 12)
        return {};
    const quint32 version = read32(source, 0);
    if (version != 0x00010000u && version != 0x4F54544Fu /* OTTO */)
        return {};
    const quint16 tableCount = read16(source, 4);
    // The whole table directory must lie inside the data before findTable walks it.
    if (12 + 16 * qsizetype(tableCount) > source.size())
        return {};
    const TableEntry name = findTable(source, "name");
    const TableEntry os2 = findTable(source, "OS/2");
    const TableEntry head = findTable(source, "head");
    if (name.directoryAt < 0 || name.length < 6)
        return {};

    std::optional<std::vector<NameRecord>> records = keptNameRecords(source, name);
    if (!records)
        return {};
    addFaceNameRecords(*records, face);
    QByteArray font = withNameTableAppended(source, name, encodeNameTable(*records));
    setFaceStyleBits(font, os2, head, face);
    return font;
}
