/*
 * Converts a picture one row of blocks at a time: it finds the blocks that differ from previous_,
 * converts them and copies their pixels back into previous_ for the next call. Blocks that match
 * are left alone in the output planes, so planes and previous_ must always describe the same
 * picture. changed_ is scratch space for one row of blocks, which makes an object usable by one
 * convert call at a time, while convertBlock touches no members.
 */
#include "platform/movie/ChangedBlockConverter.h"

#include <algorithm>
#include <cstring>

namespace pemblo {

namespace {

// BT.709 with the limited (16-235, 16-240) ranges, in 1/32768ths. Each chroma row sums to zero,
// so greys have no colour.
constexpr int yr = 5983, yg = 20127, yb = 2032;
constexpr int ur = -3298, ug = -11094, ub = 14392;
constexpr int vr = 14392, vg = -13074, vb = -1318;

constexpr int blockSize = 16;

// Whether `bytes` bytes at `a` and `b` differ; a whole block row (64 bytes) in a few vector steps.
inline bool differs(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
    // Only a full block row has the fixed length the loop below needs; the narrower block at the
    // right edge goes through memcmp.
    if (bytes != blockSize * 4) return std::memcmp(a, b, bytes) != 0;
    std::uint64_t any = 0;
    // There is no early exit, so the loop can run as vector steps; memcpy allows unaligned
    // addresses.
    for (std::size_t i = 0; i < blockSize * 4; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        any |= x ^ y;
    }
    return any != 0;
}

}  // namespace

// Block counts round up. A width of 1366 gives 1381 / 16 = 86 columns, the last one only 6 pixels
// wide.
ChangedBlockConverter::ChangedBlockConverter(int width, int height)
    : width_(width),
      height_(height),
      columns_((width + blockSize - 1) / blockSize),
      rows_((height + blockSize - 1) / blockSize),
      previous_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4),
      changed_(static_cast<std::size_t>(columns_)) {}

// Columns and rows are even except at the picture's right and bottom edges, where a lone last
// column or row shares the chroma sample of its pair.
__attribute__((target_clones("avx2", "default"))) void ChangedBlockConverter::convertBlock(
    const std::uint8_t* bgra, int bytesPerLine, const Planes& out, int x, int y, int columns, int rows) {
    for (int row = 0; row < rows; row += 2) {
        const std::uint8_t* top = bgra + static_cast<std::ptrdiff_t>(y + row) * bytesPerLine + x * 4;
        const std::uint8_t* bottom = row + 1 < rows ? top + bytesPerLine : top;
        std::uint8_t* lumaTop = out.data[0] + static_cast<std::ptrdiff_t>(y + row) * out.strides[0] + x;
        std::uint8_t* lumaBottom = lumaTop + out.strides[0];
        // Halving is exact only because x and y are even; convert passes multiples of 16.
        std::uint8_t* u = out.data[1] + static_cast<std::ptrdiff_t>((y + row) / 2) * out.strides[1] + x / 2;
        std::uint8_t* v = out.data[2] + static_cast<std::ptrdiff_t>((y + row) / 2) * out.strides[2] + x / 2;
        for (int column = 0; column < columns; ++column) {
            const std::uint8_t* p = top + column * 4;
            // 16 << 15 adds the luma offset and 1 << 14 rounds. White sums to 7716882, which
            // shifts down to 235; black gives 16.
            lumaTop[column] =
                static_cast<std::uint8_t>((yr * p[2] + yg * p[1] + yb * p[0] + (16 << 15) + (1 << 14)) >> 15);
        }
        if (row + 1 < rows)
            for (int column = 0; column < columns; ++column) {
                const std::uint8_t* p = bottom + column * 4;
                lumaBottom[column] =
                    static_cast<std::uint8_t>((yr * p[2] + yg * p[1] + yb * p[0] + (16 << 15) + (1 << 14)) >> 15);
            }
        for (int column = 0; column < columns; column += 2) {
            // A lone last column reads itself twice, as a lone last row does through bottom, so
            // there are always four samples to add and no read past the edge.
            const int next = column + 1 < columns ? 4 : 0;
            const std::uint8_t* a = top + column * 4;
            const std::uint8_t* b = bottom + column * 4;
            const int blue = a[0] + a[next] + b[0] + b[next];
            const int green = a[1] + a[next + 1] + b[1] + b[next + 1];
            const int red = a[2] + a[next + 2] + b[2] + b[next + 2];
            // The sums hold four pixels, so the shift is 17 instead of 15, which also divides by
            // four. For pure blue, blue is 1020 and u becomes 31522592 >> 17 = 240.
            u[column / 2] =
                static_cast<std::uint8_t>((ur * red + ug * green + ub * blue + (128 << 17) + (1 << 16)) >> 17);
            v[column / 2] =
                static_cast<std::uint8_t>((vr * red + vg * green + vb * blue + (128 << 17) + (1 << 16)) >> 17);
        }
    }
}

void ChangedBlockConverter::convert(const std::uint8_t* bgra, int bytesPerLine, const Planes& out,
                                    std::uint8_t* unchanged) {
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    const std::size_t blockBytes = blockSize * 4;
    std::vector<std::uint8_t>& changed = changed_;
    for (int by = 0; by < rows_; ++by) {
        const int y0 = by * blockSize;
        const int rows = std::min(blockSize, height_ - y0);
        if (!hasPrevious_) {
            std::fill(changed.begin(), changed.end(), std::uint8_t{1});
        } else {
            std::fill(changed.begin(), changed.end(), std::uint8_t{0});
            for (int r = 0; r < rows; ++r) {
                const std::uint8_t* now = bgra + static_cast<std::ptrdiff_t>(y0 + r) * bytesPerLine;
                const std::uint8_t* before = previous_.data() + static_cast<std::size_t>(y0 + r) * rowBytes;
                // One comparison settles a whole pixel row when nothing in it moved.
                if (std::memcmp(now, before, rowBytes) == 0) continue;
                for (int bx = 0; bx < columns_; ++bx) {
                    // One differing row is enough; the block's later rows need no check.
                    if (changed[static_cast<std::size_t>(bx)]) continue;
                    const std::size_t offset = static_cast<std::size_t>(bx) * blockBytes;
                    // At width 1366 the last block starts at byte 5440 of 5464, leaving 24 bytes.
                    const std::size_t bytes = std::min(blockBytes, rowBytes - offset);
                    if (differs(now + offset, before + offset, bytes)) changed[static_cast<std::size_t>(bx)] = 1;
                }
            }
        }
        for (int bx = 0; bx < columns_; ++bx) {
            const bool differs = changed[static_cast<std::size_t>(bx)] != 0;
            unchanged[by * columns_ + bx] = differs ? 0 : 1;
            if (!differs) continue;
            // Runs of changed blocks are converted and kept together.
            int end = bx + 1;
            while (end < columns_ && changed[static_cast<std::size_t>(end)]) unchanged[by * columns_ + end++] = 0;
            const int x0 = bx * blockSize;
            // For changed blocks 3 to 5, end is 6, x0 is 48 and columns is 48; the picture's width
            // cuts off a partial last block.
            const int columns = std::min(end * blockSize, width_) - x0;
            convertBlock(bgra, bytesPerLine, out, x0, y0, columns, rows);
            // Only converted pixels need copying, since the others already equal previous_.
            for (int r = 0; r < rows; ++r)
                std::memcpy(
                    previous_.data() + static_cast<std::size_t>(y0 + r) * rowBytes + static_cast<std::size_t>(x0) * 4,
                    bgra + static_cast<std::ptrdiff_t>(y0 + r) * bytesPerLine + x0 * 4,
                    static_cast<std::size_t>(columns) * 4);
            // The loop's increment then lands on end, the first block after the run.
            bx = end - 1;
        }
    }
    hasPrevious_ = true;
}

}  // namespace pemblo
