// The bitmap reader behind printing: any file is read or refused without reading past it or
// asking for more memory than it holds, and whatever it gives decodes or is refused, never
// drawing from bytes that are not there.
//
// Input: the bitmap file's bytes. The file lives in memory (a memory file opened by its path,
// as printing opens the user's file).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/device_independent_bitmap.h"
#include "settings/bitmap_file.h"

namespace {

int memoryFile() {
    static const int descriptor = [] {
        const int created = ::memfd_create("bitmap-fuzz", MFD_CLOEXEC);
        if (created < 0) {
            std::abort();
        }
        return created;
    }();
    return descriptor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int file = memoryFile();
    if (::ftruncate(file, 0) != 0 ||
        (size > 0 && ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size))) {
        std::abort();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file);

    const auto bitmap = orvella::readBitmapFile(path.c_str());
    if (!bitmap) {
        return 0;
    }
    FUZZ_CHECK(bitmap->info.size() + bitmap->pixels.size() + 14 <= size);

    const auto image = mfp::platform::decodeBitmap({bitmap->info, bitmap->pixels});
    if (image) {
        FUZZ_CHECK(image->width > 0 && image->height > 0);
        FUZZ_CHECK(image->width <= mfp::platform::kMaxBitmapSide &&
                   image->height <= mfp::platform::kMaxBitmapSide);
        FUZZ_CHECK(image->pixels.size() ==
                   static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
    }
    return 0;
}
