// A scan through the driver's exports: SetScanParameter, StartScan, ReadScan until the page is
// complete, StopScan; feeder pages inside one StartScanJob/StopScanJob bracket.
#include "sane/scanner_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "driver/exports/exports.h"
#include "sane/driver_status.h"
#include "sane/scan_request.h"

namespace lumascan::sane {

namespace {

// A lamp that is warming up is asked again once a second, for at most a minute.
constexpr auto kWarmUpPoll = std::chrono::seconds(1);
constexpr auto kWarmUpLimit = std::chrono::seconds(60);
// Lines are fetched from the driver in blocks of about this size.
constexpr std::size_t kFetchBytes = 256 * 1024;
// A feeder that reports no length limit scans pages of at most 14 inches.
constexpr std::uint16_t kUnlimitedLength = 0xFFFF;
constexpr std::uint16_t kLongestFeederPage = 14 * 300;

std::string TextOf(const char* field, std::size_t width) {
    std::size_t length = 0;
    while (length < width && field[length] != '\0') {
        ++length;
    }
    std::string text(field, length);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string DeviceNameOf(const std::string& model) {
    std::string name = model.empty() ? std::string("scanner") : model;
    for (char& c : name) {
        if (c == ' ' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    return name;
}

// The scanner sends samples of more than 8 bits most significant byte first; SANE frames
// carry them in the host's order.
void SamplesToHostOrder(std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::swap(data[i], data[i + 1]);
    }
}

bool ReadIdentity(ScannerIdentity& identity) {
    SCANNER_ABILITY_EX ability{};
    // The record is filled even when the driver finds the sizes too small to be a flatbed.
    GetScannerAbilityEx(&ability);
    if (ability.FlatbedMaxWidth == 0 || ability.FlatbedMaxLength == 0) {
        return false;
    }
    identity.vendor = TextOf(ability.Vendor, sizeof ability.Vendor);
    identity.model = TextOf(ability.Model, sizeof ability.Model);
    identity.name = DeviceNameOf(identity.model);
    ScannerLimits& limits = identity.limits;
    limits.flatbedWidthMm = UnitsToMillimetres(ability.FlatbedMaxWidth);
    limits.flatbedLengthMm = UnitsToMillimetres(ability.FlatbedMaxLength);
    limits.hasFeeder = ability.ADFMaxWidth != 0 && ability.ADFMaxLength != 0;
    limits.feederWidthMm = UnitsToMillimetres(ability.ADFMaxWidth);
    limits.feederLengthMm = UnitsToMillimetres(
        ability.ADFMaxLength == kUnlimitedLength ? kLongestFeederPage : ability.ADFMaxLength);
    limits.maximumResolution = ability.MaxXRes != 0 ? ability.MaxXRes : 600;
    return true;
}

}  // namespace

std::uint8_t LastDriverCode() {
    std::uint8_t sense[3] = {};
    std::uint8_t code = 0;
    GetScannerStatus(&sense[0], &sense[1], &sense[2], &code);
    return code;
}

bool LinkDriver(ScannerIdentity& identity, std::uint8_t& code) {
    if (InitializeDriver() == 0 || InitializeScanner() == 0) {
        code = LastDriverCode();
        UnlinkDriver();
        return false;
    }
    if (!ReadIdentity(identity)) {
        code = LastDriverCode();
        UnlinkDriver();
        return false;
    }
    return true;
}

void UnlinkDriver() {
    TerminateDriver();
}

ScannerSession::ScannerSession(const ScannerIdentity& identity)
    : identity_(identity), options_(identity.limits) {}

ScannerSession::~ScannerSession() {
    Cancel();
}

SANE_Status ScannerSession::Parameters(SANE_Parameters& parameters) const {
    const ScanRequest request = options_.Request();
    const SCAN_PARAMETER parameter = scanning_ ? parameter_ : MakeScanParameter(request);
    const ImageShape shape = ShapeOf(parameter);
    parameters.format = request.mode == ScanMode::Color ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    parameters.last_frame = SANE_TRUE;
    parameters.bytes_per_line = static_cast<SANE_Int>(shape.bytesPerLine);
    parameters.pixels_per_line = static_cast<SANE_Int>(shape.pixelsPerLine);
    parameters.lines = static_cast<SANE_Int>(shape.lines);
    parameters.depth = request.depth;
    return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::Fail(std::uint8_t code, const char* during) {
    const StatusReport report = ReportForDriverCode(code);
    std::fprintf(stderr, "lumascan: %s while %s (driver code %u)\n", report.message, during,
                 static_cast<unsigned>(code));
    // A refused call leaves the driver reporting the refusal until it is linked again.
    if (code == kCodeDriverBusy || report.status == SANE_STATUS_ACCESS_DENIED) {
        relinkNeeded_ = true;
    }
    return report.status;
}

SANE_Status ScannerSession::Start() {
    if (scanning_) {
        return SANE_STATUS_DEVICE_BUSY;
    }
    cancelled_ = false;
    pageEnded_ = false;
    if (relinkNeeded_) {
        UnlinkDriver();
        ScannerIdentity fresh;
        std::uint8_t code = 0;
        if (!LinkDriver(fresh, code)) {
            return Fail(code, "linking to the scanner");
        }
        relinkNeeded_ = false;
    }

    const ScanRequest request = options_.Request();
    parameter_ = MakeScanParameter(request);
    const ImageShape shape = ShapeOf(parameter_);
    if (shape.pixelsPerLine == 0 || shape.lines == 0 || shape.bytesPerLine == 0) {
        std::fprintf(stderr, "lumascan: the scan area is smaller than one pixel\n");
        return SANE_STATUS_INVAL;
    }

    if (request.source == ScanSource::Feeder && !jobOpen_) {
        if (StartScanJob() == 0) {
            const std::uint8_t code = LastDriverCode();
            StopScanJob();
            return Fail(code, "starting the feeder job");
        }
        jobOpen_ = true;
    }

    if (const SANE_Status status = SendParameters(); status != SANE_STATUS_GOOD) {
        EndJob();
        return status;
    }
    if (StartScan() == 0) {
        const std::uint8_t code = LastDriverCode();
        StopScan();
        EndJob();
        return Fail(code, "starting the scan");
    }
    scanning_ = true;
    bytesPerLine_ = shape.bytesPerLine;
    linesLeft_ = shape.lines;
    sampleBytes_ = request.depth > 8 ? 2 : 1;
    lines_.clear();
    linesOffset_ = 0;
    return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::SendParameters() {
    const auto deadline = std::chrono::steady_clock::now() + kWarmUpLimit;
    for (;;) {
        // The driver may write into the record it is given.
        SCAN_PARAMETER parameter = parameter_;
        if (SetScanParameter(&parameter) != 0) {
            return SANE_STATUS_GOOD;
        }
        const std::uint8_t code = LastDriverCode();
        if (code != kCodeLampWarmingUp || std::chrono::steady_clock::now() >= deadline) {
            return Fail(code, "setting the scan parameters");
        }
        std::this_thread::sleep_for(kWarmUpPoll);
    }
}

SANE_Status ScannerSession::Read(SANE_Byte* data, SANE_Int maximum, SANE_Int& length) {
    length = 0;
    if (!scanning_) {
        if (cancelled_) {
            return SANE_STATUS_CANCELLED;
        }
        return pageEnded_ ? SANE_STATUS_EOF : SANE_STATUS_INVAL;
    }
    if (data == nullptr || maximum <= 0) {
        return SANE_STATUS_INVAL;
    }
    if (linesOffset_ == lines_.size()) {
        if (linesLeft_ == 0) {
            EndPage();
            return SANE_STATUS_EOF;
        }
        // Whole lines go from the driver straight into the frontend's buffer; only a buffer
        // shorter than a line needs the backend's own.
        if (static_cast<std::size_t>(maximum) >= bytesPerLine_) {
            return FetchLines(data, static_cast<std::size_t>(maximum), length);
        }
        SANE_Int fetched = 0;
        lines_.resize(
            std::max<std::size_t>(bytesPerLine_, kFetchBytes / bytesPerLine_ * bytesPerLine_));
        if (const SANE_Status status = FetchLines(lines_.data(), lines_.size(), fetched);
            status != SANE_STATUS_GOOD) {
            return status;
        }
        lines_.resize(static_cast<std::size_t>(fetched));
        linesOffset_ = 0;
    }
    const std::size_t count =
        std::min(static_cast<std::size_t>(maximum), lines_.size() - linesOffset_);
    std::memcpy(data, lines_.data() + linesOffset_, count);
    linesOffset_ += count;
    length = static_cast<SANE_Int>(count);
    return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::FetchLines(SANE_Byte* target, std::size_t room, SANE_Int& length) {
    const std::uint32_t wanted = std::min<std::uint32_t>(
        linesLeft_, static_cast<std::uint32_t>(std::max<std::size_t>(1, room / bytesPerLine_)));
    const std::size_t bytes = static_cast<std::size_t>(wanted) * bytesPerLine_;
    if (ReadScan(0, target, static_cast<std::uint32_t>(bytes)) == 0) {
        const std::uint8_t code = LastDriverCode();
        lines_.clear();
        linesOffset_ = 0;
        EndPage();
        EndJob();
        pageEnded_ = false;
        return Fail(code, "reading the image");
    }
    linesLeft_ -= wanted;
    if (sampleBytes_ == 2) {
        SamplesToHostOrder(target, bytes);
    }
    length = static_cast<SANE_Int>(bytes);
    return SANE_STATUS_GOOD;
}

void ScannerSession::Cancel() {
    const bool active = scanning_ || jobOpen_;
    if (scanning_) {
        EndPage();
    }
    EndJob();
    lines_.clear();
    linesOffset_ = 0;
    if (active) {
        cancelled_ = true;
        pageEnded_ = false;
    }
}

void ScannerSession::EndPage() {
    if (scanning_) {
        StopScan();
        scanning_ = false;
        pageEnded_ = true;
    }
}

void ScannerSession::EndJob() {
    if (jobOpen_) {
        StopScanJob();
        jobOpen_ = false;
    }
}

}  // namespace lumascan::sane
