// Operations that families A and B provide but whose sources are not built yet: until then
// each answers as the class it derives from would. A source that builds a family of operations
// defines them itself and removes its block here.
#include "driver/device/mfp_scanner.h"
#include "driver/device/mfp_scanner2.h"

namespace lumascan {

// ---- CMfpScanner: calibration, shading and gamma, to be defined in driver/calibration.cpp

std::uint8_t CMfpScanner::SetGammaTable(const std::uint8_t* table, std::uint8_t channel,
                                        std::uint16_t length) {
    return CScannerBase::SetGammaTable(table, channel, length);
}

std::uint8_t CMfpScanner::SendRawDataControl(const RAW_DATA_CONTROL* control) {
    return CScannerBase::SendRawDataControl(control);
}

std::uint8_t CMfpScanner::ShadingCalibration(std::uint8_t mode) {
    return CScannerBase::ShadingCalibration(mode);
}

std::uint8_t CMfpScanner::SetGamma16BitTable(const std::uint8_t* table, std::uint8_t channel,
                                             std::uint16_t unused) {
    return CScannerBase::SetGamma16BitTable(table, channel, unused);
}

std::uint8_t CMfpScanner::GetRawDataInfo(RAW_DATA_INFO* info) {
    return CScannerBase::GetRawDataInfo(info);
}

std::uint8_t CMfpScanner::DoCalibration(std::uint8_t first, std::uint8_t second,
                                        std::uint8_t third) {
    return CScannerBase::DoCalibration(first, second, third);
}

std::uint8_t CMfpScanner::SetConvolution(std::uint8_t first, std::uint8_t second,
                                         std::uint8_t third, std::uint8_t fourth,
                                         std::uint8_t fifth, std::uint8_t sixth) {
    return CScannerBase::SetConvolution(first, second, third, fourth, fifth, sixth);
}

std::uint8_t CMfpScanner::ReadCaliFormat(std::uint8_t* format) {
    return CScannerBase::ReadCaliFormat(format);
}

std::uint8_t CMfpScanner::ReadPRNURaw(std::uint8_t* buffer, std::uint32_t* length) {
    return CScannerBase::ReadPRNURaw(buffer, length);
}

std::uint8_t CMfpScanner::GetBackgroundRaster(std::uint8_t* buffer, std::uint32_t size) {
    return CScannerBase::GetBackgroundRaster(buffer, size);
}

}  // namespace lumascan
