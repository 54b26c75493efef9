// The two builds of the image conversions side by side, so that each behaviour is tested on the
// fast conversions and on the plain ones they are compared with, and a fixture that starts and
// ends every test with released work areas.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "driver/conversion.h"
#include "driver/conversion_internal.h"
#include "driver/conversion_reference.h"

namespace lumascan::conversion::testing {

struct Conversions {
    const char* name;
    decltype(&conversion::StripFill) stripFill;
    decltype(&conversion::Resample) resample;
    decltype(&conversion::Threshold) threshold;
    decltype(&conversion::OrderedDither) orderedDither;
    decltype(&conversion::ErrorDiffusion) errorDiffusion;

    // What StopScan does at the end of a scan: every step called with a null block.
    void releaseAll() const {
        resample(nullptr, 0, 0, nullptr, 0, 0.0, 0.0, 0);
        threshold(nullptr, 0, 0, 0, 0);
        orderedDither(nullptr, 0, 0, 0, 0);
        errorDiffusion(nullptr, 0, 0, 0, 0);
    }
};

inline const Conversions kFast{"fast",
                               conversion::StripFill,
                               conversion::Resample,
                               conversion::Threshold,
                               conversion::OrderedDither,
                               conversion::ErrorDiffusion};
inline const Conversions kPlain{"plain",
                                reference::StripFill,
                                reference::Resample,
                                reference::Threshold,
                                reference::OrderedDither,
                                reference::ErrorDiffusion};

inline std::ostream& operator<<(std::ostream& stream, const Conversions* conversions) {
    return stream << conversions->name;
}

// Every test starts and ends with released work areas and with allocations that succeed.
class ConversionFixture : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    static void resetAll() {
        internal::FailAllocationsAfter(-1);
        kFast.releaseAll();
        kPlain.releaseAll();
    }
};

}  // namespace lumascan::conversion::testing
