// The arithmetic of the calibration, apart from the device: the partial-sort average that
// reduces a column of calibration samples to one value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

// k = count / 3. The first k passes of an exchange sort bring the k smallest samples to the
// front; the result is the average of the k samples that then stand at positions k to 2k - 1
// (rounded down), 0 when k is 0. The samples are reordered in place.
std::uint16_t PartialSortAverage(std::uint16_t* samples, std::size_t count);

}  // namespace lumascan
