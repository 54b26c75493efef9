// mfpprobe: asks the device whether it is ready and who it is, through the driver's channel,
// under the driver's device lock like every export, so that it never comes between another
// program's commands. Exit codes (docs/exit-codes.md): 0 both commands succeeded, 1 no supported
// device, the device busy, or an answer with an error, 2 a wrong command line.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "driver/exports/frame.h"
#include "driver/result_codes.h"
#include "driver/transport/scan_command.h"
#include "mfp/build_config.h"
#include "platform/exit_codes.h"
#include "programs/driver_process.h"

namespace {

namespace exit_code = mfp::exit_code;

std::string text(const std::uint8_t* bytes, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

// TEST UNIT READY and INQUIRY; the caller holds the lock.
int probe() {
    lumascan::CScanCommand channel;

    const std::uint8_t testUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
    const std::uint8_t readyCode = channel.OutWithoutIntermediateData(testUnitReady, 6);
    if (readyCode == lumascan::result::kNoDevice) {
        std::fprintf(stderr, "mfpprobe: no supported device found\n");
        return exit_code::kDeviceFailure;
    }
    std::printf("device       %s (product id 0x%04x)\n", channel.pUSBIOName,
                channel.m_UsbProductId);
    std::printf("unit ready   code %u, extended code %u\n", readyCode, channel.dwErrorCode);

    std::uint8_t inquiry[96] = {};
    const std::uint8_t inquiry6[6] = {0x12, 0, 0, 0, sizeof inquiry, 0};
    const std::uint8_t inquiryCode =
        channel.InWithIntermediateDataChunked(inquiry6, 6, inquiry, sizeof inquiry);
    std::printf("inquiry      code %u, extended code %u\n", inquiryCode, channel.dwErrorCode);
    if (inquiryCode == 0) {
        std::printf("  vendor     %s\n", text(inquiry + 8, 8).c_str());
        std::printf("  model      %s\n", text(inquiry + 16, 16).c_str());
        std::printf("  revision   %s\n", text(inquiry + 32, 4).c_str());
    }
    return readyCode == 0 && inquiryCode == 0 ? exit_code::kSuccess : exit_code::kDeviceFailure;
}

}  // namespace

int main(int argc, char** argv) {
    static const option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    int choice = 0;
    while ((choice = getopt_long(argc, argv, "hV", longOptions, nullptr)) != -1) {
        switch (choice) {
            case 'h':
                std::puts(
                    "usage: mfpprobe [--help | --version]\n"
                    "  Sends TEST UNIT READY and INQUIRY to the first supported device and\n"
                    "  prints what it answered. Set MFP_DEVICE_DIR to use the simulated\n"
                    "  devices there. The device lock of the driver library is taken first:\n"
                    "  while another program uses the device, nothing is sent.\n"
                    "  Exit code 0 when both commands succeeded, 1 when no supported device\n"
                    "  was found, the device is busy or it answered with an error, 2 when\n"
                    "  the command line is wrong (docs/exit-codes.md).");
                return exit_code::kSuccess;
            case 'V':
                std::printf("mfpprobe %s\n", mfp::build::kProjectVersion);
                return exit_code::kSuccess;
            default:
                std::fputs("Try 'mfpprobe --help'.\n", stderr);
                return exit_code::kUsage;
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "mfpprobe: unexpected argument %s\nTry 'mfpprobe --help'.\n",
                     argv[optind]);
        return exit_code::kUsage;
    }

    // The lock of the driver library, taken as every export takes it: while another program
    // holds it for one call the probe waits its turn; while a scan job is open anywhere it
    // stands back at once.
    const mfp::programs::DriverProcess driverProcess;
    const mfp::programs::DeviceHold hold("mfpprobe");
    if (!hold.held()) {
        std::fprintf(stderr, "mfpprobe: %s; nothing was sent%s\n",
                     mfp::programs::DeviceHold::refusal(),
                     lumascan::ghMutex == nullptr ? "" : ", try again when it has finished");
        return exit_code::kDeviceFailure;
    }
    return probe();
}
