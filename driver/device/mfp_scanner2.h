// CMfpScanner2: the device object of model family B, family A with some operations replaced
// and the panel information copy of its own. Each group below is defined in the source named.
#pragma once

#include <cstdint>

#include "driver/device/mfp_scanner.h"

namespace lumascan {

inline constexpr std::size_t kPanelInfoWords = 20;
inline constexpr std::size_t kPanelInfoValues = 16;    // at bytes 2 to 33
inline constexpr std::size_t kLcdTextLengthValue = 1;  // the panel value giving the text length

class CMfpScanner2 : public CMfpScanner {
public:
    CMfpScanner2() = default;
    ~CMfpScanner2() override = default;

    // Identification, abilities and status (identification.cpp)
    std::uint8_t GetScannerAbilityEx(SCANNER_ABILITY_EX* ability) override;

    // Non-volatile memory (nvram.cpp)
    std::uint8_t SetRepairValueToNVRam(NVM_INIT_RECORD* record) override;
    std::uint8_t InitializeNVM(NVM_INIT_RECORD* record) override;
    std::uint8_t CheckNVMData(NVM_INIT_RECORD* record) override;
    std::uint8_t ReadNVRAMData(std::uint16_t address, std::uint16_t length,
                               std::uint8_t* buffer) override;

    // Operator panel, buttons, lcd, lamp and power (panel.cpp)
    std::uint8_t SetSimulatePushButton(PANEL_KEY_REQUEST* request) override;
    std::uint8_t SendButtonID(std::uint16_t id) override;
    std::uint8_t GetLCDText(char* text) override;

    // Second-family extensions (family_b.cpp)
    std::uint8_t SendPrintableArea(PRINTABLE_AREA* area) override;
    std::uint8_t SetImageVerticalMag(std::uint32_t value) override;
    std::uint8_t GetImageVerticalMag(std::uint32_t* value) override;
    std::uint8_t SetImgSkewDegree(std::uint32_t first, std::uint32_t second) override;
    std::uint8_t GetImgSkewDegree(std::uint32_t* first, std::uint32_t* second) override;
    std::uint8_t ReadPrintableArea(PRINTABLE_AREA* area) override;
    std::uint8_t SetAdjEdgeData(std::uint16_t first, std::uint16_t second) override;
    std::uint8_t GetAdjEdgeData(std::uint16_t* first, std::uint16_t* second) override;

    // The panel information copy of the family-B panel operations (40 bytes, zero at first).
    std::uint16_t awPanelInfo[kPanelInfoWords] = {};
    // Set by the first successful panel information read. It belongs to the object that holds
    // the table, so a device object made after a new InitializeDriver reads its own table.
    bool blPanelInfoRead = false;

protected:
    // The panel information, read once per object (panel.cpp); false when the read failed.
    bool ReadPanelInfo();
    // Panel value n (0 to 15) of the table, in host order.
    std::uint16_t PanelValue(std::size_t n) const { return awPanelInfo[1 + n]; }
};

}  // namespace lumascan
