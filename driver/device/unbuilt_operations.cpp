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

// ---- CMfpScanner: operator panel, buttons, LCD, lamp and power, to be defined in driver/panel.cpp

std::uint8_t CMfpScanner::GetLCD_String(char* text, std::uint8_t* length) {
    return CScannerBase::GetLCD_String(text, length);
}

std::uint8_t CMfpScanner::SetLCD_String(const char* text, std::uint8_t length) {
    return CScannerBase::SetLCD_String(text, length);
}

std::uint8_t CMfpScanner::DetectOtherAccessories(std::uint8_t* buffer, std::uint16_t size) {
    return CScannerBase::DetectOtherAccessories(buffer, size);
}

std::uint8_t CMfpScanner::SetPowerSaveTime(std::uint16_t time) {
    return CScannerBase::SetPowerSaveTime(time);
}

std::uint8_t CMfpScanner::FlatbedTransLightSwitch(std::uint8_t mode) {
    return CScannerBase::FlatbedTransLightSwitch(mode);
}

std::uint8_t CMfpScanner::ResetPushButton() {
    return CScannerBase::ResetPushButton();
}

std::uint8_t CMfpScanner::CheckPushButton(std::uint16_t* value) {
    return CScannerBase::CheckPushButton(value);
}

std::uint8_t CMfpScanner::LampOn() {
    return CScannerBase::LampOn();
}

std::uint8_t CMfpScanner::LampOff() {
    return CScannerBase::LampOff();
}

std::uint8_t CMfpScanner::ReadPushButton(std::uint32_t unused) {
    return CScannerBase::ReadPushButton(unused);
}

std::uint8_t CMfpScanner::InitialButton(BUTTON_INFO* info) {
    return CScannerBase::InitialButton(info);
}

std::uint8_t CMfpScanner::GetADFStatus(std::uint8_t* status) {
    return CScannerBase::GetADFStatus(status);
}

std::uint8_t CMfpScanner::ResetScanner(std::uint32_t unused) {
    return CScannerBase::ResetScanner(unused);
}

std::uint8_t CMfpScanner::SetControlPanelParm(std::uint8_t index, std::uint8_t value) {
    return CScannerBase::SetControlPanelParm(index, value);
}

std::uint8_t CMfpScanner::GetControlPanelParm(std::uint8_t index, std::uint8_t* value) {
    return CScannerBase::GetControlPanelParm(index, value);
}

std::uint8_t CMfpScanner::DoPaperFeed() {
    return CScannerBase::DoPaperFeed();
}

std::uint8_t CMfpScanner::ReadLcdInformation(LCD_INFO* info) {
    return CScannerBase::ReadLcdInformation(info);
}

// ---- CMfpScanner: service and maintenance commands, to be defined in driver/service.cpp

std::uint8_t CMfpScanner::GetColorMatrix(COLOR_MATRIX* matrix) {
    return CScannerBase::GetColorMatrix(matrix);
}

std::uint8_t CMfpScanner::SetColorMatrix(COLOR_MATRIX* matrix) {
    return CScannerBase::SetColorMatrix(matrix);
}

std::uint8_t CMfpScanner::SendAsicRegister(std::uint16_t address, std::uint8_t value) {
    return CScannerBase::SendAsicRegister(address, value);
}

std::uint8_t CMfpScanner::WriteAsicRegister(std::uint16_t address, std::uint8_t value) {
    return CScannerBase::WriteAsicRegister(address, value);
}

std::uint8_t CMfpScanner::ReadAsicRegister(std::uint16_t address, std::uint8_t* value) {
    return CScannerBase::ReadAsicRegister(address, value);
}

std::uint8_t CMfpScanner::SaveFirmDebug() {
    return CScannerBase::SaveFirmDebug();
}

void CMfpScanner::DoCancel() {
    CScannerBase::DoCancel();
}

std::uint8_t CMfpScanner::SendEdgeData(EDGE_DATA* data, std::uint8_t source) {
    return CScannerBase::SendEdgeData(data, source);
}

std::uint8_t CMfpScanner::ReadEdgeData(EDGE_DATA* data, std::uint8_t source) {
    return CScannerBase::ReadEdgeData(data, source);
}

std::uint8_t CMfpScanner::SetMemberOfStructure(std::uint32_t first, std::uint32_t second,
                                               std::uint8_t* structures, std::uint32_t fourth,
                                               std::uint32_t fifth) {
    return CScannerBase::SetMemberOfStructure(first, second, structures, fourth, fifth);
}

std::uint8_t CMfpScanner::ReadAppList(std::uint32_t* count) {
    return CScannerBase::ReadAppList(count);
}

std::uint8_t CMfpScanner::SendAppList(std::uint32_t value) {
    return CScannerBase::SendAppList(value);
}

std::uint8_t CMfpScanner::SendApplistAndCheckSum(std::uint16_t length, const std::uint8_t* data) {
    return CScannerBase::SendApplistAndCheckSum(length, data);
}

std::uint8_t CMfpScanner::SendApplistKey() {
    return CScannerBase::SendApplistKey();
}

std::uint8_t CMfpScanner::SendRegisterInfoStatus(std::uint8_t* record) {
    return CScannerBase::SendRegisterInfoStatus(record);
}

// ---- CMfpScanner2: operator panel, buttons, LCD, lamp and power, to be defined in
// driver/panel.cpp

std::uint8_t CMfpScanner2::SetSimulatePushButton(PANEL_KEY_REQUEST* request) {
    return CMfpScanner::SetSimulatePushButton(request);
}

std::uint8_t CMfpScanner2::SendButtonID(std::uint16_t id) {
    return CMfpScanner::SendButtonID(id);
}

std::uint8_t CMfpScanner2::GetLCDText(char* text) {
    return CMfpScanner::GetLCDText(text);
}

// ---- CMfpScanner2: second-family extensions, to be defined in driver/family_b.cpp

std::uint8_t CMfpScanner2::SendPrintableArea(PRINTABLE_AREA* area) {
    return CMfpScanner::SendPrintableArea(area);
}

std::uint8_t CMfpScanner2::SetImageVerticalMag(std::uint32_t value) {
    return CMfpScanner::SetImageVerticalMag(value);
}

std::uint8_t CMfpScanner2::GetImageVerticalMag(std::uint32_t* value) {
    return CMfpScanner::GetImageVerticalMag(value);
}

std::uint8_t CMfpScanner2::SetImgSkewDegree(std::uint32_t first, std::uint32_t second) {
    return CMfpScanner::SetImgSkewDegree(first, second);
}

std::uint8_t CMfpScanner2::GetImgSkewDegree(std::uint32_t* first, std::uint32_t* second) {
    return CMfpScanner::GetImgSkewDegree(first, second);
}

std::uint8_t CMfpScanner2::ReadPrintableArea(PRINTABLE_AREA* area) {
    return CMfpScanner::ReadPrintableArea(area);
}

std::uint8_t CMfpScanner2::SetAdjEdgeData(std::uint16_t first, std::uint16_t second) {
    return CMfpScanner::SetAdjEdgeData(first, second);
}

std::uint8_t CMfpScanner2::GetAdjEdgeData(std::uint16_t* first, std::uint16_t* second) {
    return CMfpScanner::GetAdjEdgeData(first, second);
}

}  // namespace lumascan
