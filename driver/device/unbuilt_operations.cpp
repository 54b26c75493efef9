// Operations that families A and B provide but whose sources are not built yet: until then
// each answers as the class it derives from would. A source that builds a family of operations
// defines them itself and removes its block here.
#include "driver/device/mfp_scanner.h"
#include "driver/device/mfp_scanner2.h"

namespace lumascan {

// ---- CMfpScanner: scan parameters, to be defined in driver/scan_parameters.cpp

std::uint8_t CMfpScanner::SetScanParameter(SCAN_PARAMETER* parameter) {
    return CScannerBase::SetScanParameter(parameter);
}

std::uint8_t CMfpScanner::GetLightStatus(std::uint8_t* state) {
    return CScannerBase::GetLightStatus(state);
}

std::uint8_t CMfpScanner::SlowDownScanSpeed() {
    return CScannerBase::SlowDownScanSpeed();
}

std::uint8_t CMfpScanner::SpeedUpScanSpeed() {
    return CScannerBase::SpeedUpScanSpeed();
}

std::uint8_t CMfpScanner::SetSpeedMode(std::uint8_t mode) {
    return CScannerBase::SetSpeedMode(mode);
}

// ---- CMfpScanner: scan job and image data, to be defined in driver/scan_job.cpp

std::uint8_t CMfpScanner::ReadScan(std::uint32_t reserved, std::uint8_t* buffer,
                                   std::uint32_t size) {
    return CScannerBase::ReadScan(reserved, buffer, size);
}

std::uint8_t CMfpScanner::StartScanJob() {
    return CScannerBase::StartScanJob();
}

std::uint8_t CMfpScanner::StartScan() {
    return CScannerBase::StartScan();
}

std::uint8_t CMfpScanner::StopScan() {
    return CScannerBase::StopScan();
}

std::uint8_t CMfpScanner::StopScanJob() {
    return CScannerBase::StopScanJob();
}

std::uint8_t CMfpScanner::GetEOPStatus() {
    return CScannerBase::GetEOPStatus();
}

std::uint8_t CMfpScanner::GetEOPStatusEx(std::uint32_t value) {
    return CScannerBase::GetEOPStatusEx(value);
}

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

// ---- CMfpScanner: the scan cancel, to be defined in driver/service.cpp

void CMfpScanner::DoCancel() {
    CScannerBase::DoCancel();
}

}  // namespace lumascan
