// The two builds of the image conversions side by side, so that each behaviour is tested on the
// fast conversions and on the plain ones they are compared with, and a fixture that starts and
// ends every test with a fresh scan.
//
// Each build is driven as a scan drives it: the calls of a test go to the steps of the build's
// scan in progress (made by the first call), and releaseAll() ends that scan, as StopScan ends
// the pipeline that holds its steps; the next call starts a new one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>

#include "driver/conversion.h"
#include "driver/conversion_reference.h"

namespace lumascan::conversion::testing {

// The steps of one scan of one build.
class ScanSteps {
public:
    virtual ~ScanSteps() = default;
    virtual std::uint32_t resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                                   std::uint32_t sourceLines, std::uint8_t* destination,
                                   std::uint32_t destinationPixels, double xRatio, double yRatio,
                                   std::uint32_t pixelDepth) = 0;
    virtual void threshold(std::uint8_t* block, std::uint32_t outputLineBytes,
                           std::uint8_t threshold, std::uint32_t pixels,
                           std::uint32_t lineCount) = 0;
    virtual void orderedDither(std::uint8_t* block, std::uint32_t outputLineBytes,
                               std::uint32_t firstLine, std::uint32_t pixels,
                               std::uint32_t lineCount) = 0;
    virtual void errorDiffusion(std::uint8_t* block, std::uint32_t outputLineBytes,
                                std::uint32_t firstLine, std::uint32_t pixels,
                                std::uint32_t lineCount) = 0;
    virtual void failAllocationsAfter(int successes) = 0;
};

template <typename ResamplerType, typename ThresholdType, typename DitherType,
          typename DiffusionType>
class ScanStepsOf final : public ScanSteps {
public:
    template <typename... DiffusionArguments>
    explicit ScanStepsOf(DiffusionArguments... arguments) : diffusion_(arguments...) {}

    std::uint32_t resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                           std::uint32_t sourceLines, std::uint8_t* destination,
                           std::uint32_t destinationPixels, double xRatio, double yRatio,
                           std::uint32_t pixelDepth) override {
        return resampler_.resample(block, sourcePixels, sourceLines, destination, destinationPixels,
                                   xRatio, yRatio, pixelDepth);
    }
    void threshold(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
                   std::uint32_t pixels, std::uint32_t lineCount) override {
        threshold_.pack(block, outputLineBytes, threshold, pixels, lineCount);
    }
    void orderedDither(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                       std::uint32_t pixels, std::uint32_t lineCount) override {
        dither_.pack(block, outputLineBytes, firstLine, pixels, lineCount);
    }
    void errorDiffusion(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                        std::uint32_t pixels, std::uint32_t lineCount) override {
        diffusion_.pack(block, outputLineBytes, firstLine, pixels, lineCount);
    }
    void failAllocationsAfter(int successes) override {
        resampler_.failAllocationsAfter(successes);
        threshold_.failAllocationsAfter(successes);
        dither_.failAllocationsAfter(successes);
        diffusion_.failAllocationsAfter(successes);
    }

private:
    ResamplerType resampler_;
    ThresholdType threshold_;
    DitherType dither_;
    DiffusionType diffusion_;
};

// One build, with the scan in progress.
class Conversions {
public:
    using MakeSteps = std::unique_ptr<ScanSteps> (*)(DiffusionOptions);

    Conversions(const char* buildName, MakeSteps makeSteps) : name(buildName), make_(makeSteps) {}

    const char* name;
    decltype(&conversion::StripFill) stripFill = nullptr;

    std::uint32_t resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                           std::uint32_t sourceLines, std::uint8_t* destination,
                           std::uint32_t destinationPixels, double xRatio, double yRatio,
                           std::uint32_t pixelDepth) const {
        return scan().resample(block, sourcePixels, sourceLines, destination, destinationPixels,
                               xRatio, yRatio, pixelDepth);
    }
    void threshold(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
                   std::uint32_t pixels, std::uint32_t lineCount) const {
        scan().threshold(block, outputLineBytes, threshold, pixels, lineCount);
    }
    void orderedDither(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                       std::uint32_t pixels, std::uint32_t lineCount) const {
        scan().orderedDither(block, outputLineBytes, firstLine, pixels, lineCount);
    }
    void errorDiffusion(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                        std::uint32_t pixels, std::uint32_t lineCount) const {
        scan().errorDiffusion(block, outputLineBytes, firstLine, pixels, lineCount);
    }

    // What StopScan does at the end of a scan: the steps and their work areas go.
    void releaseAll() const { scan_.reset(); }
    // The steps of the scan in progress fail every allocation after `successes` more.
    void failAllocationsAfter(int successes) const { scan().failAllocationsAfter(successes); }
    // How the next scan's error diffusion runs (the plain one has one way only).
    void useDiffusion(DiffusionOptions options) const {
        diffusion_ = options;
        scan_.reset();
    }

private:
    ScanSteps& scan() const {
        if (!scan_) {
            scan_ = make_(diffusion_);
        }
        return *scan_;
    }

    MakeSteps make_;
    mutable DiffusionOptions diffusion_;
    mutable std::unique_ptr<ScanSteps> scan_;
};

inline const Conversions kFast = [] {
    Conversions fast("fast", [](DiffusionOptions options) -> std::unique_ptr<ScanSteps> {
        return std::make_unique<ScanStepsOf<Resampler, Threshold, OrderedDither, ErrorDiffusion>>(
            options);
    });
    fast.stripFill = conversion::StripFill;
    return fast;
}();

inline const Conversions kPlain = [] {
    Conversions plain("plain", [](DiffusionOptions) -> std::unique_ptr<ScanSteps> {
        return std::make_unique<ScanStepsOf<reference::Resampler, reference::Threshold,
                                            reference::OrderedDither, reference::ErrorDiffusion>>();
    });
    plain.stripFill = reference::StripFill;
    return plain;
}();

inline std::ostream& operator<<(std::ostream& stream, const Conversions* conversions) {
    return stream << conversions->name;
}

// Every test starts and ends with no scan in progress (so with fresh work areas and allocations
// that succeed) and with the driver's way of diffusing.
class ConversionFixture : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    static void resetAll() {
        kFast.useDiffusion({});
        kPlain.releaseAll();
    }
};

}  // namespace lumascan::conversion::testing
