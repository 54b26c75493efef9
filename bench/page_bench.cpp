// A whole A4 page read through the driver library's exports from the simulated device in this
// process: the scan-image thread filling its ring from the device, ReadScan converting and
// copying every line. Measured in processor time of the whole process (both threads and the
// simulated device) per page, and in bytes the device sent per second of it, beside a memcpy of
// the same bytes, 50 lines at a time out of a 20 MiB ring, in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/exports/exports.h"
#include "driver/exports/frame.h"
#include "driver/records/scan_records.h"
#include "driver/transport/scan_command.h"
#include "platform/clock.h"
#include "platform/device_file.h"
#include "sim/device_factory.h"
#include "sim/in_process_device_files.h"

namespace {

using lumascan::SCAN_PARAMETER;

// A4 (210 x 297 mm) in 1/300 inch.
constexpr std::uint16_t kA4Width = 2480;
constexpr std::uint16_t kA4Length = 3507;
constexpr std::uint32_t kRingBytes = 20971520;
constexpr std::uint32_t kBlockLines = 50;

// The protocol's waits of the scan parameters (two seconds) are no part of reading a page; the
// ring's polls keep their real pace but at most one millisecond each, so that a page is not
// timed by the 50 ms poll.
class QuickClock final : public mfp::platform::Clock {
public:
    std::uint32_t tickMs() override {
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    void sleepMs(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<std::uint32_t>(milliseconds, 1)));
    }
};

struct Page {
    const char* name;
    std::uint8_t imageType;
    std::uint8_t bitsPerPixel;
    std::uint8_t halftonePattern;
    std::uint16_t hardwareResolution;
    std::uint16_t deliveredResolution;
};

// The device scans the whole A4 width at the hardware resolution (the width gives the device
// pixels); the caller receives the page at the delivered resolution.
SCAN_PARAMETER pageRecord(const Page& page) {
    SCAN_PARAMETER record{};
    record.Width = kA4Width;
    record.Length = kA4Length;
    record.PixelsPerLine =
        static_cast<std::uint16_t>(std::uint32_t{kA4Width} * page.deliveredResolution / 300);
    record.LinesPerImage =
        static_cast<std::uint16_t>(std::uint32_t{kA4Length} * page.deliveredResolution / 300);
    record.ImageType = page.imageType;
    record.BitsPerPixel = page.bitsPerPixel;
    record.HalftonePattern = page.halftonePattern;
    record.ParamFlags = lumascan::kParamFlagWidthGivesPixels;
    record.XRes = page.hardwareResolution;
    record.YRes = page.deliveredResolution;
    return record;
}

// The device's bytes of the page: the lines the scan-image thread reads.
std::uint64_t deviceBytes(const Page& page) {
    const std::uint32_t bytesPerPixel = page.imageType == 4 ? 3 : 1;
    const std::uint64_t pixels = std::uint64_t{kA4Width} * page.hardwareResolution / 300;
    const std::uint64_t lines = (std::uint64_t{kA4Length} + 6) * page.hardwareResolution / 300;
    return pixels * bytesPerPixel * lines;
}

// The library as a process that loaded it, linked to a simulated device in this process.
class LinkedDriver {
public:
    LinkedDriver() {
        ::setenv(lumascan::kLockNameVariable, lock_.c_str(), 1);
        files_ = std::make_shared<mfp::sim::InProcessDeviceFiles>();
        mfp::platform::setDeviceFileProvider(files_);
        mfp::platform::setClock(std::make_shared<QuickClock>());
        auto device = mfp::sim::makeDevice(0x2034, 0);
        files_->attach(0, device);
        lumascan::AttachProcess();
        linked_ = InitializeDriver() == 1 && InitializeScanner() == 1;
    }
    ~LinkedDriver() {
        TerminateDriver();
        lumascan::DetachProcess();
        mfp::platform::SystemLock::remove(lock_);
    }
    bool linked() const { return linked_; }
    void forget() { files_->resetCounters(); }

private:
    const std::string lock_ = "lumascan_bench_" + std::to_string(::getpid());
    std::shared_ptr<mfp::sim::InProcessDeviceFiles> files_;
    bool linked_ = false;
};

LinkedDriver& linkedDriver() {
    static LinkedDriver driver;
    return driver;
}

void ReadPage(benchmark::State& state, Page page) {
    LinkedDriver& driver = linkedDriver();
    if (!driver.linked()) {
        state.SkipWithError("the simulated device could not be linked");
        return;
    }
    const SCAN_PARAMETER parameters = pageRecord(page);
    const std::uint32_t lineBytes = std::uint32_t{parameters.PixelsPerLine} *
                                    parameters.BitsPerPixel / 8;
    std::vector<std::uint8_t> image(std::size_t{lineBytes} * parameters.LinesPerImage);
    for (auto _ : state) {
        state.PauseTiming();
        SCAN_PARAMETER record = parameters;
        if (SetScanParameter(&record) != 1) {
            state.SkipWithError("the scan parameters were refused");
            return;
        }
        driver.forget();
        state.ResumeTiming();
        if (StartScan() != 1 ||
            ReadScan(0, image.data(), static_cast<std::uint32_t>(image.size())) != 1 ||
            StopScan() != 1) {
            state.SkipWithError("the page could not be read");
            return;
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * deviceBytes(page)));
    state.counters["output_MB"] = double(image.size()) / 1e6;
}

// The simulated device's share: the same page's image data read through a channel of its own
// (scan window from the exports, then 50-line reads as the scan-image thread makes them),
// without ring and conversions.
void DevicePage(benchmark::State& state, Page page) {
    LinkedDriver& driver = linkedDriver();
    if (!driver.linked()) {
        state.SkipWithError("the simulated device could not be linked");
        return;
    }
    const std::uint32_t bytesPerPixel = page.imageType == 4 ? 3 : 1;
    const std::uint32_t lineBytes = kA4Width * page.hardwareResolution / 300 * bytesPerPixel;
    const std::uint32_t lines = (kA4Length + 6) * page.hardwareResolution / 300;
    std::vector<std::uint8_t> block(std::size_t{lineBytes} * kBlockLines);
    lumascan::CScanCommand channel;
    for (auto _ : state) {
        state.PauseTiming();
        SCAN_PARAMETER record = pageRecord(page);
        if (SetScanParameter(&record) != 1) {
            state.SkipWithError("the scan parameters were refused");
            return;
        }
        driver.forget();
        state.ResumeTiming();
        const std::uint8_t scan[6] = {0x1B, 0, 0, 0, 1, 0};
        if (channel.OutWithoutIntermediateData(scan, 6) != 0) {
            state.SkipWithError("the scan did not start");
            return;
        }
        for (std::uint32_t done = 0; done < lines; done += kBlockLines) {
            const std::uint32_t length = std::min(kBlockLines, lines - done) * lineBytes;
            if (channel.ReadData(0, &length, 0, block.data()) != 0) {
                state.SkipWithError("an image read failed");
                return;
            }
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * deviceBytes(page)));
}

// The baseline: the page's device bytes copied 50 lines at a time out of a 20 MiB ring.
void MemcpyPage(benchmark::State& state, Page page) {
    const std::uint32_t bytesPerPixel = page.imageType == 4 ? 3 : 1;
    const std::uint64_t lineBytes =
        std::uint64_t{kA4Width} * page.hardwareResolution / 300 * bytesPerPixel;
    const std::uint64_t block = lineBytes * kBlockLines;
    const std::uint64_t slots = kRingBytes / block;
    std::vector<std::uint8_t> ring(slots * block, 0x5A);
    std::vector<std::uint8_t> target(block);
    const std::uint64_t total = deviceBytes(page);
    for (auto _ : state) {
        std::uint64_t slot = 0;
        for (std::uint64_t done = 0; done < total; done += block) {
            const std::uint64_t count = std::min(block, total - done);
            std::memcpy(target.data(), ring.data() + slot * block, count);
            benchmark::ClobberMemory();
            slot = (slot + 1) % slots;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

constexpr Page kColour600To300 = {"colour_600_to_300", 4, 24, 0, 600, 300};
constexpr Page kGray600To200 = {"gray_600_to_200", 2, 8, 0, 600, 200};
constexpr Page kDiffusion300 = {"diffusion_300", 1, 1, 2, 300, 300};
constexpr Page kDither300 = {"dither_300", 1, 1, 0, 300, 300};

}  // namespace

#define PAGE_BENCHMARK(page)                       \
    BENCHMARK_CAPTURE(MemcpyPage, page, k##page)   \
        ->Unit(benchmark::kMillisecond)            \
        ->MeasureProcessCPUTime();                 \
    BENCHMARK_CAPTURE(DevicePage, page, k##page)   \
        ->Unit(benchmark::kMillisecond)            \
        ->MeasureProcessCPUTime()                  \
        ->Iterations(3);                           \
    BENCHMARK_CAPTURE(ReadPage, page, k##page)     \
        ->Unit(benchmark::kMillisecond)            \
        ->MeasureProcessCPUTime()                  \
        ->Iterations(3)

PAGE_BENCHMARK(Colour600To300);
PAGE_BENCHMARK(Gray600To200);
PAGE_BENCHMARK(Diffusion300);
PAGE_BENCHMARK(Dither300);
