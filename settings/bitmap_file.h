// Reading a bitmap file for printing: the information header with its colour table and the
// pixel data, each read whole, with every size taken from the file checked against the file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvella {

struct BitmapFile {
    // The information header and colour table: everything between the 14-byte file header and
    // the pixel data.
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> pixels;
};

// Nothing when the file does not open, does not start with "BM", has a header that does not fit
// or that describes more data than the file holds.
std::optional<BitmapFile> readBitmapFile(const char* path);

}  // namespace orvella
