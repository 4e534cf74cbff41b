#include "ui/AlphaBlur.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// floor(sum / window) as a multiplication: exact while sum * window < 2^32, which holds for
// any window over 8-bit values (sum <= 255 * window) up to a radius in the thousands. A
// division per pixel cost more than the rest of the blur.
struct MeanOfWindow {
    explicit MeanOfWindow(int window) : factor((uint64_t(1) << 32) / uint64_t(window) + 1) {}
    uchar operator()(uint32_t sum) const { return uchar((uint64_t(sum) * factor) >> 32); }
    uint64_t factor;
};

void horizontalRow(const uchar *in, uchar *out, int width, int radius, const MeanOfWindow &mean)
{
    uint32_t sum = 0;
    for (int i = 0; i <= radius && i < width; ++i)
        sum += in[i];
    for (int i = 0; i < width; ++i) {
        out[i] = mean(sum);
        const int leaving = i - radius;
        const int entering = i + radius + 1;
        if (leaving >= 0)
            sum -= in[leaving];
        if (entering < width)
            sum += in[entering];
    }
}

// Rows of a rounded shape repeat (every row of its straight middle is the same), and a row
// equal to the one above blurs to the same row: it is copied, not blurred again.
void horizontalPass(uchar *bits, qsizetype stride, int width, int height, int radius, const MeanOfWindow &mean,
                    std::vector<uchar> &previousInput, std::vector<uchar> &input)
{
    const size_t w = size_t(width);
    for (int y = 0; y < height; ++y) {
        uchar *row = bits + y * stride;
        std::memcpy(input.data(), row, w);
        if (y > 0 && std::memcmp(input.data(), previousInput.data(), w) == 0)
            std::memcpy(row, row - stride, w);
        else
            horizontalRow(input.data(), row, width, radius, mean);
        input.swap(previousInput);
    }
}

// Down every column at once, row after row: the running sums of all columns move together,
// so the image is read in the order it lies in memory.
void verticalPass(uchar *bits, qsizetype stride, int width, int height, int radius, const MeanOfWindow &mean,
                  std::vector<uchar> &copy, std::vector<uint32_t> &sums)
{
    const size_t w = size_t(width);
    for (int y = 0; y < height; ++y)
        std::memcpy(copy.data() + size_t(y) * w, bits + y * stride, w);
    std::fill(sums.begin(), sums.end(), 0u);
    for (int y = 0; y <= radius && y < height; ++y) {
        const uchar *in = copy.data() + size_t(y) * w;
        for (size_t x = 0; x < w; ++x)
            sums[x] += in[x];
    }
    for (int y = 0; y < height; ++y) {
        uchar *out = bits + y * stride;
        for (size_t x = 0; x < w; ++x)
            out[x] = mean(sums[x]);
        const int leaving = y - radius;
        const int entering = y + radius + 1;
        if (leaving >= 0) {
            const uchar *in = copy.data() + size_t(leaving) * w;
            for (size_t x = 0; x < w; ++x)
                sums[x] -= in[x];
        }
        if (entering < height) {
            const uchar *in = copy.data() + size_t(entering) * w;
            for (size_t x = 0; x < w; ++x)
                sums[x] += in[x];
        }
    }
}

} // namespace

void AlphaBlur::blur(QImage &alpha8, int radius)
{
    if (radius < 1 || alpha8.isNull() || alpha8.format() != QImage::Format_Alpha8)
        return;
    const int width = alpha8.width();
    const int height = alpha8.height();
    // One pointer to the pixels: QImage::scanLine() checks for a detach on every call.
    uchar *const bits = alpha8.bits();
    const qsizetype stride = alpha8.bytesPerLine();
    const MeanOfWindow mean(2 * radius + 1);
    const auto w = static_cast<size_t>(width);
    std::vector<uchar> previousInput(w), input(w);
    std::vector<uchar> copy(w * static_cast<size_t>(height));
    std::vector<uint32_t> sums(w);
    for (int i = 0; i < 3; ++i) {
        horizontalPass(bits, stride, width, height, radius, mean, previousInput, input);
        verticalPass(bits, stride, width, height, radius, mean, copy, sums);
    }
}
