// Memory hint: a block about to be written from end to end gets its pages from the system in
// one go, instead of one fault per page as the writes reach them. Best effort: the block's
// content (zero for a fresh block) is unchanged, and where the system cannot, nothing happens.
#pragma once

#include <cstddef>

namespace mfp::platform {

void prepareForWriting(void* block, std::size_t bytes);

}  // namespace mfp::platform
