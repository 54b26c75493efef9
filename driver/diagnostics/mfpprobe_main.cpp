// mfpprobe: asks the device whether it is ready and who it is, through the driver's channel.
// Exit code 0 when both commands succeeded, 1 when the device answered with an error, 2 when
// no supported device was found.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "driver/transport/scan_command.h"
#include "mfp/build_config.h"

namespace {

// Inquiry fields are fixed width without a terminator, so exactly count bytes are copied and
// c_str() ends them for printf.
std::string text(const std::uint8_t* bytes, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

}  // namespace

int main(int argc, char** argv) {
    static const option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    int choice = 0;
    // Any unknown option makes getopt_long return '?', which reaches the default case and exits 2.
    while ((choice = getopt_long(argc, argv, "hV", longOptions, nullptr)) != -1) {
        switch (choice) {
            case 'h':
                std::puts("usage: mfpprobe [--help | --version]\n"
                          "  Sends TEST UNIT READY and INQUIRY to the first supported device and\n"
                          "  prints what it answered. Set MFP_DEVICE_DIR to use the simulated\n"
                          "  devices there. Exit code 0 when both commands succeeded, 1 when the\n"
                          "  device answered with an error, 2 when no supported device was found\n"
                          "  (or the command line is wrong).");
                return 0;
            case 'V':
                std::printf("mfpprobe %s\n", mfp::build::kProjectVersion);
                return 0;
            default:
                std::fputs("Try 'mfpprobe --help'.\n", stderr);
                return 2;
        }
    }
    // Operands are refused; optind points at the first argument getopt_long did not take as an
    // option.
    if (optind < argc) {
        std::fprintf(stderr, "mfpprobe: unexpected argument %s\nTry 'mfpprobe --help'.\n",
                     argv[optind]);
        return 2;
    }
    lumascan::CScanCommand channel;

    // Opcode 0 with no data phase; a code of 129 is taken as no supported device, so the device
    // name is printed only after that is ruled out.
    const std::uint8_t testUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
    const std::uint8_t readyCode = channel.OutWithoutIntermediateData(testUnitReady, 6);
    if (readyCode == 129) {
        std::fprintf(stderr, "mfpprobe: no supported device found\n");
        return 2;
    }
    std::printf("device       %s (product id 0x%04x)\n", channel.pUSBIOName,
                channel.m_UsbProductId);
    std::printf("unit ready   code %u, extended code %u\n", readyCode, channel.dwErrorCode);

    std::uint8_t inquiry[96] = {};
    // Byte 4 is the allocation length, which limits the answer to the 96-byte buffer.
    const std::uint8_t inquiry6[6] = {0x12, 0, 0, 0, sizeof inquiry, 0};
    const std::uint8_t inquiryCode =
        channel.InWithIntermediateDataChunked(inquiry6, 6, inquiry, sizeof inquiry);
    std::printf("inquiry      code %u, extended code %u\n", inquiryCode, channel.dwErrorCode);
    // Vendor, model and revision are the standard inquiry fields at bytes 8, 16 and 32, 8, 16 and
    // 4 bytes wide; they are read only when the command succeeded.
    if (inquiryCode == 0) {
        std::printf("  vendor     %s\n", text(inquiry + 8, 8).c_str());
        std::printf("  model      %s\n", text(inquiry + 16, 16).c_str());
        std::printf("  revision   %s\n", text(inquiry + 32, 4).c_str());
    }
    // A failed unit-ready still leads to the inquiry, so both results are shown; exit 0 needs both
    // codes to be 0.
    return readyCode == 0 && inquiryCode == 0 ? 0 : 1;
}
