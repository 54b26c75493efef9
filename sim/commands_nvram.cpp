// The simulated device's non-volatile memory: SET NVRAM ADDRESS (SEND 0xD0), WRITE NVRAM
// (SEND 0x85) and READ NVRAM (READ 0x69), the write-enable byte of products 0x0335 and 0x0336,
// stuck bits for the read-write test, and the file that keeps the memory between runs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/command_sets.h"
#include "sim/device_model.h"
#include "sim/nvram_memory.h"

namespace mfp::sim {

namespace {

constexpr std::uint8_t kTypeAddress = 0xD0;
constexpr std::uint8_t kTypeWrite = 0x85;
constexpr std::uint8_t kTypeRead = 0x69;
constexpr std::uint16_t kWriteQualifier = 2;

constexpr std::uint16_t kProductWithoutFax = 0x0335;
constexpr std::uint16_t kProductWithFax = 0x0336;

// A write while the write-enable byte is 0: DATA PROTECT, write protected.
constexpr Sense kWriteProtected{0x7, 0x27, 0x00};
constexpr Sense kOutsideMemory{sense_key::kIllegalRequest, 0x21, 0x00};

void putText(NvramState& nvram, std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), nvram.bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void putWord(NvramState& nvram, std::size_t at, std::uint16_t value) {
    nvram.bytes[at] = static_cast<std::uint8_t>(value >> 8);
    nvram.bytes[at + 1] = static_cast<std::uint8_t>(value);
}

Reply write(NvramState& nvram, const CommandBlock& block, std::span<const std::uint8_t> data) {
    if (block.word45() != kWriteQualifier) {
        return Reply::check(Sense::invalidFieldInBlock());
    }
    if (nvram.address + data.size() > kNvramSize) {
        return Reply::check(kOutsideMemory);
    }
    const bool opensBracket = nvram.address == kNvramWriteEnableAddress && data.size() == 1;
    if (nvram.honoursWriteEnable && nvram.bytes[kNvramWriteEnableAddress] == 0 && !opensBracket) {
        ++nvram.refusedWrites;
        return Reply::check(kWriteProtected);
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto address = static_cast<std::uint16_t>(nvram.address + i);
        std::uint8_t mask = 0;
        if (const auto stuck = nvram.stuckBits.find(address); stuck != nvram.stuckBits.end()) {
            mask = stuck->second;
        }
        auto& cell = nvram.bytes[address];
        cell = static_cast<std::uint8_t>((cell & mask) | (data[i] & ~mask));
    }
    if (!nvram.file.empty()) {
        // The memory outlives the simulator; a file that cannot be written is noted by the
        // control command `nvram`, never by the device's answer.
        saveNvramFile(nvram, nvram.file);
    }
    return Reply::good();
}

}  // namespace

NvramState factoryNvram(std::uint16_t productId, bool familyB) {
    NvramState nvram;
    auto& bytes = nvram.bytes;
    bytes[0x047] = 0x0F;
    std::fill(bytes.begin() + 0x700, bytes.begin() + 0x7FC, 0xFF);
    // Edge pairs of sources 0, 1 and 5, and the date of initialisation (2007-06-15).
    putWord(nvram, 0x010, 0x0012);
    putWord(nvram, 0x012, 0x0034);
    putWord(nvram, 0x014, 0x0056);
    putWord(nvram, 0x016, 0x0078);
    putWord(nvram, 0x018, 0x009A);
    putWord(nvram, 0x01A, 0x00BC);
    if (familyB) {
        // Little-endian date words, the serial, the product id and the model texts, the
        // printable area and the image settings; 0x7FE carries a value a build must not touch.
        bytes[0x01C] = 6;
        bytes[0x01E] = 15;
        bytes[0x020] = 0xD7;
        bytes[0x021] = 0x07;
        putText(nvram, 0x02E, "68bcdfg");
        bytes[0x105] = 1;
        putWord(nvram, 0x136, productId);
        putText(nvram, 0x138,
                "\x0E"
                "MF00D3 Scanner"
                "\x08"
                "Fennwick");
        if (productId != 0x00D3) {
            putText(nvram, 0x139, "MF00D4 Scanner");
        }
        putText(nvram, 0x180, "68bcdfg");
        std::fill(bytes.begin() + 0x200, bytes.begin() + 0x260, 0xFF);
        const std::uint8_t printableArea[8] = {0x00, 0x20, 0x00, 0x30, 0x09, 0xE6, 0x0D, 0x9C};
        std::copy(std::begin(printableArea), std::end(printableArea), bytes.begin() + 0x260);
        const std::uint8_t imageSettings[16] = {0x10, 0x27, 0, 0, 1, 0, 0, 0,
                                                2,    0,    0, 0, 3, 0, 4, 0};
        std::copy(std::begin(imageSettings), std::end(imageSettings), bytes.begin() + 0x26E);
        bytes[0x7FE] = 0xA5;
    } else {
        bytes[0x01D] = 6;
        bytes[0x01F] = 15;
        bytes[0x020] = 0x07;
        bytes[0x021] = 0xD7;
        putText(nvram, 0x02E, "FWA-SERIAL-0000001");
        const std::uint8_t endMarker[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        std::copy(std::begin(endMarker), std::end(endMarker), bytes.begin() + 0x7FC);
    }
    nvram.honoursWriteEnable = productId == kProductWithoutFax || productId == kProductWithFax;
    return nvram;
}

bool loadNvramFile(NvramState& nvram, const std::string& path, std::string& error) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code) ||
        std::filesystem::file_size(path, code) != kNvramSize) {
        error = path + ": not a file of exactly 2048 bytes";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::array<std::uint8_t, kNvramSize> bytes{};
    if (!file.read(reinterpret_cast<char*>(bytes.data()), kNvramSize)) {
        error = "cannot read " + path;
        return false;
    }
    nvram.bytes = bytes;
    return true;
}

bool saveNvramFile(const NvramState& nvram, const std::string& path) {
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(nvram.bytes.data()), kNvramSize);
        file.flush();
        if (!file) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

void installNvramCommands(DeviceModel& device) {
    device.onSend(kTypeAddress, [&device](const CommandBlock&, std::span<const std::uint8_t> data) {
        if (data.size() != 2) {
            return Reply::check(Sense::parameterListLengthError());
        }
        const auto address = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        if (address >= kNvramSize) {
            return Reply::check(kOutsideMemory);
        }
        device.state().nvram.address = address;
        return Reply::good();
    });

    device.onSend(kTypeWrite,
                  [&device](const CommandBlock& block, std::span<const std::uint8_t> data) {
                      return write(device.state().nvram, block, data);
                  });

    // A read runs from the address to at most the end of the memory (a shorter answer then).
    device.onRead(kTypeRead, [&device](const CommandBlock& block) {
        const NvramState& nvram = device.state().nvram;
        const std::size_t count =
            std::min<std::size_t>(block.length24(), kNvramSize - nvram.address);
        const auto from = nvram.bytes.begin() + nvram.address;
        return Reply::good({from, from + static_cast<std::ptrdiff_t>(count)});
    });
}

}  // namespace mfp::sim
