// How print defaults are said to CUPS: paper sizes as PWG media names, media types as
// media-type keywords ("user-<n>" for the user-defined types 256 + n).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mfp::platform {

struct PaperDescription {
    std::int16_t paperSize;
    const char* media;
    int widthHundredthsMm;
    int lengthHundredthsMm;
};

// Null for a paper size that has no media name here.
const PaperDescription* paperBySize(std::int16_t paperSize);
const PaperDescription* paperByMedia(std::string_view media);
const PaperDescription& defaultPaper();

// Empty when the type is left to the printer (0, and the reserved numbers 4 to 255).
std::string mediaTypeKeyword(std::uint32_t mediaType);
// 0 for a keyword that has no number.
std::uint32_t mediaTypeFromKeyword(std::string_view keyword);

}  // namespace mfp::platform
