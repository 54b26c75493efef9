// The backend's options. Each value lives in `words_` (numbers) or in its own string, and every
// change goes through the constraint of the option's descriptor.
#include "sane/options.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sane/saneopts.h>

namespace lumascan::sane {

namespace {

// SetString stores the matching list entry, not the frontend's text, so mode_, source_ and
// halftone_ always hold exactly these spellings, and the == comparisons below rely on that.
constexpr const char* kModeLineart = "Lineart";
constexpr const char* kModeHalftone = "Halftone";
constexpr const char* kModeGray = "Gray";
constexpr const char* kModeColor = "Color";
constexpr const char* kSourceFlatbed = "Flatbed";
constexpr const char* kSourceFeeder = "ADF";
constexpr const char* kHalftoneDither = "Dither";
constexpr const char* kHalftoneDiffusion = "Error diffusion";

constexpr int kDefaultResolution = 150;
// A preview scans at the lowest resolution offered.
constexpr int kPreviewResolution = 75;
// Brightness and contrast: the signed bytes the scan window carries, around 0.
constexpr SANE_Range kWindowLevelRange = {-127, 127, 1};
// Threshold and gamma levels are byte values, so Request can narrow them to std::uint8_t without
// wrapping.
constexpr SANE_Range kThresholdRange = {0, 255, 1};
constexpr SANE_Range kGammaLevelRange = {0, 255, 1};
constexpr std::size_t kGammaEntries = 256;
// The resolutions offered; the scanner works at 150, 200, 300 or 600 dpi and the driver
// resamples to the others.
constexpr int kResolutions[] = {75, 100, 150, 200, 300, 400, 600, 1200};

// Option names compare without regard to ASCII case, whatever the process's locale.
bool SameText(const char* left, const char* right) {
    // The loop stops at the end of either text; the final test is true only when both ended
    // together. Example: "color" and "Color" fold equal and match, while "Colo" against "Color"
    // stops with '\0' against 'r' and fails.
    for (; *left != '\0' && *right != '\0'; ++left, ++right) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(*left) != fold(*right)) {
            return false;
        }
    }
    return *left == *right;
}

// The size a string option needs: the longest entry plus its NUL, skipping the list's nullptr end.
// For the mode list, "Halftone" has 8 characters, giving 9.
SANE_Int StringListSize(const std::vector<SANE_String_Const>& list) {
    std::size_t longest = 0;
    for (const char* text : list) {
        if (text != nullptr) {
            longest = std::max(longest, std::strlen(text));
        }
    }
    return static_cast<SANE_Int>(longest + 1);
}

// A group header has no capability bits, so Set refuses it as not settable and Get refuses it by
// its type.
SANE_Option_Descriptor Group(const char* title) {
    SANE_Option_Descriptor descriptor{};
    descriptor.name = "";
    descriptor.title = title;
    descriptor.desc = "";
    descriptor.type = SANE_TYPE_GROUP;
    descriptor.cap = 0;
    descriptor.constraint_type = SANE_CONSTRAINT_NONE;
    return descriptor;
}

// Every option starts as one word that software can set and read; string and table options widen
// size afterwards, and the zeroed descriptor leaves the constraint at none.
SANE_Option_Descriptor Settable(const char* name, const char* title, const char* description,
                                SANE_Value_Type type, SANE_Unit unit) {
    SANE_Option_Descriptor descriptor{};
    descriptor.name = name;
    descriptor.title = title;
    descriptor.desc = description;
    descriptor.type = type;
    descriptor.unit = unit;
    descriptor.size = sizeof(SANE_Word);
    descriptor.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    return descriptor;
}

// The range is held by pointer, so it must outlive the descriptor; the callers pass file-scope
// constants or members of the option set.
SANE_Option_Descriptor RangeWord(const char* name, const char* title, const char* description,
                                 SANE_Unit unit, const SANE_Range* range) {
    SANE_Option_Descriptor descriptor = Settable(name, title, description, SANE_TYPE_INT, unit);
    descriptor.constraint_type = SANE_CONSTRAINT_RANGE;
    descriptor.constraint.range = range;
    return descriptor;
}

// Distance between two words, without the overflow of a subtraction of 32-bit values.
std::int64_t Distance(SANE_Word a, SANE_Word b) {
    // Example: a = 2147483647 and b = -1 would overflow a 32-bit subtraction; in 64 bits the
    // distance is 2147483648.
    const std::int64_t difference = std::int64_t{a} - std::int64_t{b};
    return difference < 0 ? -difference : difference;
}

// The value the constraint allows nearest to `word`: clamped to a range, or the nearest entry
// of a list (the first of two at the same distance).
SANE_Word Constrained(const SANE_Option_Descriptor& descriptor, SANE_Word word) {
    if (descriptor.constraint_type == SANE_CONSTRAINT_RANGE) {
        // Example: a brightness of 200 becomes 127 and -300 becomes -127; the range's quant is not
        // applied.
        return std::clamp(word, descriptor.constraint.range->min, descriptor.constraint.range->max);
    }
    if (descriptor.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        // A SANE word list keeps its count in element 0 and its entries in 1..list[0]. Example:
        // 250 dpi against 75, 100, 150, 200, 300 finds 200 and 300 both 50 away; the strict <
        // keeps 200.
        const SANE_Word* list = descriptor.constraint.word_list;
        SANE_Word chosen = list[1];
        for (SANE_Word i = 2; i <= list[0]; ++i) {
            if (Distance(list[i], word) < Distance(chosen, word)) {
                chosen = list[i];
            }
        }
        return chosen;
    }
    // Options without a range or word list, such as the booleans, keep the word as given.
    return word;
}

// Only the inactive bit changes; the other capability bits are kept.
void SetActive(SANE_Option_Descriptor& descriptor, bool active) {
    if (active) {
        descriptor.cap &= ~SANE_CAP_INACTIVE;
    } else {
        descriptor.cap |= SANE_CAP_INACTIVE;
    }
}

}  // namespace

// The descriptors point into this object's lists and ranges via data() and &member, so the lists
// are filled completely before any descriptor takes a pointer, and they must not grow afterwards.
OptionSet::OptionSet(const ScannerLimits& limits) : limits_(limits) {
    modeList_ = {kModeLineart, kModeHalftone, kModeGray, kModeColor, nullptr};
    sourceList_ = {kSourceFlatbed};
    if (limits_.hasFeeder) {
        sourceList_.push_back(kSourceFeeder);
    }
    // SANE string lists end with a null pointer; the feeder entry is offered only when the limits
    // report a feeder.
    sourceList_.push_back(nullptr);
    halftoneList_ = {kHalftoneDither, kHalftoneDiffusion, nullptr};
    // Element 0 is the count, so this list offers only 8 and 16 bits.
    depthList_ = {2, 8, 16};
    // Placeholder for the count, filled in once the resolutions are known.
    resolutionList_ = {0};
    for (int resolution : kResolutions) {
        // Example: a maximum of 600 keeps 75 through 600, six entries; a maximum of 100 or 0 is
        // raised to 150, keeping 75, 100 and 150, so the default of 150 is always in the list.
        if (resolution <= std::max(limits_.maximumResolution, 150)) {
            resolutionList_.push_back(resolution);
        }
    }
    resolutionList_[0] = static_cast<SANE_Word>(resolutionList_.size() - 1);

    // The count option can be read but not set; Get returns kNumberOfOptions from words_.
    auto& count = descriptors_[kOptionCount];
    count.name = SANE_NAME_NUM_OPTIONS;
    count.title = SANE_TITLE_NUM_OPTIONS;
    count.desc = SANE_DESC_NUM_OPTIONS;
    count.type = SANE_TYPE_INT;
    count.size = sizeof(SANE_Word);
    count.cap = SANE_CAP_SOFT_DETECT;
    words_[kOptionCount] = kNumberOfOptions;

    descriptors_[kGroupMode] = Group("Scan mode");

    auto& mode = descriptors_[kOptionMode] =
        Settable(SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE,
                 SANE_TYPE_STRING, SANE_UNIT_NONE);
    // Sizing from the list lets every entry fit the frontend's buffer and Get's copy without being
    // cut.
    mode.size = StringListSize(modeList_);
    mode.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    mode.constraint.string_list = modeList_.data();
    mode_ = kModeColor;

    auto& source = descriptors_[kOptionSource] =
        Settable(SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE, SANE_DESC_SCAN_SOURCE,
                 SANE_TYPE_STRING, SANE_UNIT_NONE);
    source.size = StringListSize(sourceList_);
    source.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    source.constraint.string_list = sourceList_.data();
    source_ = kSourceFlatbed;

    auto& depth = descriptors_[kOptionDepth] = Settable(
        SANE_NAME_BIT_DEPTH, SANE_TITLE_BIT_DEPTH, SANE_DESC_BIT_DEPTH, SANE_TYPE_INT,
        SANE_UNIT_BIT);
    depth.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    depth.constraint.word_list = depthList_.data();
    // The default depth of 8 is one of the list's entries, so it needs no constraining.
    words_[kOptionDepth] = 8;

    auto& resolution = descriptors_[kOptionResolution] =
        Settable(SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION,
                 SANE_DESC_SCAN_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI);
    resolution.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    resolution.constraint.word_list = resolutionList_.data();
    words_[kOptionResolution] = kDefaultResolution;

    auto& halftone = descriptors_[kOptionHalftone] =
        Settable(SANE_NAME_HALFTONE_PATTERN, SANE_TITLE_HALFTONE_PATTERN,
                 "How gray is made of black and white dots in halftone mode: an ordered 8 x 8 "
                 "dither, or error diffusion.",
                 SANE_TYPE_STRING, SANE_UNIT_NONE);
    halftone.size = StringListSize(halftoneList_);
    halftone.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    halftone.constraint.string_list = halftoneList_.data();
    halftone_ = kHalftoneDiffusion;

    auto& preview = descriptors_[kOptionPreview] = Settable(
        SANE_NAME_PREVIEW, SANE_TITLE_PREVIEW, SANE_DESC_PREVIEW, SANE_TYPE_BOOL, SANE_UNIT_NONE);
    preview.constraint_type = SANE_CONSTRAINT_NONE;
    // When preview is on, Request uses 75 dpi in place of the resolution option.
    words_[kOptionPreview] = SANE_FALSE;

    descriptors_[kGroupEnhancement] = Group(SANE_TITLE_ENHANCEMENT);
    descriptors_[kOptionBrightness] =
        RangeWord(SANE_NAME_BRIGHTNESS, SANE_TITLE_BRIGHTNESS, SANE_DESC_BRIGHTNESS, SANE_UNIT_NONE,
                  &kWindowLevelRange);
    descriptors_[kOptionContrast] =
        RangeWord(SANE_NAME_CONTRAST, SANE_TITLE_CONTRAST, SANE_DESC_CONTRAST, SANE_UNIT_NONE,
                  &kWindowLevelRange);
    descriptors_[kOptionThreshold] =
        RangeWord(SANE_NAME_THRESHOLD, SANE_TITLE_THRESHOLD, SANE_DESC_THRESHOLD, SANE_UNIT_NONE,
                  &kThresholdRange);
    words_[kOptionThreshold] = kDriverThreshold;
    descriptors_[kOptionCustomGamma] =
        Settable(SANE_NAME_CUSTOM_GAMMA, SANE_TITLE_CUSTOM_GAMMA, SANE_DESC_CUSTOM_GAMMA,
                 SANE_TYPE_BOOL, SANE_UNIT_NONE);
    // Custom gamma starts off, so ApplyMode below leaves all four gamma tables inactive.
    words_[kOptionCustomGamma] = SANE_FALSE;
    const struct {
        OptionIndex index;
        const char* name;
        const char* title;
        const char* description;
    } gammaTables[] = {
        {kOptionGammaTable, SANE_NAME_GAMMA_VECTOR, SANE_TITLE_GAMMA_VECTOR,
         SANE_DESC_GAMMA_VECTOR},
        {kOptionRedGammaTable, SANE_NAME_GAMMA_VECTOR_R, SANE_TITLE_GAMMA_VECTOR_R,
         SANE_DESC_GAMMA_VECTOR_R},
        {kOptionGreenGammaTable, SANE_NAME_GAMMA_VECTOR_G, SANE_TITLE_GAMMA_VECTOR_G,
         SANE_DESC_GAMMA_VECTOR_G},
        {kOptionBlueGammaTable, SANE_NAME_GAMMA_VECTOR_B, SANE_TITLE_GAMMA_VECTOR_B,
         SANE_DESC_GAMMA_VECTOR_B},
    };
    for (const auto& table : gammaTables) {
        auto& descriptor = descriptors_[table.index] = RangeWord(
            table.name, table.title, table.description, SANE_UNIT_NONE, &kGammaLevelRange);
        // The frontend's buffer for a table holds 256 words, and SetTable reads that many.
        descriptor.size = static_cast<SANE_Int>(kGammaEntries * sizeof(SANE_Word));
        std::vector<SANE_Word>& values = *TableOf(table.index);
        values.resize(kGammaEntries);
        for (std::size_t level = 0; level < kGammaEntries; ++level) {
            values[level] = static_cast<SANE_Word>(level);  // linear: the image as scanned
        }
    }

    descriptors_[kGroupGeometry] = Group("Geometry");
    const struct {
        OptionIndex index;
        const char* name;
        const char* title;
        const char* description;
        SANE_Range* range;
    } geometry[] = {
        {kOptionTopLeftX, SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, &xRange_},
        {kOptionTopLeftY, SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, &yRange_},
        {kOptionBottomRightX, SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X,
         &xRange_},
        {kOptionBottomRightY, SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y,
         &yRange_},
    };
    for (const auto& option : geometry) {
        auto& descriptor = descriptors_[option.index] = Settable(
            option.name, option.title, option.description, SANE_TYPE_FIXED, SANE_UNIT_MM);
        descriptor.constraint_type = SANE_CONSTRAINT_RANGE;
        // The ranges point to xRange_ and yRange_, which ApplySource rewrites, so the geometry
        // limits follow the chosen source without touching these descriptors.
        descriptor.constraint.range = option.range;
    }

    // ApplySource must run before the corners are set, because the bottom-right defaults read
    // xRange_.max and yRange_.max, which it computes; info is null since no frontend is asking
    // yet.
    ApplyMode();
    ApplySource(nullptr);
    words_[kOptionTopLeftX] = 0;
    words_[kOptionTopLeftY] = 0;
    words_[kOptionBottomRightX] = xRange_.max;
    words_[kOptionBottomRightY] = yRange_.max;
}

const SANE_Option_Descriptor* OptionSet::Descriptor(SANE_Int index) const {
    // An index out of bounds gives nullptr, which get_option_descriptor passes to the frontend and
    // which Get and Set turn into SANE_STATUS_INVAL.
    if (index < 0 || index >= kNumberOfOptions) {
        return nullptr;
    }
    return &descriptors_[static_cast<std::size_t>(index)];
}

SANE_Status OptionSet::Get(SANE_Int index, void* value) const {
    const SANE_Option_Descriptor* descriptor = Descriptor(index);
    // Inactive options cannot be read: for example, threshold in Gray mode returns
    // SANE_STATUS_INVAL.
    if (descriptor == nullptr || value == nullptr || descriptor->type == SANE_TYPE_GROUP ||
        (descriptor->cap & SANE_CAP_INACTIVE) != 0) {
        return SANE_STATUS_INVAL;
    }
    if (descriptor->type == SANE_TYPE_STRING) {
        // Mode, source and halftone are the only string options, so any other string index reads
        // halftone_.
        const std::string& text =
            index == kOptionMode ? mode_ : index == kOptionSource ? source_ : halftone_;
        // strncpy copies at most size bytes, and the last byte is then forced to NUL; since size
        // is the longest entry plus one and the stored text is always an entry, nothing is cut.
        std::strncpy(static_cast<char*>(value), text.c_str(),
                     static_cast<std::size_t>(descriptor->size));
        static_cast<char*>(value)[descriptor->size - 1] = '\0';
        return SANE_STATUS_GOOD;
    }
    if (const std::vector<SANE_Word>* table = TableOf(index)) {
        // All 256 words are copied; the caller's buffer must hold the descriptor's size in bytes.
        std::copy(table->begin(), table->end(), static_cast<SANE_Word*>(value));
        return SANE_STATUS_GOOD;
    }
    *static_cast<SANE_Word*>(value) = words_[static_cast<std::size_t>(index)];
    return SANE_STATUS_GOOD;
}

SANE_Status OptionSet::Set(SANE_Int index, void* value, SANE_Int* info) {
    const SANE_Option_Descriptor* descriptor = Descriptor(index);
    // SANE_OPTION_IS_SETTABLE needs the soft-select bit, which the count option and the group
    // headers lack.
    if (descriptor == nullptr || value == nullptr || !SANE_OPTION_IS_SETTABLE(descriptor->cap) ||
        (descriptor->cap & SANE_CAP_INACTIVE) != 0) {
        return SANE_STATUS_INVAL;
    }
    if (descriptor->type == SANE_TYPE_STRING) {
        return SetString(index, static_cast<const char*>(value), info);
    }
    if (TableOf(index) != nullptr) {
        return SetTable(index, static_cast<SANE_Word*>(value), info);
    }
    return SetWord(index, static_cast<SANE_Word*>(value), info);
}

SANE_Status OptionSet::SetString(SANE_Int index, const char* text, SANE_Int* info) {
    const SANE_String_Const* list = descriptors_[static_cast<std::size_t>(index)]
                                        .constraint.string_list;
    const char* chosen = nullptr;
    // The first case-insensitive match wins; text matching no entry returns SANE_STATUS_INVAL and
    // leaves the value unchanged.
    for (; *list != nullptr; ++list) {
        if (SameText(*list, text)) {
            chosen = *list;
            break;
        }
    }
    if (chosen == nullptr) {
        return SANE_STATUS_INVAL;
    }
    if (index == kOptionMode) {
        mode_ = chosen;
        // A new mode changes which options are active and what the image looks like, hence both
        // reload flags.
        ApplyMode();
        if (info != nullptr) {
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        }
    } else if (index == kOptionSource) {
        source_ = chosen;
        // ApplySource may add SANE_INFO_INEXACT when a corner is pulled inside a smaller area.
        ApplySource(info);
        if (info != nullptr) {
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        }
    } else {
        // A halftone change sets no reload flag.
        halftone_ = chosen;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status OptionSet::SetWord(SANE_Int index, SANE_Word* word, SANE_Int* info) {
    const SANE_Option_Descriptor& descriptor = descriptors_[static_cast<std::size_t>(index)];
    // A boolean must be exactly SANE_FALSE or SANE_TRUE; 2 is refused rather than read as true.
    if (descriptor.type == SANE_TYPE_BOOL && *word != SANE_FALSE && *word != SANE_TRUE) {
        return SANE_STATUS_INVAL;
    }
    // Example: a depth of 12 against 8 and 16 is 4 from each, so the first, 8, is chosen, written
    // back, and flagged inexact.
    const SANE_Word chosen = Constrained(descriptor, *word);
    // Every word change reports SANE_INFO_RELOAD_PARAMS, even when the chosen value is unchanged.
    SANE_Int changes = SANE_INFO_RELOAD_PARAMS;
    if (chosen != *word) {
        *word = chosen;  // the frontend learns the value in force
        changes |= SANE_INFO_INEXACT;
    }
    // The comparison must come before the store below, or the change could not be seen; only a
    // real switch of custom gamma changes which tables are active.
    if (index == kOptionCustomGamma && chosen != words_[kOptionCustomGamma]) {
        changes |= SANE_INFO_RELOAD_OPTIONS;
    }
    words_[static_cast<std::size_t>(index)] = chosen;
    if (index == kOptionCustomGamma) {
        // ApplyMode reads the stored custom-gamma word, so it must run after the store.
        ApplyMode();
    }
    if (info != nullptr) {
        *info |= changes;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status OptionSet::SetTable(SANE_Int index, SANE_Word* words, SANE_Int* info) {
    const SANE_Option_Descriptor& descriptor = descriptors_[static_cast<std::size_t>(index)];
    std::vector<SANE_Word>& table = *TableOf(index);
    bool inexact = false;
    // table.size() words, 256, are read from the frontend's buffer; each is clamped to 0..255, so
    // 300 becomes 255 and is written back.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SANE_Word chosen = Constrained(descriptor, words[i]);
        if (chosen != words[i]) {
            words[i] = chosen;
            inexact = true;
        }
        table[i] = chosen;
    }
    // A table sets no reload flag, only SANE_INFO_INEXACT when an entry was clamped.
    if (info != nullptr && inexact) {
        *info |= SANE_INFO_INEXACT;
    }
    return SANE_STATUS_GOOD;
}

std::vector<SANE_Word>* OptionSet::TableOf(SANE_Int index) {
    // The non-const overload reuses the const mapping, so the two cannot disagree.
    return const_cast<std::vector<SANE_Word>*>(std::as_const(*this).TableOf(index));
}

const std::vector<SANE_Word>* OptionSet::TableOf(SANE_Int index) const {
    // Get and Set tell table options from single words by whether this returns nullptr.
    switch (index) {
        case kOptionGammaTable:
            return &tables_[kGammaGray];
        case kOptionRedGammaTable:
            return &tables_[kGammaRed];
        case kOptionGreenGammaTable:
            return &tables_[kGammaGreen];
        case kOptionBlueGammaTable:
            return &tables_[kGammaBlue];
        default:
            return nullptr;
    }
}

void OptionSet::ApplyMode() {
    // Lineart and Halftone make depth inactive, since Request then uses a depth of 1.
    const bool bilevel = mode_ == kModeLineart || mode_ == kModeHalftone;
    const bool colour = mode_ == kModeColor;
    const bool customGamma = words_[kOptionCustomGamma] == SANE_TRUE;
    SetActive(descriptors_[kOptionDepth], !bilevel);
    SetActive(descriptors_[kOptionHalftone], mode_ == kModeHalftone);
    SetActive(descriptors_[kOptionThreshold], mode_ == kModeLineart);
    // The gray table is active whenever custom gamma is on; the red, green and blue tables only in
    // Color mode.
    SetActive(descriptors_[kOptionGammaTable], customGamma);
    SetActive(descriptors_[kOptionRedGammaTable], customGamma && colour);
    SetActive(descriptors_[kOptionGreenGammaTable], customGamma && colour);
    SetActive(descriptors_[kOptionBlueGammaTable], customGamma && colour);
}

void OptionSet::ApplySource(SANE_Int* info) {
    const bool feeder = source_ == kSourceFeeder;
    // The ranges are in SANE fixed-point millimetres from 0, and a quant of 0 means no step.
    xRange_ = {0, SANE_FIX(feeder ? limits_.feederWidthMm : limits_.flatbedWidthMm), 0};
    yRange_ = {0, SANE_FIX(feeder ? limits_.feederLengthMm : limits_.flatbedLengthMm), 0};
    // Values beyond the new area are brought within it.
    for (OptionIndex index : {kOptionTopLeftX, kOptionBottomRightX}) {
        // Only the upper bound is checked, because the minimum is 0 and every value stored has
        // already been kept within the old range.
        if (words_[index] > xRange_.max) {
            words_[index] = xRange_.max;
            if (info != nullptr) {
                *info |= SANE_INFO_INEXACT;
            }
        }
    }
    for (OptionIndex index : {kOptionTopLeftY, kOptionBottomRightY}) {
        if (words_[index] > yRange_.max) {
            words_[index] = yRange_.max;
            if (info != nullptr) {
                *info |= SANE_INFO_INEXACT;
            }
        }
    }
}

ScanRequest OptionSet::Request() const {
    ScanRequest request;
    if (mode_ == kModeLineart) {
        request.mode = ScanMode::Lineart;
    } else if (mode_ == kModeHalftone) {
        request.mode = ScanMode::Halftone;
    } else if (mode_ == kModeGray) {
        request.mode = ScanMode::Gray;
    } else {
        // Color is the only remaining list entry, since mode_ always holds one.
        request.mode = ScanMode::Color;
    }
    request.source = source_ == kSourceFeeder ? ScanSource::Feeder : ScanSource::Flatbed;
    request.halftoning =
        halftone_ == kHalftoneDither ? Halftoning::Dither : Halftoning::ErrorDiffusion;
    // Only Gray and Color take the depth option; Lineart and Halftone give one bit per pixel.
    request.depth = request.mode == ScanMode::Gray || request.mode == ScanMode::Color
                        ? words_[kOptionDepth]
                        : 1;
    request.resolution =
        words_[kOptionPreview] == SANE_TRUE ? kPreviewResolution : words_[kOptionResolution];
    request.brightness = words_[kOptionBrightness];
    request.contrast = words_[kOptionContrast];
    request.threshold = words_[kOptionThreshold];
    request.customGamma = words_[kOptionCustomGamma] == SANE_TRUE;
    // Each stored level is within 0..255 after SetTable, so the narrowing to a byte keeps it
    // unchanged.
    for (std::size_t channel = 0; channel < tables_.size(); ++channel) {
        for (std::size_t level = 0; level < kGammaEntries; ++level) {
            request.gamma[channel][level] = static_cast<std::uint8_t>(tables_[channel][level]);
        }
    }
    // SANE_UNFIX turns the fixed-point corners back into millimetres.
    request.leftMm = SANE_UNFIX(words_[kOptionTopLeftX]);
    request.topMm = SANE_UNFIX(words_[kOptionTopLeftY]);
    request.rightMm = SANE_UNFIX(words_[kOptionBottomRightX]);
    request.bottomMm = SANE_UNFIX(words_[kOptionBottomRightY]);
    return request;
}

}  // namespace lumascan::sane
