// Translation of sense data into the library's result code and extended code.
#include <optional>

#include "driver/transport/sense_data.h"

namespace lumascan {

namespace {

struct KeyRow {
    std::uint8_t senseKey;
    std::uint8_t code;
    std::uint32_t extendedCode;
    bool refine;  // whether the (ASC, ASCQ) table is consulted next
};

constexpr KeyRow kByKey[] = {
    {0x0, 0, 0, true},       // no sense
    {0x2, 162, 2001, false},  // not ready
    {0x3, 103, 2013, true},   // medium error
    {0x4, 115, 2008, true},   // hardware error
    {0x5, 116, 2005, true},   // illegal request
    {0x6, 0, 0, true},        // unit attention
    {0x8, 162, 2001, false},  // blank check
    {0xB, 159, 2010, false},  // aborted command
};
constexpr KeyRow kOtherKey = {0xFF, 123, 2999, true};

// A row replaces only the codes it names; an absent value keeps the code of the first step.
struct AdditionalRow {
    std::uint8_t asc;
    std::uint8_t ascq;
    std::optional<std::uint8_t> code;
    std::optional<std::uint32_t> extendedCode;
};

constexpr std::nullopt_t keep = std::nullopt;

constexpr AdditionalRow kByAdditionalSense[] = {
    {0x00, 0x00, 123, 2999}, {0x00, 0x06, 163, 2023}, {0x15, 0x01, 114, 2999},
    {0x15, 0x02, 188, 3001}, {0x15, 0x03, 189, 3002}, {0x15, 0x04, 179, keep},
    {0x1A, 0x00, 151, 2005}, {0x20, 0x00, 116, 2005}, {0x24, 0x00, 117, 2005},
    {0x25, 0x00, 118, 2005}, {0x26, 0x00, 119, 2005}, {0x26, 0x01, 118, 2005},
    {0x26, 0x02, 119, 2005}, {0x29, 0x00, 0, 0},      {0x2C, 0x00, 120, 2005},
    {0x2F, 0x00, 130, 2018}, {0x3D, 0x00, 121, 2999}, {0x43, 0x00, 121, 2999},
    {0x44, 0x00, 109, 2999}, {0x44, 0x01, 190, keep}, {0x44, 0x02, 191, 3003},
    {0x44, 0x03, keep, 3004}, {0x47, 0x00, 174, 2999}, {0x49, 0x00, 121, 2999},
    {0x60, 0x00, 178, 2007}, {0x60, 0x01, 192, 3005}, {0x60, 0x02, 193, 3006},
    {0x62, 0x00, 115, 2021}, {0x80, 0x01, 103, 2013}, {0x80, 0x02, 104, 2014},
    {0x80, 0x03, 105, 2015}, {0x80, 0x04, 184, 2022}, {0x80, 0x05, 187, 3101},
    {0x80, 0x06, 108, 2017}, {0x80, 0x07, keep, 3007}, {0xA0, 0x01, 115, 115},
};

}  // namespace

void TranslateSense(KT_SenseData sense, std::uint8_t* code, std::uint32_t* extendedCode) {
    const std::uint8_t senseKey = sense.ILI & 0x0F;
    KeyRow first = kOtherKey;
    for (const KeyRow& row : kByKey) {
        if (row.senseKey == senseKey) {
            first = row;
        }
    }
    std::uint8_t resultCode = first.code;
    std::uint32_t resultExtended = first.extendedCode;
    if (first.refine) {
        for (const AdditionalRow& row : kByAdditionalSense) {
            if (row.asc == sense.ASC && row.ascq == sense.ASCQ) {
                resultCode = row.code.value_or(resultCode);
                resultExtended = row.extendedCode.value_or(resultExtended);
                break;
            }
        }
    }
    if (code != nullptr) {
        *code = resultCode;
    }
    if (extendedCode != nullptr) {
        *extendedCode = resultExtended;
    }
}

}  // namespace lumascan
