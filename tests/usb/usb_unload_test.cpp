// Unloading code that uses the USB device files ends libusb with it: libusb's hot-plug thread
// must not outlive libusb's code (the update tool unloads the driver after each operation).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST(UsbUnload, UnloadingTheUsbDeviceFilesEndsLibusbsThread) {
    // This program does not link libusb: unloading the module unloads libusb too.
    ASSERT_EQ(dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
    const std::size_t before = threadCount();

    void* module = dlopen(MFP_USB_UNLOAD_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto start = reinterpret_cast<int (*)()>(dlsym(module, "startUsbDeviceFiles"));
    ASSERT_NE(start, nullptr) << dlerror();
    start();
    const std::size_t running = threadCount();
    ASSERT_EQ(dlclose(module), 0) << dlerror();

    if (running == before) {
        GTEST_SKIP() << "libusb started no thread of its own here (no hot-plug support)";
    }
    EXPECT_EQ(dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr) << "libusb stayed loaded";
    EXPECT_EQ(threadCount(), before) << "a libusb thread outlived the unloaded code";
}

}  // namespace
