#pragma once

// BGRA screen pictures to BT.709 limited-range 4:2:0 planes, redoing only the 16x16 blocks (the
// encoder's macroblocks) that differ from the picture before, and telling which those were. On a
// desktop most of a frame stays as it was, so most of the conversion is a comparison.

#include <cstdint>
#include <vector>

namespace pemblo {

class ChangedBlockConverter {
public:
    struct Planes {
        std::uint8_t* data[3] = {};
        int strides[3] = {};
    };

    ChangedBlockConverter(int width, int height);

    int blockColumns() const { return columns_; }
    int blockRows() const { return rows_; }

    // Converts `bgra` (width x height, 32 bits a pixel, `bytesPerLine` apart) into `out`, which
    // must still hold the previous conversion. `unchanged` gets blockColumns() x blockRows()
    // bytes, nonzero where a block equals the previous picture's; the first picture, and the
    // first after reset(), is converted whole with every block marked changed.
    void convert(const std::uint8_t* bgra, int bytesPerLine, const Planes& out, std::uint8_t* unchanged);
    // Forgets the previous picture (its planes were written over by something else).
    void reset() { hasPrevious_ = false; }

    // One block of `bgra` converted into `out`: luma rows y..y+rows, columns x..x+columns.
    static void convertBlock(const std::uint8_t* bgra, int bytesPerLine, const Planes& out, int x, int y, int columns,
                             int rows);

private:
    int width_;
    int height_;
    int columns_;
    int rows_;
    std::vector<std::uint8_t> previous_;  // the previous picture's pixels, tightly packed
    std::vector<std::uint8_t> changed_;   // per block of the row of blocks being compared
    bool hasPrevious_ = false;
};

}  // namespace pemblo
