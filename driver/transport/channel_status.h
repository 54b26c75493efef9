// The status pair of the last transfer: an 8-bit result code and a 32-bit extended code.
#pragma once

#include <cstdint>

#include "driver/result_codes.h"

namespace lumascan {

class CChannelStatus {
public:
    CChannelStatus() = default;
    virtual ~CChannelStatus() = default;

    std::uint8_t GetByErrorCode() const { return byErrorCode; }
    void SetByErrorCode(std::uint8_t code) { byErrorCode = code; }
    std::uint32_t GetDwErrorCode() const { return dwErrorCode; }
    void SetDwErrorCode(std::uint32_t code) { dwErrorCode = code; }

    // No status has been recorded yet.
    std::uint32_t dwErrorCode = result::kExtendedNoStatus;
    std::uint8_t byErrorCode = result::kNoStatus;
};

}  // namespace lumascan
