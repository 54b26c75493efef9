// The three NVRAM commands and the write-enable bracket of the products that have one, for the
// operations of other families that keep their settings in NVRAM (edge data, structure tables,
// the second family's corrections). Defined in nvram.cpp; each returns the transfer's result
// code (0 = success) and leaves the channel's error fields as the transfer set them.
#pragma once

#include <cstdint>

#include "driver/transport/scan_command.h"

namespace lumascan {

// SET NVRAM ADDRESS, then WRITE NVRAM of `length` bytes.
std::uint8_t NvramWriteAt(CScanCommand& channel, std::uint16_t address, const std::uint8_t* data,
                          std::uint32_t length);
// SET NVRAM ADDRESS, then READ NVRAM of `length` bytes.
std::uint8_t NvramReadAt(CScanCommand& channel, std::uint16_t address, std::uint8_t* buffer,
                         std::uint32_t length);
// The bracket: the write-enable byte set to 1 before the writes and back to 0 after them, on
// the products that have it; elsewhere nothing is sent and the result is 0.
std::uint8_t NvramOpenWriteEnable(CScanCommand& channel, std::uint16_t productId);
std::uint8_t NvramCloseWriteEnable(CScanCommand& channel, std::uint16_t productId);

}  // namespace lumascan
