// The records of the operator-panel operations: the button answer, the LCD information and the
// panel key request of the second family.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

// The caller's buffer of GetLCDText (second family): the two display lines of 16 characters,
// each ending in a NUL, the first at byte 0 and the second at byte 17. A longer text is refused.
inline constexpr std::size_t kLcdTextRecordLength = 34;

#pragma pack(push, 1)

// Filled by InitialButton.
struct BUTTON_INFO {
    std::uint32_t dwButtonKind;  // always 3
    std::uint16_t wButtonByte;   // InqByte92 of the extended ability record, zero-extended
};

// Filled by ReadLcdInformation from the device's 32-byte answer; words in host order.
struct LCD_INFO {
    std::uint8_t byInfo0;
    std::uint8_t byInfo1;
    std::uint16_t wInfo2;
    std::uint16_t wInfo4;
    std::uint8_t byInfo6;
    std::uint8_t byInfo7;
};

// Passed to SetSimulatePushButton.
struct PANEL_KEY_REQUEST {
    std::uint8_t byRequestKind;  // only 5 is accepted
    std::uint8_t byMenuChoice;   // 0, or 1 to 4 and 6 to 9
    std::uint8_t bySubChoice;    // 1, 2 or 3; used only with a menu choice
    std::uint16_t wValue;        // host order, entered on the digit keys
};

#pragma pack(pop)

static_assert(sizeof(BUTTON_INFO) == 6);
static_assert(offsetof(BUTTON_INFO, wButtonByte) == 4);
static_assert(sizeof(LCD_INFO) == 8);
static_assert(offsetof(LCD_INFO, wInfo2) == 2);
static_assert(offsetof(LCD_INFO, wInfo4) == 4);
static_assert(offsetof(LCD_INFO, byInfo6) == 6);
static_assert(offsetof(LCD_INFO, byInfo7) == 7);
static_assert(sizeof(PANEL_KEY_REQUEST) == 5);
static_assert(offsetof(PANEL_KEY_REQUEST, bySubChoice) == 2);
static_assert(offsetof(PANEL_KEY_REQUEST, wValue) == 3);

}  // namespace lumascan
