// What the machine offers the conversions: AVX2 for the hand-written kernels, and a second
// processor for the error diffusion's second thread. Found once; they do not change while the
// library runs.
#include <thread>

#include "driver/conversion_internal.h"

namespace lumascan::conversion::internal {

bool ProcessorHasAvx2() {
#if MFP_AVX2_KERNELS
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
#else
    return false;
#endif
}

unsigned ProcessorCount() {
    static const unsigned count = std::thread::hardware_concurrency();
    return count;
}

}  // namespace lumascan::conversion::internal
