// A scan through the driver's exports: SetScanParameter, the gamma tables, StartScan, ReadScan
// until the page is complete (on the page reader's thread), StopScan, inside a
// StartScanJob/StopScanJob bracket (one per flatbed page, one for a feeder's batch). A cancel ends the driver's scan with DoCancel, which is made
// to run beside a ReadScan.
#include "sane/scanner_session.h"

#include <sys/eventfd.h>
#include <unistd.h>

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
// How often a waiting frontend call and the watchdog look for a cancel.
constexpr auto kCancelLook = std::chrono::milliseconds(20);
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

// What the page reader does to each line the driver delivers.
PageReader::LineTransform TransformFor(const ScanRequest& request, std::uint32_t lineBytes,
                                       std::uint32_t pixels) {
    if (ThresholdedByBackend(request)) {
        const int threshold = request.threshold;
        return [threshold, pixels](std::uint8_t* line, std::uint8_t* output) {
            PackLine(line, pixels, threshold, output);
        };
    }
    if (request.depth > 8) {
        return
            [lineBytes](std::uint8_t* line, std::uint8_t*) { SamplesToHostOrder(line, lineBytes); };
    }
    return {};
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

bool LinkDriver(ScannerIdentity& identity, std::uint8_t& code, bool* present) {
    const bool found = InitializeDriver() != 0;
    if (present != nullptr) {
        *present = found;
    }
    if (!found || InitializeScanner() == 0) {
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
    : identity_(identity),
      options_(identity.limits),
      readyFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ScannerSession::~ScannerSession() {
    {
        std::lock_guard call(callMutex_);
        if (scanning_ || jobOpen_) {
            EndAfterCancel();
        }
    }
    StopWatchdog();
    if (readyFd_ >= 0) {
        ::close(readyFd_);
    }
}

SANE_Status ScannerSession::SetNonBlocking(bool nonBlocking) {
    std::lock_guard call(callMutex_);
    if (!scanning_) {
        return SANE_STATUS_INVAL;  // SANE allows it only after sane_start
    }
    if (nonBlocking && readyFd_ < 0) {
        return SANE_STATUS_UNSUPPORTED;
    }
    nonBlocking_ = nonBlocking;
    return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::SelectFd(SANE_Int& fd) const {
    if (!scanning_ || readyFd_ < 0) {
        return scanning_ ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_INVAL;
    }
    fd = readyFd_;
    return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::Parameters(SANE_Parameters& parameters) const {
    const ScanRequest request = options_.Request();
    ImageShape shape = OutputShape(request);
    if (scanning_) {
        // The page in progress keeps the shape it started with.
        shape.pixelsPerLine = parameter_.PixelsPerLine;
        shape.lines = parameter_.LinesPerImage;
    }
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
    if (code == result::kDriverBusy || report.status == SANE_STATUS_ACCESS_DENIED) {
        relinkNeeded_ = true;
    }
    return report.status;
}

SANE_Status ScannerSession::Start() {
    std::lock_guard call(callMutex_);
    const SANE_Status status = StartLocked();
    if (!scanning_ && !jobOpen_) {
        StopWatchdog();
    }
    return status;
}

SANE_Status ScannerSession::StartLocked() {
    // A cancel the watchdog has not carried out yet (a frontend may start the next scan right
    // after sane_cancel), or one between two pages of a feeder job, ends the scan first.
    if (CancelAsked() && (scanning_ || jobOpen_)) {
        EndAfterCancel();
    }
    if (scanning_) {
        return SANE_STATUS_DEVICE_BUSY;
    }
    cancelRequested_.store(false);
    cancelled_ = false;
    pageEnded_ = false;
    nonBlocking_ = false;  // each scan starts blocking, as SANE asks
    if (readyFd_ >= 0) {
        std::uint64_t pending = 0;
        (void)!::read(readyFd_, &pending, sizeof pending);
    }
    block_.clear();
    blockOffset_ = 0;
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
    const ImageShape output = OutputShape(request);
    if (shape.pixelsPerLine == 0 || shape.lines == 0 || output.bytesPerLine == 0) {
        std::fprintf(stderr, "lumascan: the scan area is smaller than one pixel\n");
        return SANE_STATUS_INVAL;
    }
    StartWatchdog();

    // Every page is scanned inside a scan job, which holds the device from the window to the
    // end of the page (outside a job another program's window could come between the two).
    // The feeder's job lasts for its batch, the flatbed's for its page.
    if (!jobOpen_) {
        std::unique_lock channel(channelMutex_);
        if (StartScanJob() == 0) {
            const std::uint8_t code = LastDriverCode();
            StopScanJob();
            channel.unlock();
            return Fail(code, "starting the scan job");
        }
        jobOpen_ = true;
        jobForOnePage_ = request.source != ScanSource::Feeder;
    }

    SANE_Status status = SendParameters();
    if (status == SANE_STATUS_GOOD) {
        status = SendGammaTables(request);
    }
    if (status == SANE_STATUS_GOOD && CancelAsked()) {
        status = SANE_STATUS_CANCELLED;
    }
    if (status != SANE_STATUS_GOOD) {
        if (status == SANE_STATUS_CANCELLED) {
            EndAfterCancel();
        } else {
            EndJob();
        }
        return status;
    }
    {
        std::unique_lock channel(channelMutex_);
        if (StartScan() == 0) {
            const std::uint8_t code = LastDriverCode();
            StopScan();
            channel.unlock();
            EndJob();
            return Fail(code, "starting the scan");
        }
        pageActive_ = true;
        pageCancelled_ = false;
    }
    scanning_ = true;
    reader_ = std::make_unique<PageReader>(
        shape.lines, shape.bytesPerLine, output.bytesPerLine,
        TransformFor(request, shape.bytesPerLine, shape.pixelsPerLine), readyFd_);
    if (CancelAsked()) {
        EndAfterCancel();
        return SANE_STATUS_CANCELLED;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::SendParameters() {
    const auto deadline = std::chrono::steady_clock::now() + kWarmUpLimit;
    for (;;) {
        // The driver may write into the record it is given.
        SCAN_PARAMETER parameter = parameter_;
        std::unique_lock channel(channelMutex_);
        if (SetScanParameter(&parameter) != 0) {
            return SANE_STATUS_GOOD;
        }
        const std::uint8_t code = LastDriverCode();
        channel.unlock();
        if (code != result::kLampNotReady || std::chrono::steady_clock::now() >= deadline) {
            return Fail(code, "setting the scan parameters");
        }
        for (auto waited = std::chrono::milliseconds(0); waited < kWarmUpPoll;
             waited += kCancelLook) {
            if (CancelAsked()) {
                return SANE_STATUS_CANCELLED;
            }
            std::this_thread::sleep_for(kCancelLook);
        }
    }
}

// The device keeps the gamma tables it was given: custom tables go before every scan that asks
// for them, and once a session has sent some, linear tables go before a scan without.
SANE_Status ScannerSession::SendGammaTables(const ScanRequest& request) {
    if (!request.customGamma && !gammaSent_) {
        return SANE_STATUS_GOOD;
    }
    GammaTable linear{};
    for (std::size_t level = 0; level < linear.size(); ++level) {
        linear[level] = static_cast<std::uint8_t>(level);
    }
    struct Download {
        std::uint8_t channel;  // 0: every channel, 1-3: red, green, blue
        const GammaTable* table;
    };
    // In colour the intensity table applies first, then the channel's own.
    std::array<GammaTable, 3> channels{};
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        for (std::size_t level = 0; level < linear.size(); ++level) {
            channels[channel][level] =
                request.gamma[kGammaRed + channel][request.gamma[kGammaGray][level]];
        }
    }
    std::vector<Download> downloads;
    if (!request.customGamma) {
        downloads = {{0, &linear}};
    } else if (request.mode == ScanMode::Color) {
        downloads = {{1, &channels[0]}, {2, &channels[1]}, {3, &channels[2]}};
    } else {
        downloads = {{0, &request.gamma[kGammaGray]}};
    }
    std::lock_guard channel(channelMutex_);
    for (const Download& download : downloads) {
        std::uint8_t result = 0;
        if (request.depth > 8) {
            // 16-bit tables for the scans of more than 8 bits per sample.
            std::array<std::uint8_t, 512> wide{};
            for (std::size_t level = 0; level < 256; ++level) {
                const std::uint16_t value =
                    static_cast<std::uint16_t>((*download.table)[level] * 257);
                std::memcpy(&wide[2 * level], &value, sizeof value);
            }
            result = SetGamma16BitTable(wide.data(), download.channel, 0);
        } else {
            result = SetGammaTable(download.table->data(), download.channel,
                                   static_cast<std::uint16_t>(download.table->size()));
        }
        if (result == 0) {
            return Fail(LastDriverCode(), "sending the gamma tables");
        }
    }
    gammaSent_ = request.customGamma;
    return SANE_STATUS_GOOD;
}

SANE_Status ScannerSession::Read(SANE_Byte* data, SANE_Int maximum, SANE_Int& length) {
    std::lock_guard call(callMutex_);
    const SANE_Status status = ReadLocked(data, maximum, length);
    if (!scanning_ && !jobOpen_) {
        StopWatchdog();
    }
    return status;
}

SANE_Status ScannerSession::ReadLocked(SANE_Byte* data, SANE_Int maximum, SANE_Int& length) {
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
    while (blockOffset_ == block_.size()) {
        if (CancelAsked()) {
            EndAfterCancel();
            return SANE_STATUS_CANCELLED;
        }
        const auto wait = nonBlocking_ ? std::chrono::milliseconds(0) : kCancelLook;
        switch (reader_->Take(block_, wait)) {
            case PageReader::Outcome::Lines:
                blockOffset_ = 0;
                break;
            case PageReader::Outcome::Waiting:
                if (nonBlocking_) {
                    // Nothing yet: the select descriptor is quiet until the reader has more.
                    std::uint64_t pending = 0;
                    (void)!::read(readyFd_, &pending, sizeof pending);
                    if (reader_->Ready()) {
                        const std::uint64_t one = 1;  // it came meanwhile: say so again
                        (void)!::write(readyFd_, &one, sizeof one);
                    }
                    return SANE_STATUS_GOOD;
                }
                break;
            case PageReader::Outcome::Done:
                EndPage();
                if (jobForOnePage_) {
                    EndJob();
                }
                return SANE_STATUS_EOF;
            case PageReader::Outcome::Failed: {
                if (CancelAsked()) {
                    EndAfterCancel();
                    return SANE_STATUS_CANCELLED;
                }
                std::uint8_t code = 0;
                {
                    std::lock_guard channel(channelMutex_);
                    code = LastDriverCode();
                }
                EndPage();
                EndJob();
                pageEnded_ = false;
                return Fail(code, "reading the image");
            }
        }
    }
    const std::size_t count =
        std::min(static_cast<std::size_t>(maximum), block_.size() - blockOffset_);
    std::memcpy(data, block_.data() + blockOffset_, count);
    blockOffset_ += count;
    length = static_cast<SANE_Int>(count);
    return SANE_STATUS_GOOD;
}

void ScannerSession::Cancel() {
    // One atomic store (and a write to the select descriptor): safe in a signal handler. The
    // call in progress, or the watchdog, ends the scan.
    cancelRequested_.store(true, std::memory_order_release);
    if (readyFd_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(readyFd_, &one, sizeof one);
    }
}

void ScannerSession::CancelPageInDriver() {
    std::lock_guard channel(channelMutex_);
    if (pageActive_ && !pageCancelled_) {
        DoCancel();
        pageCancelled_ = true;
    }
}

void ScannerSession::EndPage() {
    if (!scanning_) {
        return;
    }
    reader_.reset();  // its ReadScan has ended: the page was read, failed or was cancelled
    {
        std::lock_guard channel(channelMutex_);
        pageActive_ = false;
        StopScan();
    }
    scanning_ = false;
    pageEnded_ = true;
    block_.clear();
    blockOffset_ = 0;
}

void ScannerSession::EndJob() {
    if (jobOpen_) {
        std::lock_guard channel(channelMutex_);
        StopScanJob();
        jobOpen_ = false;
    }
}

void ScannerSession::EndAfterCancel() {
    const bool active = scanning_ || jobOpen_;
    if (scanning_) {
        reader_->Stop();
        CancelPageInDriver();
        EndPage();
    }
    EndJob();
    if (active) {
        cancelled_ = true;
        pageEnded_ = false;
    }
}

void ScannerSession::StartWatchdog() {
    if (watchdog_.joinable()) {
        if (jobOpen_) {
            return;  // the job's watchdog goes on watching
        }
        StopWatchdog();  // one that ended after carrying out a cancel
    }
    {
        std::lock_guard lock(watchdogMutex_);
        watchdogStop_ = false;
    }
    watchdog_ = std::thread([this] { Watch(); });
}

void ScannerSession::StopWatchdog() {
    {
        std::lock_guard lock(watchdogMutex_);
        watchdogStop_ = true;
    }
    watchdogWake_.notify_all();
    if (watchdog_.joinable()) {
        watchdog_.join();
    }
}

// While a scan or a job is open: a cancel asked outside any frontend call (or while a call
// waits) is carried out here. DoCancel at once; the rest as soon as no frontend call is in
// progress, since a call in progress ends the scan itself.
void ScannerSession::Watch() {
    std::unique_lock lock(watchdogMutex_);
    auto stopped = [this] { return watchdogStop_; };
    while (!watchdogWake_.wait_for(lock, kCancelLook, stopped)) {
        if (!CancelAsked()) {
            continue;
        }
        lock.unlock();
        CancelPageInDriver();
        lock.lock();
        while (!watchdogStop_) {
            if (callMutex_.try_lock()) {
                lock.unlock();
                EndAfterCancel();
                callMutex_.unlock();
                return;
            }
            watchdogWake_.wait_for(lock, kCancelLook, stopped);
        }
        return;
    }
}

}  // namespace lumascan::sane
