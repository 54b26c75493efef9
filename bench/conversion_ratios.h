// The report's first part: every conversion step of the image path on a whole A4 page, in the
// 50-line calls the driver makes, beside a memcpy of the same bytes in the same run.
#pragma once

#include <string>

namespace mfp::bench {

// Runs every step `rounds` times and returns the table.
std::string conversionRatios(int rounds);

}  // namespace mfp::bench
