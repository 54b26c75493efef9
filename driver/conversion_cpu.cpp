// Which kernels the conversions use: the hand-written AVX2 ones where the processor has AVX2,
// unless a test asks for the portable ones.
#include <atomic>

#include "driver/conversion_internal.h"

namespace lumascan::conversion::internal {

namespace {

std::atomic<bool> gAvx2Allowed{true};

bool processorHasAvx2() {
#if MFP_AVX2_KERNELS
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
#else
    return false;
#endif
}

}  // namespace

bool UseAvx2Kernels() {
    return gAvx2Allowed.load(std::memory_order_relaxed) && processorHasAvx2();
}

void AllowAvx2Kernels(bool allowed) {
    gAvx2Allowed.store(allowed);
}

}  // namespace lumascan::conversion::internal
