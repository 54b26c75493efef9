// The backend's options: their descriptors, their values and the rules that tie them together
// (which options a mode makes active, the scan area each source allows).
#pragma once

#include <array>
#include <string>
#include <vector>

#include <sane/sane.h>

#include "sane/scan_request.h"

namespace lumascan::sane {

// What the scanner offers, read from its ability record.
struct ScannerLimits {
    double flatbedWidthMm = 0;
    double flatbedLengthMm = 0;
    bool hasFeeder = false;
    double feederWidthMm = 0;
    double feederLengthMm = 0;
    int maximumResolution = 600;
};

enum OptionIndex : int {
    kOptionCount = 0,
    kGroupMode,
    kOptionMode,
    kOptionSource,
    kOptionDepth,
    kOptionResolution,
    kOptionPreview,
    kOptionHalftone,
    kGroupEnhancement,
    kOptionBrightness,
    kOptionContrast,
    kOptionThreshold,
    kOptionCustomGamma,
    kOptionGammaTable,
    kOptionRedGammaTable,
    kOptionGreenGammaTable,
    kOptionBlueGammaTable,
    kGroupGeometry,
    kOptionTopLeftX,
    kOptionTopLeftY,
    kOptionBottomRightX,
    kOptionBottomRightY,
    kNumberOfOptions
};

class OptionSet {
public:
    explicit OptionSet(const ScannerLimits& limits);
    OptionSet(const OptionSet&) = delete;
    OptionSet& operator=(const OptionSet&) = delete;

    const SANE_Option_Descriptor* Descriptor(SANE_Int index) const;
    SANE_Status Get(SANE_Int index, void* value) const;
    // Sets an option. A value outside its constraint is brought to the nearest value allowed,
    // written back into `value` and reported with SANE_INFO_INEXACT, as SANE asks; `info`
    // receives the SANE_INFO_* bits.
    SANE_Status Set(SANE_Int index, void* value, SANE_Int* info);

    ScanRequest Request() const;

private:
    void ApplyMode();
    void ApplySource(SANE_Int* info);
    SANE_Status SetString(SANE_Int index, const char* text, SANE_Int* info);
    SANE_Status SetWord(SANE_Int index, SANE_Word* word, SANE_Int* info);
    SANE_Status SetTable(SANE_Int index, SANE_Word* words, SANE_Int* info);
    std::vector<SANE_Word>* TableOf(SANE_Int index);
    const std::vector<SANE_Word>* TableOf(SANE_Int index) const;

    ScannerLimits limits_;
    std::array<SANE_Option_Descriptor, kNumberOfOptions> descriptors_{};
    std::array<SANE_Word, kNumberOfOptions> words_{};
    std::string mode_;
    std::string source_;
    std::string halftone_;
    // The gamma tables: gray (the image intensity), red, green and blue.
    std::array<std::vector<SANE_Word>, 4> tables_;
    std::vector<SANE_String_Const> modeList_;
    std::vector<SANE_String_Const> sourceList_;
    std::vector<SANE_String_Const> halftoneList_;
    std::vector<SANE_Word> depthList_;
    std::vector<SANE_Word> resolutionList_;
    SANE_Range xRange_{};
    SANE_Range yRange_{};
};

}  // namespace lumascan::sane
