// The backend's options. Each value lives in `words_` (numbers) or in its own string, and every
// change goes through the constraint of the option's descriptor.
#include "sane/options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sane/saneopts.h>

namespace lumascan::sane {

namespace {

constexpr const char* kModeLineart = "Lineart";
constexpr const char* kModeHalftone = "Halftone";
constexpr const char* kModeGray = "Gray";
constexpr const char* kModeColor = "Color";
constexpr const char* kSourceFlatbed = "Flatbed";
constexpr const char* kSourceFeeder = "ADF";
constexpr const char* kHalftoneDither = "Dither";
constexpr const char* kHalftoneDiffusion = "Error diffusion";

constexpr int kDefaultResolution = 150;
// The resolutions offered; the scanner works at 150, 200, 300 or 600 dpi and the driver
// resamples to the others.
constexpr int kResolutions[] = {75, 100, 150, 200, 300, 400, 600, 1200};

// Option names compare without regard to ASCII case, whatever the process's locale.
bool SameText(const char* left, const char* right) {
    for (; *left != '\0' && *right != '\0'; ++left, ++right) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(*left) != fold(*right)) {
            return false;
        }
    }
    return *left == *right;
}

SANE_Int StringListSize(const std::vector<SANE_String_Const>& list) {
    std::size_t longest = 0;
    for (const char* text : list) {
        if (text != nullptr) {
            longest = std::max(longest, std::strlen(text));
        }
    }
    return static_cast<SANE_Int>(longest + 1);
}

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

void SetActive(SANE_Option_Descriptor& descriptor, bool active) {
    if (active) {
        descriptor.cap &= ~SANE_CAP_INACTIVE;
    } else {
        descriptor.cap |= SANE_CAP_INACTIVE;
    }
}

}  // namespace

OptionSet::OptionSet(const ScannerLimits& limits) : limits_(limits) {
    modeList_ = {kModeLineart, kModeHalftone, kModeGray, kModeColor, nullptr};
    sourceList_ = {kSourceFlatbed};
    if (limits_.hasFeeder) {
        sourceList_.push_back(kSourceFeeder);
    }
    sourceList_.push_back(nullptr);
    halftoneList_ = {kHalftoneDither, kHalftoneDiffusion, nullptr};
    depthList_ = {2, 8, 16};
    resolutionList_ = {0};
    for (int resolution : kResolutions) {
        if (resolution <= std::max(limits_.maximumResolution, 150)) {
            resolutionList_.push_back(resolution);
        }
    }
    resolutionList_[0] = static_cast<SANE_Word>(resolutionList_.size() - 1);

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
        descriptor.constraint.range = option.range;
    }

    ApplyMode();
    ApplySource(nullptr);
    words_[kOptionTopLeftX] = 0;
    words_[kOptionTopLeftY] = 0;
    words_[kOptionBottomRightX] = xRange_.max;
    words_[kOptionBottomRightY] = yRange_.max;
}

const SANE_Option_Descriptor* OptionSet::Descriptor(SANE_Int index) const {
    if (index < 0 || index >= kNumberOfOptions) {
        return nullptr;
    }
    return &descriptors_[static_cast<std::size_t>(index)];
}

SANE_Status OptionSet::Get(SANE_Int index, void* value) const {
    const SANE_Option_Descriptor* descriptor = Descriptor(index);
    if (descriptor == nullptr || value == nullptr || descriptor->type == SANE_TYPE_GROUP ||
        (descriptor->cap & SANE_CAP_INACTIVE) != 0) {
        return SANE_STATUS_INVAL;
    }
    if (descriptor->type == SANE_TYPE_STRING) {
        const std::string& text =
            index == kOptionMode ? mode_ : index == kOptionSource ? source_ : halftone_;
        std::strncpy(static_cast<char*>(value), text.c_str(),
                     static_cast<std::size_t>(descriptor->size));
        static_cast<char*>(value)[descriptor->size - 1] = '\0';
        return SANE_STATUS_GOOD;
    }
    *static_cast<SANE_Word*>(value) = words_[static_cast<std::size_t>(index)];
    return SANE_STATUS_GOOD;
}

SANE_Status OptionSet::Set(SANE_Int index, void* value, SANE_Int* info) {
    const SANE_Option_Descriptor* descriptor = Descriptor(index);
    if (descriptor == nullptr || value == nullptr || !SANE_OPTION_IS_SETTABLE(descriptor->cap) ||
        (descriptor->cap & SANE_CAP_INACTIVE) != 0) {
        return SANE_STATUS_INVAL;
    }
    if (descriptor->type == SANE_TYPE_STRING) {
        return SetString(index, static_cast<const char*>(value), info);
    }
    return SetWord(index, *static_cast<SANE_Word*>(value), info);
}

SANE_Status OptionSet::SetString(SANE_Int index, const char* text, SANE_Int* info) {
    const SANE_String_Const* list = descriptors_[static_cast<std::size_t>(index)]
                                        .constraint.string_list;
    const char* chosen = nullptr;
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
        ApplyMode();
        if (info != nullptr) {
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        }
    } else if (index == kOptionSource) {
        source_ = chosen;
        ApplySource(info);
        if (info != nullptr) {
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        }
    } else {
        halftone_ = chosen;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status OptionSet::SetWord(SANE_Int index, SANE_Word word, SANE_Int* info) {
    const SANE_Option_Descriptor& descriptor = descriptors_[static_cast<std::size_t>(index)];
    SANE_Word chosen = word;
    if (descriptor.constraint_type == SANE_CONSTRAINT_RANGE) {
        chosen = std::clamp(word, descriptor.constraint.range->min, descriptor.constraint.range->max);
    } else if (descriptor.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        // The nearest value of the list.
        const SANE_Word* list = descriptor.constraint.word_list;
        chosen = list[1];
        for (SANE_Word i = 1; i <= list[0]; ++i) {
            if (std::abs(list[i] - word) < std::abs(chosen - word)) {
                chosen = list[i];
            }
        }
    }
    if (info != nullptr) {
        if (chosen != word) {
            *info |= SANE_INFO_INEXACT;
        }
        *info |= SANE_INFO_RELOAD_PARAMS;
    }
    words_[static_cast<std::size_t>(index)] = chosen;
    return SANE_STATUS_GOOD;
}

void OptionSet::ApplyMode() {
    const bool bilevel = mode_ == kModeLineart || mode_ == kModeHalftone;
    SetActive(descriptors_[kOptionDepth], !bilevel);
    SetActive(descriptors_[kOptionHalftone], mode_ == kModeHalftone);
}

void OptionSet::ApplySource(SANE_Int* info) {
    const bool feeder = source_ == kSourceFeeder;
    xRange_ = {0, SANE_FIX(feeder ? limits_.feederWidthMm : limits_.flatbedWidthMm), 0};
    yRange_ = {0, SANE_FIX(feeder ? limits_.feederLengthMm : limits_.flatbedLengthMm), 0};
    // Values beyond the new area are brought within it.
    for (OptionIndex index : {kOptionTopLeftX, kOptionBottomRightX}) {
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
        request.mode = ScanMode::Color;
    }
    request.source = source_ == kSourceFeeder ? ScanSource::Feeder : ScanSource::Flatbed;
    request.halftoning =
        halftone_ == kHalftoneDither ? Halftoning::Dither : Halftoning::ErrorDiffusion;
    request.depth = request.mode == ScanMode::Gray || request.mode == ScanMode::Color
                        ? words_[kOptionDepth]
                        : 1;
    request.resolution = words_[kOptionResolution];
    request.leftMm = SANE_UNFIX(words_[kOptionTopLeftX]);
    request.topMm = SANE_UNFIX(words_[kOptionTopLeftY]);
    request.rightMm = SANE_UNFIX(words_[kOptionBottomRightX]);
    request.bottomMm = SANE_UNFIX(words_[kOptionBottomRightY]);
    return request;
}

}  // namespace lumascan::sane
