// Identification, abilities and status on the device object: linking (TEST UNIT READY and
// INQUIRY), the two ability records derived from crafted INQUIRY images, the firmware version
// texts and the status queries.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "driver/device/device_selection.h"
#include "driver/device/mfp_scanner2.h"
#include "sim/fault_plan.h"
#include "tests/support/simulated_device_test.h"

namespace lumascan {
namespace {

using Image = std::array<std::uint8_t, 96>;

// Numeric fields of the packed records are compared as values (unary +): a reference to one may
// be misaligned.

void putWord(Image& image, std::size_t offset, std::uint16_t value) {
    // Stores the word big-endian, high byte first, as the INQUIRY image carries it: 2550 (0x09F6)
    // becomes 0x09 at `offset` and 0xF6 at `offset + 1`.
    image[offset] = static_cast<std::uint8_t>(value >> 8);
    image[offset + 1] = static_cast<std::uint8_t>(value);
}

// Writes `text` at `offset` and fills the rest of `width` bytes with `fill`.
void putText(Image& image, std::size_t offset, std::size_t width, const std::string& text,
             char fill) {
    // Writes exactly `width` bytes, so text longer than the field is cut and shorter text is
    // padded: "ACME" in 8 bytes with fill 0 gives A C M E followed by four zero bytes. `offset +
    // width` must stay within the 96-byte image, because `operator[]` does no bounds check.
    for (std::size_t i = 0; i < width; ++i) {
        image[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : fill);
    }
}

// Stops at the first NUL or after `width` bytes, whichever comes first. A record field that fills
// its whole width without a terminator still yields a bounded string.
std::string text(const char* field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

// Plausible texts and sizes; every capability byte clear.
Image baseImage() {
    // Value-initialisation zeroes all 96 bytes, so every byte not written below, including the
    // capability bytes 39 and 50 to 52 and 93 to 95, starts clear.
    Image image{};
    // Vendor occupies bytes 8 to 15, product bytes 16 to 31 and revision bytes 32 to 35; the text
    // tests pad these same three fields.
    putText(image, 8, 8, "ACME", 0);
    putText(image, 16, 16, "SCAN 2000", 0);
    putText(image, 32, 4, "1.23", 0);
    // With byte 39 bit 5 clear, the resolutions come from this byte in hundreds, so 3 gives the
    // 300 that the tests expect.
    image[38] = 3;
    // Words at 81, 83, 85 and 87 are flatbed width, flatbed length, ADF width and ADF length; 89
    // is the optical resolution (600 here). The flatbed pair 2550 x 3508 passes the flatbed size
    // check.
    putWord(image, 81, 2550);
    putWord(image, 83, 3508);
    putWord(image, 85, 2550);
    putWord(image, 87, 4200);
    putWord(image, 89, 600);
    return image;
}

// On a parse failure the EXPECT fails the running test with the parser's message and a default
// Fault is returned, so the test continues instead of stopping here.
mfp::sim::Fault fault(const std::string& text) {
    std::string error;
    auto parsed = mfp::sim::Fault::parse(text, error);
    EXPECT_TRUE(parsed) << error;
    return parsed.value_or(mfp::sim::Fault{});
}

// Fixture that links device objects to simulated devices; `attach` and `files` come from the
// SimulatedDeviceTest base.
class IdentificationTest : public mfp::testing::SimulatedDeviceTest {
protected:
    // A device object linked to a device that answers INQUIRY with `image`.
    template <typename Scanner = CMfpScanner>
    std::unique_ptr<Scanner> linked(const Image& image, std::uint16_t productId = 0x0336) {
        // Every call attaches a fresh device and replaces `device`, so a test that links twice
        // reads only the second device's exchange log and arms faults on that device.
        device = attach(productId);
        // The image is installed before the object is created and linked, because
        // InitializeScanner fetches INQUIRY on its first successful call and never again for that
        // object.
        device->withState([&](mfp::sim::DeviceState& state) { state.inquiry = image; });
        auto scanner = std::make_unique<Scanner>();
        // EXPECT rather than ASSERT, since ASSERT cannot return a value from a non-void function;
        // on failure the object is still returned, unlinked.
        EXPECT_EQ(scanner->InitializeScanner(), 1);
        return scanner;
    }

    // Device model used by the latest `linked` or direct `attach`; tests read its exchanges and
    // arm faults through it.
    std::shared_ptr<mfp::sim::DeviceModel> device;
};

// --- Family selection

TEST(DeviceSelectionTest, ProductIdSelectsTheFamily) {
    // Each of these eleven ids must give family A and an object that is a CMfpScanner but not a
    // CMfpScanner2.
    for (std::uint16_t id :
         {0x2034, 0x2035, 0x0B02, 0x9010, 0x9011, 0x9012, 0x0A41, 0x0A64, 0x0A69, 0x0335, 0x0336}) {
        EXPECT_EQ(FamilyOfProduct(id), DeviceFamily::A) << id;
        auto scanner = CreateScannerForProduct(id);
        EXPECT_NE(dynamic_cast<CMfpScanner*>(scanner.get()), nullptr) << id;
        EXPECT_EQ(dynamic_cast<CMfpScanner2*>(scanner.get()), nullptr) << id;
    }
    for (std::uint16_t id : {0x00D3, 0x00D4}) {
        EXPECT_EQ(FamilyOfProduct(id), DeviceFamily::B) << id;
        EXPECT_NE(dynamic_cast<CMfpScanner2*>(CreateScannerForProduct(id).get()), nullptr) << id;
    }
    // Zero and ids next to known ones (0x00D5 after 0x00D4, 0x2036 after 0x2035) must select no
    // family and create no object.
    for (std::uint16_t id : {0x0000, 0x00D5, 0x1234, 0x2036}) {
        EXPECT_EQ(FamilyOfProduct(id), DeviceFamily::None) << id;
        EXPECT_EQ(CreateScannerForProduct(id), nullptr) << id;
    }
}

// Checks the starting values on a CMfpScanner2 that was never linked. The byte sizes are pinned:
// awPanelInfo is 20 words, that is 40 bytes, and RawDataControlCopy is 33 bytes. TerminateDriver
// must succeed even with no link, and the object from CreateNullDevice starts with frame error
// 129.
TEST(DeviceSelectionTest, NewFamilyObjectStartsAsTheSharedMembersSay) {
    CMfpScanner2 scanner;
    EXPECT_EQ(scanner.dwFrameErrorCode, 0u);
    // 0xFF and 0xFFFF are the same values the status queries report once nothing is recorded.
    EXPECT_EQ(scanner.byErrorCode, 0xFF);
    EXPECT_EQ(scanner.dwErrorCode, 0xFFFFu);
    EXPECT_EQ(scanner.dwLinesPerBlock, 50u);
    EXPECT_EQ(scanner.gDeviceExtension.wScanMethod, 2);
    EXPECT_FALSE(scanner.pInquiry);
    EXPECT_EQ(scanner.dwScanCaps, 0u);
    EXPECT_EQ(scanner.dwAbilityFlags, 0u);
    for (std::uint16_t word : scanner.awPanelInfo) {
        EXPECT_EQ(word, 0);
    }
    EXPECT_EQ(sizeof scanner.awPanelInfo, 40u);
    EXPECT_EQ(sizeof scanner.RawDataControlCopy, 33u);
    EXPECT_EQ(scanner.TerminateDriver(), 1);
    EXPECT_EQ(CreateNullDevice()->dwFrameErrorCode, 129u);
}

// --- Linking

TEST_F(IdentificationTest, InitializeScannerSendsTestUnitReadyThenFetchesInquiryOnce) {
    // The stored INQUIRY record must be a byte-for-byte copy of the 96-byte reply at link time.
    // The text rules only later zero some of its bytes.
    const Image image = baseImage();
    auto scanner = linked(image);
    ASSERT_TRUE(scanner->pInquiry);
    EXPECT_EQ(std::memcmp(scanner->pInquiry.get(), image.data(), image.size()), 0);

    // Linking again on the same object sends only TEST UNIT READY, so the log holds 3 blocks: TUR,
    // INQUIRY and TUR.
    EXPECT_EQ(scanner->InitializeScanner(), 1);
    const auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 3u);
    // TEST UNIT READY is ten zero bytes. The INQUIRY block carries opcode 0x12 and allocation
    // length 0x60 (96) in byte 4, which matches the image size.
    const std::array<std::uint8_t, 10> testUnitReady{};
    const std::array<std::uint8_t, 10> inquiry{0x12, 0, 0, 0, 0x60, 0, 0, 0, 0, 0};
    EXPECT_EQ(exchanges[0].block.bytes, testUnitReady);
    EXPECT_EQ(exchanges[1].block.bytes, inquiry);
    EXPECT_EQ(exchanges[2].block.bytes, testUnitReady) << "INQUIRY is fetched once per object";
    EXPECT_EQ(scanner->dwErrorCode, 0u);
}

// A device that is not ready fails linking before INQUIRY is sent. Only TUR and its REQUEST SENSE
// go out, and code 162 lands in both error fields.
TEST_F(IdentificationTest, DeviceNotReadyFailsWithItsCodeInBothFields) {
    device = attach(0x0336);
    device->withState([](mfp::sim::DeviceState& state) { state.ready = false; });
    CMfpScanner scanner;
    EXPECT_EQ(scanner.InitializeScanner(), 0);
    EXPECT_EQ(scanner.byErrorCode, 162);
    EXPECT_EQ(scanner.dwErrorCode, 162u) << "the operation keeps the result code, not 2001";
    EXPECT_FALSE(scanner.pInquiry);
    EXPECT_EQ(device->exchanges().size(), 2u) << "TEST UNIT READY and its REQUEST SENSE only";
}

// The armed check condition matches only the first INQUIRY. The first link fails with dwErrorCode
// 117 and keeps no record. The second link fetches again, this time from the simulator's default
// INQUIRY, whose byte 16 is expected to be 'H'.
TEST_F(IdentificationTest, FailedInquiryLeavesNoRecordAndIsTriedAgain) {
    device = attach(0x0336);
    device->armFault(fault("check,op=0x12,key=5,asc=0x24"));
    CMfpScanner scanner;
    EXPECT_EQ(scanner.InitializeScanner(), 0);
    EXPECT_FALSE(scanner.pInquiry);
    EXPECT_EQ(scanner.dwErrorCode, 117u);

    EXPECT_EQ(scanner.InitializeScanner(), 1);
    ASSERT_TRUE(scanner.pInquiry);
    EXPECT_EQ(scanner.pInquiry[16], 'H');
}

// Before any link, both ability operations return 0. The 0xCC filling in the caller's records
// stays untouched, and the base fixture's file log shows no transfers.
TEST_F(IdentificationTest, AbilityOperationsBeforeLinkingRefuseAndTouchNothing) {
    attach(0x0336);
    CMfpScanner scanner;
    SCANNER_ABILITY ability;
    std::memset(&ability, 0xCC, sizeof ability);
    SCANNER_ABILITY_EX abilityEx;
    std::memset(&abilityEx, 0xCC, sizeof abilityEx);
    EXPECT_EQ(scanner.GetScannerAbility(&ability), 0);
    EXPECT_EQ(scanner.GetScannerAbilityEx(&abilityEx), 0);
    EXPECT_EQ(ability.Model[0], static_cast<char>(0xCC));
    EXPECT_EQ(abilityEx.Model[0], static_cast<char>(0xCC));
    EXPECT_TRUE(files->transfers().empty());
}

// --- The short ability record

TEST_F(IdentificationTest, ShortRecordFieldsComeFromTheirInquiryBytes) {
    // Byte 39 = 0x20 makes MaxXRes and MaxYRes come from words 44 (1200) and 46 (2400). Byte 62
    // gives ScanMethod 5. Bytes 63 + 64 = 200 + 100 = 300, which is kept in one byte as 300 - 256
    // = 44 for HalftoneNum.
    Image image = baseImage();
    image[39] = 0x20;  // resolutions from the words
    putWord(image, 44, 1200);
    putWord(image, 46, 2400);
    putWord(image, 89, 4800);
    image[62] = 0x05;
    image[63] = 200;
    image[64] = 100;  // 300 does not fit the byte
    putWord(image, 77, 1111);
    putWord(image, 79, 2222);
    putWord(image, 83, 3333);
    putWord(image, 87, 4444);
    auto scanner = linked(image);

    SCANNER_ABILITY ability;
    // Filling with 0xCC shows any field the operation leaves unwritten. The Reserved3 loop then
    // proves the reserved bytes are written as zero.
    std::memset(&ability, 0xCC, sizeof ability);
    ASSERT_EQ(scanner->GetScannerAbility(&ability), 1);
    // The 16-byte product text is cut to seven characters plus a terminator in the 8-byte Model
    // field, so "SCAN 2000" gives "SCAN 20".
    EXPECT_EQ(text(ability.Model, 8), "SCAN 20");
    EXPECT_EQ(text(ability.FirmwareVersion, 4), "1.23");
    EXPECT_EQ(+ability.OpticalRes, 4800);
    EXPECT_EQ(+ability.MaxXRes, 1200);
    EXPECT_EQ(+ability.MaxYRes, 2400);
    EXPECT_EQ(ability.DataWidth, 0x89);
    EXPECT_EQ(ability.HasExtendAbility, 1);
    EXPECT_EQ(ability.ImageType, 0xA0);
    EXPECT_EQ(+ability.ScanMethod, 5);
    EXPECT_EQ(+ability.FlatbedMaxWidth, 2550) << "fixed, whatever the device says";
    EXPECT_EQ(+ability.FlatbedMaxLength, 3333);
    EXPECT_EQ(+ability.ADFMaxWidth, 2550);
    EXPECT_EQ(+ability.ADFMaxLength, 4444);
    EXPECT_EQ(ability.Reserved2, 0);
    EXPECT_EQ(ability.HalftoneNum, 44);
    EXPECT_EQ(ability.HighShadow, 1);
    EXPECT_EQ(ability.Invert, 1);
    EXPECT_EQ(+ability.TransparencyMaxWidth, 1111);
    EXPECT_EQ(+ability.TransparencyMaxLength, 2222);
    EXPECT_EQ(ability.ButtonNumber, 0);
    for (std::uint8_t reserved : ability.Reserved3) {
        EXPECT_EQ(reserved, 0);
    }

    // With bit 5 clear, both resolutions come from byte 38: 3 x 100 = 300. Setting byte 50 bit 3
    // turns HighShadow and Invert from 1 to 0.
    image[39] = 0x00;  // resolutions from byte 38, in hundreds
    image[50] = 0x08;
    // Reassigning destroys the earlier object, and `linked` attaches a new device that answers
    // with the changed image.
    scanner = linked(image);
    ASSERT_EQ(scanner->GetScannerAbility(&ability), 1);
    EXPECT_EQ(+ability.MaxXRes, 300);
    EXPECT_EQ(+ability.MaxYRes, 300);
    EXPECT_EQ(ability.HighShadow, 0);
    EXPECT_EQ(ability.Invert, 0);
}

// --- The extended ability record

TEST_F(IdentificationTest, ExtendedRecordFieldsComeFromTheirInquiryBytes) {
    Image image = baseImage();
    image[39] = 0x20;
    putWord(image, 40, 150);
    putWord(image, 42, 160);
    putWord(image, 44, 1200);
    putWord(image, 46, 2400);
    // Bytes 54 to 64 each hold their own offset, so every value found in the record names the
    // device byte it came from.
    for (std::size_t offset = 54; offset <= 64; ++offset) {
        image[offset] = static_cast<std::uint8_t>(offset);  // each device byte its own value
    }
    putText(image, 65, 8, "TAG-1234", 0);
    putWord(image, 75, 4095);
    putWord(image, 77, 1111);
    putWord(image, 79, 2222);
    putWord(image, 81, 2600);
    putWord(image, 83, 3600);
    putWord(image, 85, 2700);
    putWord(image, 87, 4700);
    putWord(image, 89, 4800);
    image[92] = 0x5A;
    auto scanner = linked(image);

    SCANNER_ABILITY_EX ability;
    std::memset(&ability, 0xCC, sizeof ability);
    ASSERT_EQ(scanner->GetScannerAbilityEx(&ability), 1);
    EXPECT_EQ(text(ability.Connection, 12), "USB");
    EXPECT_EQ(text(ability.ConnectionSub, 8), "None");
    // InquiryTag holds bytes 65 to 72 with no terminator, so exactly 8 bytes are compared.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ability.InquiryTag), 8), "TAG-1234");
    EXPECT_EQ(+ability.FlatbedMaxWidth, 2600);
    EXPECT_EQ(+ability.FlatbedMaxLength, 3600);
    EXPECT_EQ(+ability.ADFMaxWidth, 2700);
    EXPECT_EQ(+ability.ADFMaxLength, 4700);
    EXPECT_EQ(+ability.OpticalRes, 4800);
    EXPECT_EQ(+ability.AltXRes, 150);
    EXPECT_EQ(+ability.AltYRes, 160);
    EXPECT_EQ(+ability.MaxXRes, 1200);
    EXPECT_EQ(+ability.MaxYRes, 2400);
    EXPECT_EQ(+ability.ScanMethod, 62);
    // The first four DeviceBytes come from bytes 60, 61, 63 and 64 in both records. The caller's
    // last six are fixed values, while the device copy keeps bytes 57, 55, 54, 58, 59 and 56 in
    // that order.
    const std::uint8_t callerBytes[10] = {60, 61, 63, 64, 8, 1, 1, 8, 8, 2};
    const std::uint8_t deviceBytes[10] = {60, 61, 63, 64, 57, 55, 54, 58, 59, 56};
    EXPECT_EQ(std::memcmp(ability.DeviceBytes, callerBytes, 10), 0);
    EXPECT_EQ(std::memcmp(scanner->AbilityExCopy.DeviceBytes, deviceBytes, 10), 0);
    EXPECT_EQ(+ability.TransparencyMaxWidth, 1111);
    EXPECT_EQ(+ability.TransparencyMaxLength, 2222);
    EXPECT_EQ(+ability.InqWord75, 4095);
    EXPECT_EQ(ability.InqByte92, 0x5A);
    for (std::uint8_t reserved : ability.Reserved76) {
        EXPECT_EQ(reserved, 0);
    }
    for (std::uint8_t reserved : ability.Reserved102) {
        EXPECT_EQ(reserved, 0);
    }
    for (std::uint8_t reserved : ability.Reserved129) {
        EXPECT_EQ(reserved, 0);
    }

    // Bit 7 of byte 39 zeroes both transparency sizes. Bit 5 is now clear, so all four resolutions
    // fall back to byte 38: 3 x 100 = 300. Byte 94 bit 5 raises ScanMethod from byte 62's 62 to
    // 66.
    image[39] = 0x80;  // no transparency unit; resolutions from byte 38
    image[94] = 0x20;  // scan method plus 4
    scanner = linked(image);
    ASSERT_EQ(scanner->GetScannerAbilityEx(&ability), 1);
    EXPECT_EQ(+ability.TransparencyMaxWidth, 0);
    EXPECT_EQ(+ability.TransparencyMaxLength, 0);
    EXPECT_EQ(+ability.AltXRes, 300);
    EXPECT_EQ(+ability.AltYRes, 300);
    EXPECT_EQ(+ability.MaxXRes, 300);
    EXPECT_EQ(+ability.MaxYRes, 300);
    EXPECT_EQ(+ability.ScanMethod, 66);
}

TEST_F(IdentificationTest, CallersRecordDiffersFromTheDeviceCopyOnlyWhereIntended) {
    Image image = baseImage();
    // Per the flag table, byte 52 bit 7 is ability flag 0x10. It reaches AbilityExCopy and
    // dwAbilityFlags, but the caller's record has it cleared.
    image[52] = 0x80;  // ability flag 0x10, kept in the device copy only
    for (std::size_t offset = 54; offset <= 64; ++offset) {
        image[offset] = static_cast<std::uint8_t>(offset);
    }
    auto scanner = linked(image);
    SCANNER_ABILITY_EX ability{};
    ASSERT_EQ(scanner->GetScannerAbilityEx(&ability), 1);
    const SCANNER_ABILITY_EX& copy = scanner->AbilityExCopy;

    EXPECT_EQ(+copy.AbilityFlags & 0x10, 0x10u);
    EXPECT_EQ(+ability.AbilityFlags, +copy.AbilityFlags & ~0x10u);
    EXPECT_EQ(scanner->dwAbilityFlags, +copy.AbilityFlags);
    // Starting from the device copy, the test puts in the caller's AbilityFlags and the caller's
    // last six DeviceBytes. The result must then equal the caller's record in every byte, so those
    // are the only two differences.
    SCANNER_ABILITY_EX adjusted = copy;
    adjusted.AbilityFlags = ability.AbilityFlags;
    std::memcpy(adjusted.DeviceBytes + 4, ability.DeviceBytes + 4, 6);
    EXPECT_EQ(std::memcmp(&adjusted, &ability, sizeof ability), 0);
}

TEST_F(IdentificationTest, SecondFamilyReportsItsOwnResolutionsAndRevisionSuffix) {
    Image image = baseImage();
    image[39] = 0x20;
    putWord(image, 40, 150);
    putWord(image, 44, 1200);
    // Family B object on product 0x00D4. All four resolutions are reported as 9600 whatever words
    // 40 and 44 say, OpticalRes still comes from word 89, and the caller's revision gets the
    // suffix "-14" that the device copy lacks.
    auto scanner = linked<CMfpScanner2>(image, 0x00D4);
    SCANNER_ABILITY_EX ability{};
    ASSERT_EQ(scanner->GetScannerAbilityEx(&ability), 1);
    EXPECT_EQ(+ability.AltXRes, 9600);
    EXPECT_EQ(+ability.AltYRes, 9600);
    EXPECT_EQ(+ability.MaxXRes, 9600);
    EXPECT_EQ(+ability.MaxYRes, 9600);
    EXPECT_EQ(+ability.OpticalRes, 600);
    EXPECT_EQ(text(ability.FirmwareVersion, 8), "1.23-14");
    EXPECT_EQ(text(scanner->AbilityExCopy.FirmwareVersion, 8), "1.230");

    SCANNER_ABILITY shortAbility{};
    ASSERT_EQ(scanner->GetScannerAbility(&shortAbility), 1);
    // GetScannerAbility on the second-family object still reads word 44 as family A does.
    EXPECT_EQ(+shortAbility.MaxXRes, 1200) << "the short record is family A's";
}

// --- Texts

struct TextCase {
    const char* name;
    std::string vendor, product, revision;  // written into their fields
    char fill;                              // what pads each field
    // Value written into INQUIRY byte 36, the byte just after the revision field.
    std::uint8_t byte36;
    const char* vendorText;
    const char* modelText;
    const char* shortModel;  // SCANNER_ABILITY (first family)
    const char* revisionText;
    bool ends15, ends31, ends35;  // INQUIRY bytes the rules set to 0
};

TEST_F(IdentificationTest, FirstFamilyTextRules) {
    // With space padding, byte 15 and byte 31 are zeroed, so vendor keeps 7 characters and model
    // 15. When byte 36 is nonzero, byte 35 is zeroed too and "1.23" shrinks to "1.2"; a zero byte
    // 36 already ends the revision, so all four characters stay.
    const TextCase cases[] = {
        {"padded texts run on into each other", "ACME", "SCAN 2000", "1.23", ' ', 0x10, "ACME   ",
         "SCAN 2000      ", "SCAN 20", "1.2", true, true, true},
        {"revision followed by a zero byte 36", "ACME", "SCAN 2000", "1.23", ' ', 0x00, "ACME   ",
         "SCAN 2000      ", "SCAN 20", "1.23", true, true, false},
        {"texts ended by NULs", "ACME", "SCAN", "1.23", 0, 0x10, "ACME", "SCAN", "SCAN", "1.2",
         false, false, true},
        {"full fields", "ABCDEFGH", "ABCDEFGHIJKLMNOP", "1.23", 0, 0x00, "ABCDEFG",
         "ABCDEFGHIJKLMNO", "ABCDEFG", "1.23", true, true, false},
        {"model of eight fills the short field", "ACME", "ABCDEFGH", "2.00", 0, 0x00, "ACME",
         "ABCDEFGH", "ABCDEFGH", "2.00", false, false, false},
        {"model of nine is cut to seven", "ACME", "ABCDEFGHI", "2.00", 0, 0x00, "ACME", "ABCDEFGHI",
         "ABCDEFG", "2.00", false, false, false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = baseImage();
        putText(image, 8, 8, c.vendor, c.fill);
        putText(image, 16, 16, c.product, c.fill);
        putText(image, 32, 4, c.revision, c.fill);
        image[36] = c.byte36;

        auto scanner = linked(image);
        SCANNER_ABILITY_EX ability{};
        ASSERT_EQ(scanner->GetScannerAbilityEx(&ability), 1);
        EXPECT_EQ(text(ability.Vendor, 12), c.vendorText);
        EXPECT_EQ(text(ability.Model, 20), c.modelText);
        EXPECT_EQ(text(ability.FirmwareVersion, 8), c.revisionText);
        // NUL fill leaves bytes 15 and 31 zero whatever the rules do, hence the `|| c.fill == 0`.
        EXPECT_EQ(scanner->pInquiry[15] == 0, c.ends15 || c.fill == 0);
        EXPECT_EQ(scanner->pInquiry[31] == 0, c.ends31 || c.fill == 0);
        EXPECT_EQ(scanner->pInquiry[35] == 0, c.ends35);

        // A second object is used because the extended operation has already zeroed bytes of the
        // first object's record. The short record must be checked against the image as received.
        auto shortScanner = linked(image);
        SCANNER_ABILITY shortAbility{};
        ASSERT_EQ(shortScanner->GetScannerAbility(&shortAbility), 1);
        EXPECT_EQ(text(shortAbility.Model, 8), c.shortModel);
        EXPECT_EQ(text(shortAbility.FirmwareVersion, 4), c.revisionText);
        EXPECT_EQ(shortScanner->pInquiry[31] == 0, c.ends31 || c.fill == 0);
        EXPECT_EQ(shortScanner->pInquiry[35] == 0, c.ends35);
    }
}

// Every byte from 16 to the end is 'X', so only the zeroed bytes end the texts: byte 31 cuts the
// model to 15 characters and byte 35 cuts the revision to 3.
TEST_F(IdentificationTest, TextWithoutAnyNulIsMeasuredOnlyToTheEndOfTheRecord) {
    Image image = baseImage();
    for (std::size_t offset = 16; offset < image.size(); ++offset) {
        image[offset] = 'X';
    }
    auto scanner = linked(image);
    SCANNER_ABILITY_EX ability{};
    scanner->GetScannerAbilityEx(&ability);
    EXPECT_EQ(text(ability.Model, 20), std::string(15, 'X'));
    EXPECT_EQ(text(ability.FirmwareVersion, 8), "XXX");
}

TEST_F(IdentificationTest, SecondFamilyTextRules) {
    // In family B, trailing padding is dropped while inner spaces stay. Bytes 15 and 31 are
    // zeroed, but byte 35 is left as it is, so the revision keeps all four characters and gains
    // "-14".
    const TextCase cases[] = {
        {"padded texts", "ACME", "SCAN 2000", "1.23", ' ', 0x10, "ACME", "SCAN 2000", "", "1.23-14",
         true, true, false},
        {"full fields lose their last character", "ABCDEFGH", "ABCDEFGHIJKLMNOP", "1.23", 0, 0x00,
         "ABCDEFG", "ABCDEFGHIJKLMNO", "", "1.23-14", true, true, false},
        {"inner spaces stay", "A B", "MODEL  X", "2.00", ' ', 0x10, "A B", "MODEL  X", "",
         "2.00-14", true, true, false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = baseImage();
        putText(image, 8, 8, c.vendor, c.fill);
        putText(image, 16, 16, c.product, c.fill);
        putText(image, 32, 4, c.revision, c.fill);
        image[36] = c.byte36;

        // Product 0x00D3 selects family B. `shortModel` is unused here, since only the extended
        // record is read.
        auto scanner = linked<CMfpScanner2>(image, 0x00D3);
        SCANNER_ABILITY_EX ability{};
        ASSERT_EQ(scanner->GetScannerAbilityEx(&ability), 1);
        EXPECT_EQ(text(ability.Vendor, 12), c.vendorText);
        EXPECT_EQ(text(ability.Model, 20), c.modelText);
        EXPECT_EQ(text(ability.FirmwareVersion, 8), c.revisionText);
        EXPECT_EQ(scanner->pInquiry[15], 0);
        EXPECT_EQ(scanner->pInquiry[31], 0);
        EXPECT_NE(scanner->pInquiry[35], 0);
    }
}

// --- The flatbed size check

TEST_F(IdentificationTest, FlatbedTooSmallGives154ButFillsTheRecord) {
    // The cases mark the limits. The short record fails for length 2550 and passes for 2551 and
    // for 3000. The extended record also fails when width is 1900 and passes at 1901. A failure
    // returns 0 with code 154 in byErrorCode, yet the fields are still filled in both the caller's
    // record and the device copy.
    struct Case {
        std::uint16_t width, length;
        std::uint8_t shortResult, extendedResult;
    };
    for (const Case& c : {Case{2550, 2550, 0, 0}, Case{2550, 2551, 1, 1}, Case{1900, 3000, 1, 0},
                          Case{1901, 3000, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length));
        Image image = baseImage();
        putWord(image, 81, c.width);
        putWord(image, 83, c.length);

        auto scanner = linked(image);
        SCANNER_ABILITY ability{};
        EXPECT_EQ(scanner->GetScannerAbility(&ability), c.shortResult);
        EXPECT_EQ(scanner->byErrorCode, c.shortResult ? 0 : 154);
        EXPECT_EQ(+ability.FlatbedMaxLength, c.length);

        scanner = linked(image);
        SCANNER_ABILITY_EX abilityEx{};
        EXPECT_EQ(scanner->GetScannerAbilityEx(&abilityEx), c.extendedResult);
        EXPECT_EQ(scanner->byErrorCode, c.extendedResult ? 0 : 154);
        EXPECT_EQ(+abilityEx.FlatbedMaxWidth, c.width);
        EXPECT_EQ(+abilityEx.FlatbedMaxLength, c.length);
        EXPECT_EQ(+abilityEx.OpticalRes, 600);
        EXPECT_EQ(+scanner->AbilityExCopy.FlatbedMaxLength, c.length) << "device copy kept too";
    }
}

// --- Flag bits: one INQUIRY bit at a time, against an image with all of them clear

struct FlagCase {
    // INQUIRY byte that the case sets.
    std::uint8_t offset;
    // Bit number within that byte, 0 to 7.
    std::uint8_t bit;
    std::uint32_t flags, flags2, flags3, flags4;  // bits that change in the extended record
    std::uint32_t caps;                           // dwScanCaps bits of both operations
    // Bits that only GetScannerAbilityEx adds to dwScanCaps.
    std::uint32_t capsExtendedOnly;
};

// Each row sets one bit and lists the bits that change against the baseline. A bit can go either
// way: 39/7 clears 0x1, 0x4 and 0x1000000, which the baseline has set for a present transparency
// unit.
constexpr FlagCase kFlagCases[] = {
    // Byte 39 bit 7 set means no transparency unit: bits that follow its absence go away.
    {39, 7, 0x1 | 0x4, 0x1000000, 0, 0, 0, 0},
    {39, 6, 0x100000, 0, 0, 0, 0, 0},
    {50, 0, 0x4000000, 0, 0, 0, 0, 0},
    {50, 1, 0x2000000, 0, 0, 0, 0, 0},
    {50, 2, 0x1000000, 0, 0, 0, 0, 0},
    {50, 3, 0x40000 | 0x80000 | 0x400000, 0, 0, 0, 0, 0},  // bits of its absence go away
    {50, 4, 0, 0, 0, 0, 0x2, 0},  // its flag 0x2000 is part of AbilityFlags2's start value
    {50, 6, 0x800000, 0x4000000 | 0x8000000 | 0x10000000 | 0x20000000 | 0x40000000, 0, 0, 0, 0},
    {50, 7, 0x10000000, 0x100000 | 0x200000, 0, 0, 0, 0},
    {51, 0, 0, 0, 0, 0, 0x8, 0},
    {51, 2, 0, 0, 0, 0, 0x1, 0},
    {51, 3, 0x8, 0, 0, 0, 0, 0},  // 0x1 is already there for the transparency unit
    {51, 4, 0x20000000, 0, 0, 0, 0, 0},
    {51, 5, 0x100, 0, 0, 0, 0, 0},
    {51, 6, 0x200, 0, 0, 0, 0, 0},
    {51, 7, 0x2, 0, 0, 0, 0, 0},
    {52, 0, 0, 0, 0, 0x4, 0x80, 0},
    {52, 1, 0x4000, 0x80000000, 0, 0, 0x40, 0},
    {52, 2, 0x20, 0, 0, 0, 0, 0},
    {52, 3, 0x2000, 0, 0, 0, 0, 0},
    {52, 4, 0x1000, 0, 0, 0x1, 0, 0},
    {52, 5, 0x80, 0, 0, 0, 0, 0},
    {52, 6, 0x80, 0, 0, 0, 0, 0},
    {52, 7, 0x10, 0, 0, 0, 0, 0},
    {93, 0, 0, 0, 0, 0, 0, 0x1000},
    {93, 3, 0, 0, 0, 0x40, 0, 0},
    {93, 4, 0, 0, 0, 0x10 | 0x20 | 0x80, 0, 0},
    {93, 5, 0, 0, 0, 0, 0x100, 0},
    {93, 6, 0, 0, 0, 0, 0, 0x400},
    {93, 7, 0, 0, 0, 0x8, 0x20, 0},
    {94, 0, 0x8000, 0, 0, 0x8000, 0, 0},
    {94, 4, 0, 0, 0, 0, 0, 0x2000000},
    {94, 6, 0, 0, 0, 0, 0x1000000, 0},
    {95, 2, 0, 0, 0x40000, 0, 0, 0},
    {95, 5, 0, 0, 0x20000, 0, 0, 0},
};

// The baseline image is not all-zero in effect, because cleared capability bytes still produce set
// flags in AbilityFlags and AbilityFlags2. Each case is therefore measured by XOR against this
// baseline rather than against zero.
TEST_F(IdentificationTest, EachInquiryBitSetsItsAbilityAndCapabilityBits) {
    const Image base = baseImage();
    auto baseline = linked(base);
    SCANNER_ABILITY_EX baseRecord{};
    ASSERT_EQ(baseline->GetScannerAbilityEx(&baseRecord), 1);
    const SCANNER_ABILITY_EX baseCopy = baseline->AbilityExCopy;
    EXPECT_EQ(+baseCopy.AbilityFlags,
              0x1u | 0x4 | 0x10000 | 0x40000 | 0x80000 | 0x200000 | 0x400000);
    EXPECT_EQ(+baseCopy.AbilityFlags2, 0x2412BD7u | 0x1000000);
    EXPECT_EQ(+baseCopy.AbilityFlags3, 0u);
    EXPECT_EQ(+baseCopy.AbilityFlags4, 0u);
    EXPECT_EQ(baseline->dwScanCaps, 0u);

    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE("byte " + std::to_string(c.offset) + " bit " + std::to_string(c.bit));
        Image image = base;
        // Sets one bit on a copy of the base image, so the case sees only that bit's effect.
        image[c.offset] |= static_cast<std::uint8_t>(1u << c.bit);

        auto scanner = linked(image);
        SCANNER_ABILITY_EX ability{};
        ASSERT_EQ(scanner->GetScannerAbilityEx(&ability), 1);
        const SCANNER_ABILITY_EX& copy = scanner->AbilityExCopy;
        // XOR isolates the changed bits whether they were set or cleared, and matches the row's
        // expected values exactly.
        EXPECT_EQ(+copy.AbilityFlags ^ +baseCopy.AbilityFlags, c.flags);
        EXPECT_EQ(+copy.AbilityFlags2 ^ +baseCopy.AbilityFlags2, c.flags2);
        EXPECT_EQ(+copy.AbilityFlags3 ^ +baseCopy.AbilityFlags3, c.flags3);
        EXPECT_EQ(+copy.AbilityFlags4 ^ +baseCopy.AbilityFlags4, c.flags4);
        EXPECT_EQ(scanner->dwAbilityFlags, +copy.AbilityFlags);
        // The extended operation sets both capability groups, while the short operation on a fresh
        // object sets only `caps`.
        EXPECT_EQ(scanner->dwScanCaps, c.caps | c.capsExtendedOnly);

        auto shortScanner = linked(image);
        SCANNER_ABILITY shortAbility{};
        ASSERT_EQ(shortScanner->GetScannerAbility(&shortAbility), 1);
        EXPECT_EQ(shortScanner->dwScanCaps, c.caps);
    }
}

TEST_F(IdentificationTest, UnlimitedFeederLengthAndScanMethodBitsSetTheirFlags) {
    Image image = baseImage();
    // An ADF length of 0xFFFF sets AbilityFlags bit 0x400.
    putWord(image, 87, 0xFFFF);
    auto scanner = linked(image);
    SCANNER_ABILITY_EX ability{};
    scanner->GetScannerAbilityEx(&ability);
    EXPECT_EQ(+ability.AbilityFlags & 0x400, 0x400u);

    struct Case {
        std::uint8_t scanMethod;
        bool flag;
    };
    // Among single-bit values of byte 62, 0x04, 0x10, 0x20 and 0x40 set AbilityFlags2 bit 0x8;
    // 0x01, 0x02, 0x08 and 0x80 do not.
    for (const Case& c :
         {Case{0x04, true}, Case{0x10, true}, Case{0x20, true}, Case{0x40, true}, Case{0x01, false},
          Case{0x02, false}, Case{0x08, false}, Case{0x80, false}}) {
        image = baseImage();
        image[62] = c.scanMethod;
        scanner = linked(image);
        scanner->GetScannerAbilityEx(&ability);
        EXPECT_EQ((+ability.AbilityFlags2 & 0x8) != 0, c.flag) << int{c.scanMethod};
    }
}

TEST_F(IdentificationTest, Byte36GivesTheDataWidthBitsAndCapabilityBit11) {
    struct Case {
        std::uint8_t byte36;
        std::uint16_t dataWidthBits;
        bool capsBit11;
    };
    // High nibble 0x1 gives 0xC0; 0x2 and 0x5 give 0xA0; 0x0, 0x3 and 0x7 give 0x80. Among the
    // listed low nibbles, 1 and 9 set caps bit 11, while 2 and 7 do not.
    const Case cases[] = {{0x00, 0x80, false}, {0x10, 0xC0, false}, {0x20, 0xA0, false},
                          {0x50, 0xA0, false}, {0x30, 0x80, false}, {0x70, 0x80, false},
                          {0x01, 0x80, true},  {0x11, 0xC0, true},  {0x02, 0x80, false},
                          {0x09, 0x80, true},  {0x07, 0x80, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.byte36});
        Image image = baseImage();
        image[36] = c.byte36;
        auto scanner = linked(image);
        // Presetting bit 11 shows the extended operation clears it when byte 36 does not call for
        // it, rather than only ever setting it.
        scanner->dwScanCaps = 0x800;  // left by an earlier call
        SCANNER_ABILITY_EX ability{};
        scanner->GetScannerAbilityEx(&ability);
        EXPECT_EQ(+ability.DataWidthBits, c.dataWidthBits);
        EXPECT_EQ((scanner->dwScanCaps & 0x800) != 0, c.capsBit11);

        // Preset again, because the short operation must leave this bit as it found it.
        scanner->dwScanCaps = 0x800;
        SCANNER_ABILITY shortAbility{};
        scanner->GetScannerAbility(&shortAbility);
        EXPECT_EQ(scanner->dwScanCaps & 0x800, 0x800u) << "the short record leaves bit 11";
    }
}

TEST_F(IdentificationTest, ScanCapsAccumulateOverCalls) {
    auto scanner = linked(baseImage());
    // The short operation ORs its bits into dwScanCaps; with the base image it adds none, so the
    // earlier 0x4 stays.
    scanner->dwScanCaps = 0x4;
    SCANNER_ABILITY ability{};
    scanner->GetScannerAbility(&ability);
    EXPECT_EQ(scanner->dwScanCaps, 0x4u);
}

// --- Firmware version texts

class FirmwareVersionTest : public IdentificationTest {
protected:
    // Attaches a device whose four version texts are given, fills the caller's record with 0xCC,
    // and reads through the fixture's scanner. That scanner is never linked, and the read still
    // sends its block.
    std::uint8_t read(const std::array<std::string, 4>& texts, FIRMWARE_VERSION& version) {
        device = attach(0x0336);
        device->withState([&](mfp::sim::DeviceState& state) {
            for (std::size_t i = 0; i < 4; ++i) {
                state.versionTexts[i] = texts[i];
            }
        });
        std::memset(&version, 0xCC, sizeof version);
        return scanner.GetFirmwareVersion(&version);
    }

    // Reads up to the first NUL from `offset`. This relies on a zero byte somewhere before the end
    // of the record.
    static std::string at(const FIRMWARE_VERSION& version, std::size_t offset) {
        return reinterpret_cast<const char*>(version.bytes + offset);
    }

    // Built with the fixture, before `read` attaches any device.
    CMfpScanner scanner;
};

// One text "A1" must land at 32, and every other byte, including 0 to 31, must be zero, so the
// operation clears the whole record.
TEST_F(FirmwareVersionTest, OneShortTextLandsAtOffset32AndEverythingElseIsZero) {
    FIRMWARE_VERSION version;
    ASSERT_EQ(read({"A1", "", "", ""}, version), 1);
    FIRMWARE_VERSION expected{};
    expected.bytes[32] = 'A';
    expected.bytes[33] = '1';
    EXPECT_EQ(std::memcmp(&version, &expected, sizeof version), 0);

    const auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    // A single READ(10) with 0x52 in byte 2 and transfer length 0x0100 (256) in bytes 7 and 8.
    const std::array<std::uint8_t, 10> block{0x28, 0, 0x52, 0, 0x0A, 0x0D, 0, 0x01, 0x00, 0};
    EXPECT_EQ(exchanges[0].block.bytes, block);
    EXPECT_EQ(scanner.dwErrorCode, 0u);
}

// The four texts take 32-byte slots at 32, 64, 96 and 128, and everything from 160 to the end
// stays zero.
TEST_F(FirmwareVersionTest, FourTextsLandAt32To128InTheirOrder) {
    FIRMWARE_VERSION version;
    ASSERT_EQ(read({"1.50", "FAX 1.02", "ENG 2.10", "BOOT 1.00"}, version), 1);
    EXPECT_EQ(at(version, 32), "1.50");
    EXPECT_EQ(at(version, 64), "FAX 1.02");
    EXPECT_EQ(at(version, 96), "ENG 2.10");
    EXPECT_EQ(at(version, 128), "BOOT 1.00");
    for (std::size_t offset = 160; offset < sizeof version; ++offset) {
        ASSERT_EQ(version.bytes[offset], 0) << offset;
    }
}

TEST_F(FirmwareVersionTest, TextOfMoreThan31CharactersRunsIntoTheNextSlot) {
    const std::string third = "ENGINE-CONTROLLER-FIRMWARE-VERSION-3.001";  // 40 characters
    const std::string fourth = "BOOT-LOADER-VERSION-2.0";                  // 23 characters
    FIRMWARE_VERSION version;
    ASSERT_EQ(read({"1.50", "FAX", third, fourth}, version), 1);
    // The third text, copied after the fourth, covers the fourth's first 9 bytes.
    EXPECT_EQ(at(version, 96), third);
    EXPECT_EQ(at(version, 128), third.substr(32));
    EXPECT_EQ(at(version, 137), fourth.substr(9));
    EXPECT_EQ(at(version, 32), "1.50");
}

TEST_F(FirmwareVersionTest, FieldWithoutNulIsCopiedNoFurtherThanItsSixtyFourBytes) {
    device = attach(0x0336);
    // The reply builds fields 64 bytes apart: the first is 64 'Z' with no terminator, and "SECOND"
    // starts the second.
    device->onRead(0x52, [](const mfp::sim::CommandBlock&) {
        std::vector<std::uint8_t> reply(256, 0);
        std::fill(reply.begin(), reply.begin() + 64, 'Z');
        std::memcpy(reply.data() + 64, "SECOND", 6);
        return mfp::sim::Reply::good(std::move(reply));
    });
    FIRMWARE_VERSION version;
    std::memset(&version, 0xCC, sizeof version);
    ASSERT_EQ(scanner.GetFirmwareVersion(&version), 1);
    // The first field's 64 bytes cover 32 to 95, which includes the second text's slot, and byte
    // 96 stays zero. The copy stops at the field's end even without a NUL.
    for (std::size_t offset = 32; offset < 96; ++offset) {
        ASSERT_EQ(version.bytes[offset], 'Z') << offset;
    }
    EXPECT_EQ(version.bytes[96], 0) << "nothing beyond the field's 64 bytes";
}

TEST_F(FirmwareVersionTest, FailedReadLeavesAZeroRecord) {
    device = attach(0x0336);
    // A check condition on the 0x52 read makes the operation return 0, zero the whole record over
    // the 0xCC filling and set dwErrorCode 117.
    device->armFault(fault("check,op=0x28,type=0x52,key=5,asc=0x24"));
    FIRMWARE_VERSION version;
    std::memset(&version, 0xCC, sizeof version);
    EXPECT_EQ(scanner.GetFirmwareVersion(&version), 0);
    const FIRMWARE_VERSION zero{};
    EXPECT_EQ(std::memcmp(&version, &zero, sizeof version), 0);
    EXPECT_EQ(scanner.dwErrorCode, 117u);
}

// --- Status queries of the device object

TEST_F(IdentificationTest, StatusReportsTheLastResultOnceThenNothingRecorded) {
    struct Case {
        std::uint8_t byErrorCode;
        std::uint32_t dwErrorCode;
        std::uint8_t status;
        std::uint32_t statusEx;
    };
    // Per these cases, status is byErrorCode, except 0 with 2001, which gives 123. statusEx is
    // dwErrorCode when that is nonzero and byErrorCode otherwise: 154/0 gives 154, 116/2005 gives
    // 2005.
    const Case cases[] = {
        {0, 0, 0, 0},           {162, 162, 162, 162},       {154, 0, 154, 154},
        {0, 2001, 123, 2001},   {0xFF, 0xFFFF, 255, 65535}, {0, 0xFFFF, 0, 65535},
        {116, 2005, 116, 2005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byErrorCode) + "/" + std::to_string(c.dwErrorCode));
        CMfpScanner scanner;
        // The three outputs start at 9 to show each query writes them as zero.
        std::uint8_t s1 = 9, s2 = 9, s3 = 9, status = 0;
        scanner.byErrorCode = c.byErrorCode;
        scanner.dwErrorCode = c.dwErrorCode;
        EXPECT_EQ(scanner.GetScannerStatus(&s1, &s2, &s3, &status), 1);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(s1 + s2 + s3, 0);
        // A second query reports 255 or 65535, the values for nothing recorded, so each result is
        // reported once.
        EXPECT_EQ(scanner.GetScannerStatus(&s1, &s2, &s3, &status), 1);
        EXPECT_EQ(status, 255);

        std::uint32_t statusEx = 0;
        scanner.byErrorCode = c.byErrorCode;
        scanner.dwErrorCode = c.dwErrorCode;
        EXPECT_EQ(scanner.GetScannerStatusEx(&s1, &s2, &s3, &statusEx), 1);
        EXPECT_EQ(statusEx, c.statusEx);
        EXPECT_EQ(scanner.GetScannerStatusEx(&s1, &s2, &s3, &statusEx), 1);
        EXPECT_EQ(statusEx, 65535u);
    }
}

TEST_F(IdentificationTest, StatusAfterLinkingIsZeroAndAfterNotReadyIs162) {
    auto scanner = linked(baseImage());
    std::uint8_t s1, s2, s3, status = 0xAA;
    scanner->GetScannerStatus(&s1, &s2, &s3, &status);
    EXPECT_EQ(status, 0);

    // Op 0x00 is the all-zero TEST UNIT READY block. The failure sets 162 on an already linked
    // object, and the extended status reports that code as well.
    device->armFault(fault("check,op=0x00,key=2,asc=0x04"));
    EXPECT_EQ(scanner->InitializeScanner(), 0);
    EXPECT_EQ(scanner->byErrorCode, 162);
    std::uint32_t statusEx = 0;
    scanner->GetScannerStatusEx(&s1, &s2, &s3, &statusEx);
    EXPECT_EQ(statusEx, 162u) << "the copied result code, not the extended 2001";
}

}  // namespace
}  // namespace lumascan
