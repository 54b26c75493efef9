// The table of paper sizes and the media-type keywords.
#include "platform/cups_print_options.h"

#include <array>
#include <charconv>

#include "platform/printing.h"

namespace mfp::platform {
namespace {

// Each entry pairs a paper-size number with its PWG media name and its sheet in hundredths of a
// millimetre, width before length. Letter's 8.5 in is 215.9 mm, hence 21590.
constexpr std::array<PaperDescription, 5> kPapers = {{
    {kPaperLetter, "na_letter_8.5x11in", 21590, 27940},
    {kPaperLegal, "na_legal_8.5x14in", 21590, 35560},
    {kPaperA3, "iso_a3_297x420mm", 29700, 42000},
    {kPaperA4, "iso_a4_210x297mm", 21000, 29700},
    {kPaperA5, "iso_a5_148x210mm", 14800, 21000},
}};

constexpr std::string_view kUserMediaPrefix = "user-";

}  // namespace

const PaperDescription* paperBySize(std::int16_t paperSize) {
    for (const auto& paper : kPapers) {
        if (paper.paperSize == paperSize) {
            return &paper;
        }
    }
    return nullptr;
}

const PaperDescription* paperByMedia(std::string_view media) {
    for (const auto& paper : kPapers) {
        if (media == paper.media) {
            return &paper;
        }
    }
    return nullptr;
}

// A4 is one of the entries of kPapers, so this lookup cannot come back null and the dereference
// holds.
const PaperDescription& defaultPaper() {
    return *paperBySize(kPaperA4);
}

std::string mediaTypeKeyword(std::uint32_t mediaType) {
    switch (mediaType) {
        case kMediaStandard:
            return "stationery";
        case kMediaTransparency:
            return "transparency";
        case kMediaGlossy:
            return "photographic-glossy";
        default:
            break;
    }
    // Numbers from kFirstUserMediaType upward become "user-" plus their offset, so
    // kFirstUserMediaType + 2 gives "user-2". Any other number ends in the empty string.
    if (mediaType >= kFirstUserMediaType) {
        return std::string(kUserMediaPrefix) + std::to_string(mediaType - kFirstUserMediaType);
    }
    return {};
}

std::uint32_t mediaTypeFromKeyword(std::string_view keyword) {
    // The keywords come from mediaTypeKeyword itself, so both directions stay in step.
    for (std::uint32_t type : {kMediaStandard, kMediaTransparency, kMediaGlossy}) {
        if (keyword == mediaTypeKeyword(type)) {
            return type;
        }
    }
    if (keyword.starts_with(kUserMediaPrefix)) {
        const std::string_view digits = keyword.substr(kUserMediaPrefix.size());
        std::uint32_t index = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // from_chars accepts no sign or spaces. These checks also turn away "user-", trailing text
        // such as "user-2x", and offsets whose sum with kFirstUserMediaType would pass UINT32_MAX.
        if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
            index <= UINT32_MAX - kFirstUserMediaType) {
            return kFirstUserMediaType + index;
        }
    }
    return 0;
}

}  // namespace mfp::platform
