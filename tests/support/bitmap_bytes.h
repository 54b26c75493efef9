// Test helper: bitmap files and in-memory bitmaps built byte by byte, with a 40-byte information
// header, optional colour masks and a colour table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace mfp::testing {

struct BitmapSpec {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint32_t> masks = {};        // red, green, blue; written after the header
    std::vector<std::uint32_t> colourTable = {};  // 0x00RRGGBB
    std::vector<std::uint8_t> pixels = {};
};

inline void putLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The information header, colour masks and colour table.
inline std::vector<std::uint8_t> infoBytes(const BitmapSpec& spec) {
    std::vector<std::uint8_t> info;
    putLittleEndian(info, 40, 4);
    putLittleEndian(info, static_cast<std::uint32_t>(spec.width), 4);
    putLittleEndian(info, static_cast<std::uint32_t>(spec.height), 4);
    putLittleEndian(info, 1, 2);
    putLittleEndian(info, spec.bitCount, 2);
    putLittleEndian(info, spec.compression, 4);
    putLittleEndian(info, spec.imageSize, 4);
    putLittleEndian(info, 2835, 4);
    putLittleEndian(info, 2835, 4);
    putLittleEndian(info, spec.coloursUsed, 4);
    putLittleEndian(info, 0, 4);
    for (std::uint32_t mask : spec.masks) {
        putLittleEndian(info, mask, 4);
    }
    for (std::uint32_t colour : spec.colourTable) {
        putLittleEndian(info, colour, 4);
    }
    return info;
}

// A whole file: "BM", file size, pixel-data offset, then the information block and the pixels.
inline std::vector<std::uint8_t> bitmapFileBytes(const BitmapSpec& spec) {
    const std::vector<std::uint8_t> info = infoBytes(spec);
    const auto offset = static_cast<std::uint32_t>(14 + info.size());
    std::vector<std::uint8_t> file = {'B', 'M'};
    putLittleEndian(file, offset + static_cast<std::uint32_t>(spec.pixels.size()), 4);
    putLittleEndian(file, 0, 4);
    putLittleEndian(file, offset, 4);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), spec.pixels.begin(), spec.pixels.end());
    return file;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace mfp::testing
