// The SET WINDOW data laid out from its named fields.
#include "driver/scan_window.h"

#include <algorithm>

#include "common/byte_order.h"

namespace lumascan {

// Writes into a span whose length of 70 is fixed by its type, so the call needs no size check and
// cannot write past the end. The header comes first, then the descriptor at out[8].
void EncodeScanWindow(const ScanWindow& window,
                      std::span<std::uint8_t, kScanWindowDataLength> out) {
    // The zero fill comes first so that every byte no field names stays 0: header bytes 0-5 and
    // descriptor bytes 0-1, 30-33, 36-39, 50 and 58. Descriptor byte 0 is the window identifier,
    // which is therefore 0.
    std::fill(out.begin(), out.end(), 0);
    // The descriptor length 62 goes into header bytes 6-7, most significant byte first: 0x00,
    // 0x3E.
    mfp::writeBigEndian16(out.data() + 6, kScanWindowDescriptorLength);

    std::uint8_t* descriptor = out.data() + kScanWindowHeaderLength;  // window identifier 0
    mfp::writeBigEndian16(descriptor + 2, window.xResolution);
    mfp::writeBigEndian16(descriptor + 4, window.yResolution);
    mfp::writeBigEndian32(descriptor + 6, window.upperLeftX);
    mfp::writeBigEndian32(descriptor + 10, window.upperLeftY);
    mfp::writeBigEndian32(descriptor + 14, window.width);
    mfp::writeBigEndian32(descriptor + 18, window.length);
    descriptor[22] = window.brightness;
    descriptor[23] = window.threshold;
    descriptor[24] = window.contrast;
    descriptor[25] = window.imageComposition;
    descriptor[26] = window.bitsPerPixel;
    mfp::writeBigEndian16(descriptor + 27, window.halftonePattern);
    descriptor[29] = window.reverseAndPadding;
    mfp::writeBigEndian16(descriptor + 34, window.word34);
    descriptor[40] = window.deviceByte40;
    descriptor[41] = window.deviceByte41;
    descriptor[42] = window.scanOptions;
    descriptor[43] = window.deviceByte43;
    descriptor[44] = window.deviceByte44;
    // The two 24-bit numbers are split: their low 16 bits here, their high byte at 59 and 60.
    mfp::writeBigEndian16(descriptor + 45, static_cast<std::uint16_t>(window.lineBytes));
    mfp::writeBigEndian16(descriptor + 47, static_cast<std::uint16_t>(window.lineCount));
    descriptor[49] = window.methodFlags;
    mfp::writeBigEndian16(descriptor + 51, window.channelGain[0]);
    mfp::writeBigEndian16(descriptor + 53, window.channelGain[1]);
    mfp::writeBigEndian16(descriptor + 55, window.channelGain[2]);
    descriptor[57] = window.feederFlags;
    // For lineBytes 0x012345, bytes 45-46 get 0x23 0x45 and byte 59 gets 0x01. The cast drops any
    // bits above bit 23.
    descriptor[59] = static_cast<std::uint8_t>(window.lineBytes >> 16);
    descriptor[60] = static_cast<std::uint8_t>(window.lineCount >> 16);
    descriptor[61] = window.deviceByte61;
}

}  // namespace lumascan
