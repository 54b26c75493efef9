// The operator-panel operations against the simulated device: panel parameters and LCD text,
// the accessory and feeder answers, lamp, power and paper feed, the fixed button answers, and
// the second family's panel information, LCD lines, button id and panel key sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/device/mfp_scanner.h"
#include "driver/device/mfp_scanner2.h"
#include "driver/exports/frame.h"
#include "driver/records/identification_records.h"
#include "driver/records/panel_records.h"
#include "driver/records/scan_records.h"
#include "tests/driver/exchange_fixture.h"

namespace lumascan::testing {
namespace {

// Expected before every flash-area read in these tests. The panel reads first ask for the region
// sizes, then read an area whose length is their sum: 16 + 84 gives flashAreaRead(100), and 8 + 6
// gives flashAreaRead(14).
constexpr Block kFlashInfoRead = {0x28, 0, 0x6A, 0, 0x0A, 0x0D, 0, 0, 40, 0};
// LampOn sends this after the lamp command; the lamp-only commands below send nothing after it.
constexpr Block kTestUnitReady = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Packs the length into bytes 6 to 8, most significant first, keeping its low 24 bits. Examples:
// 100 becomes 0, 0, 100, and 0x012345 becomes 0x01, 0x23, 0x45.
Block flashAreaRead(std::uint32_t length) {
    return {0x28,
            0,
            0x6B,
            2,
            0x0A,
            0x0D,
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            0};
}

// Only the low byte of the length goes into byte 8. Example: an 80-character text plus its 4
// header bytes gives 84.
Block panelWrite(std::uint32_t length) {
    return {0x2A, 0, 0x86, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length), 0};
}

// LampOn and LampOff both send this same block and differ only in the data byte that follows it, 1
// or 0.
Block lampSend() {
    return {0x2A, 0, 0xA0, 0, 0, 0, 0, 0, 1, 0};
}

// ---- Family A

class PanelTest : public ExchangeFixture {
protected:
    void SetUp() override {
        ExchangeFixture::SetUp();
        // Each test starts with a family A device attached, so `scanner` talks to the simulated
        // device from its first call.
        attachDevice(0x0336);
    }

    // A panel area of `parameterBytes` + `textBytes`: the sizes the device reports for flash
    // regions 1 and 2.
    void reportPanelArea(std::uint32_t parameterBytes, std::uint32_t textBytes) {
        withState([&](mfp::sim::DeviceState& state) {
            state.flash.reportedSizes[0] = parameterBytes;
            state.flash.reportedSizes[1] = textBytes;
        });
    }

    // Links as the tool does, so that the ability bits are known.
    void link() {
        // Initialisation has to come before GetScannerAbilityEx. The accessory, feeder and
        // scan-parameter tests depend on the ability bits that this pair leaves behind.
        ASSERT_EQ(scanner.InitializeScanner(), 1);
        SCANNER_ABILITY_EX ability{};
        ASSERT_EQ(scanner.GetScannerAbilityEx(&ability), 1);
    }

    // The object lives as long as the fixture, so state such as gDeviceExtension carries over
    // between calls within one test.
    CMfpScanner scanner;
};

TEST_F(PanelTest, LcdTextOfEightyCharactersIsSentWithTheParametersBeforeIt) {
    const std::string text(80, 'x');
    ASSERT_EQ(scanner.SetLCD_String(text.data(), 80), 1);
    // The text is not split up: one write carries 4 header bytes plus 80 characters.
    ASSERT_EQ(blocks(), (std::vector<Block>{panelWrite(84)}));
    // A parameter index i lands in byte 2 - i. The leading 0x00 therefore sets parameter 2 to 0,
    // the two 0xFF leave parameters 1 and 0 as they are, and 80 is the text length.
    Bytes expected = {0x00, 0xFF, 0xFF, 80};
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(sent()[0], expected);
}

TEST_F(PanelTest, LcdTextOfEightyOneCharactersIsRefusedWithoutTraffic) {
    const std::string text(81, 'x');
    // 80 characters is the most accepted. At 81 the call fails with code 151 before any block goes
    // to the device.
    EXPECT_EQ(scanner.SetLCD_String(text.data(), 81), 0);
    EXPECT_TRUE(blocks().empty());
    EXPECT_EQ(scanner.byErrorCode, 151);
}

TEST_F(PanelTest, ControlPanelParameterGoesIntoItsByteAndTheOthersStayAsTheyAre) {
    struct Case {
        std::uint8_t index;
        Bytes data;
    };
    // Parameter index i goes into byte 2 - i, and 0xFF marks the bytes left unchanged: index 0
    // fills byte 2, and index 2 fills byte 0. Index 3 matches no byte, yet it still answers 1 and
    // writes three 0xFF bytes.
    for (const Case& c : {Case{0, {0xFF, 0xFF, 7}}, Case{1, {0xFF, 7, 0xFF}},
                          Case{2, {7, 0xFF, 0xFF}}, Case{3, {0xFF, 0xFF, 0xFF}}}) {
        SCOPED_TRACE(int(c.index));
        mark();
        ASSERT_EQ(scanner.SetControlPanelParm(c.index, 7), 1);
        EXPECT_EQ(blocks(), (std::vector<Block>{panelWrite(3)}));
        EXPECT_EQ(sent(), (std::vector<Bytes>{c.data}));
    }
}

TEST_F(PanelTest, ControlPanelParametersAreReadBackFromTheFlashArea) {
    // 16 + 84 makes the area read 100 bytes long.
    reportPanelArea(16, 84);
    ASSERT_EQ(scanner.SetControlPanelParm(0, 0x21), 1);
    ASSERT_EQ(scanner.SetControlPanelParm(1, 0x42), 1);
    ASSERT_EQ(scanner.SetControlPanelParm(2, 0x63), 1);
    // Writing index 1 again replaces 0x42 with 0x44 and leaves the other two values alone, because
    // every 0xFF byte in the write is kept by the device.
    ASSERT_EQ(scanner.SetControlPanelParm(1, 0x44), 1);
    for (const auto& [index, value] :
         std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0, 0x21}, {1, 0x44}, {2, 0x63}}) {
        mark();
        std::uint8_t read = 0;
        ASSERT_EQ(scanner.GetControlPanelParm(index, &read), 1);
        EXPECT_EQ(read, value) << int(index);
        // Nothing is cached: every read asks for the region sizes again and reads the whole
        // 100-byte area again.
        EXPECT_EQ(blocks(), (std::vector<Block>{kFlashInfoRead, flashAreaRead(100)}));
    }
    // A text write sets parameter 2 to 0 and keeps the other two.
    ASSERT_EQ(scanner.SetLCD_String("Hi", 2), 1);
    // 0xAA is preset so that a read which writes nothing would not pass as 0.
    std::uint8_t read = 0xAA;
    ASSERT_EQ(scanner.GetControlPanelParm(2, &read), 1);
    EXPECT_EQ(read, 0);
    ASSERT_EQ(scanner.GetControlPanelParm(0, &read), 1);
    EXPECT_EQ(read, 0x21);
}

TEST_F(PanelTest, ControlPanelParameterBeyondTheThreeAnswersOneAndWritesNothing) {
    reportPanelArea(16, 84);
    std::uint8_t read = 0xAA;
    // Index 3 still answers 1 but writes nothing to the caller's byte.
    EXPECT_EQ(scanner.GetControlPanelParm(3, &read), 1);
    EXPECT_EQ(read, 0xAA);
}

TEST_F(PanelTest, ControlPanelParameterSendsTheStoredMatrixOfTheImageModeFirst) {
    reportPanelArea(16, 84);
    // Nine 16-bit entries, each sent most significant byte first, make 18 bytes.
    const Block colorMatrixSend = {0x2A, 0, 0x83, 0, 0, 0, 0, 0, 18, 0};
    // 1.0 is 0x0400; 0.299, 0.587 and 0.114 are 0x0132, 0x0259 and 0x0074.
    const Bytes identity = {4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    // 1024 stands for 1.0, so 0.299 × 1024 ≈ 306 = 0x0132. Every row repeats the same three
    // weights, so each output channel gets the same grey. In the identity matrix, 0x0400 sits only
    // on the diagonal, at entries 0, 4 and 8.
    const Bytes luminance = {0x01, 0x32, 0x02, 0x59, 0x00, 0x74, 0x01, 0x32, 0x02,
                             0x59, 0x00, 0x74, 0x01, 0x32, 0x02, 0x59, 0x00, 0x74};
    struct Case {
        std::uint16_t imageMode;
        std::uint8_t matrixSet;
        std::vector<Bytes> matrices;
    };
    for (const Case& c : {Case{2, 0, {luminance}}, Case{4, 0, {identity}}, Case{3, 0, {}},
                          Case{0, 0, {}}, Case{4, 1, {}}}) {
        SCOPED_TRACE(c.imageMode);
        scanner.gDeviceExtension.wImageMode = c.imageMode;
        // The flag is reset in each case, because a case that sends a matrix leaves it at 1 for
        // the next one.
        scanner.gDeviceExtension.blColorMatrixSet = c.matrixSet;
        mark();
        std::uint8_t read = 0;
        ASSERT_EQ(scanner.GetControlPanelParm(0, &read), 1);
        std::vector<Block> expected;
        if (!c.matrices.empty()) {
            expected.push_back(colorMatrixSend);
        }
        expected.push_back(kFlashInfoRead);
        expected.push_back(flashAreaRead(100));
        EXPECT_EQ(blocks(), expected);
        EXPECT_EQ(sent(), c.matrices);
        // Example: mode 2 with flag 0 sends a matrix, so the flag becomes 1. Mode 3 with flag 0
        // sends none, so it stays 0. Mode 4 with flag 1 keeps 1.
        EXPECT_EQ(scanner.gDeviceExtension.blColorMatrixSet,
                  c.matrixSet != 0 || !c.matrices.empty() ? 1 : 0);
    }
}

TEST_F(PanelTest, ScanParametersDecideWhetherTheStoredMatrixGoesFirst) {
    reportPanelArea(16, 84);
    link();
    auto matrixSends = [this] {
        std::size_t count = 0;
        for (const Block& block : blocks()) {
            // Counts the blocks that carry the same leading bytes as the colour-matrix send in the
            // previous test.
            count += block[0] == 0x2A && block[2] == 0x83 ? 1 : 0;
        }
        return count;
    };
    SCAN_PARAMETER gray{};
    gray.Width = gray.Length = 300;
    gray.PixelsPerLine = gray.LinesPerImage = 150;
    // Image type 2 with 8 bits per pixel is the grey case, so the first panel read below puts one
    // stored matrix in front.
    gray.ImageType = 2;
    gray.BitsPerPixel = 8;
    gray.XRes = gray.YRes = 150;
    ASSERT_EQ(scanner.SetScanParameter(&gray), 1);
    std::uint8_t value = 0;
    mark();
    ASSERT_EQ(scanner.GetControlPanelParm(0, &value), 1);
    EXPECT_EQ(matrixSends(), 1u) << "grey scan parameters, no matrix set since";

    COLOR_MATRIX matrix = IdentityColorMatrix();
    // SetColorMatrix marks the matrix as set, so the next panel read sends no stored matrix.
    ASSERT_EQ(scanner.SetColorMatrix(&matrix), 1);
    mark();
    ASSERT_EQ(scanner.GetControlPanelParm(0, &value), 1);
    EXPECT_EQ(matrixSends(), 0u) << "the caller's matrix stands";

    // Sending the same grey parameters again clears that mark, so the stored matrix goes first
    // once more.
    ASSERT_EQ(scanner.SetScanParameter(&gray), 1);
    mark();
    ASSERT_EQ(scanner.GetControlPanelParm(0, &value), 1);
    EXPECT_EQ(matrixSends(), 1u) << "new scan parameters clear the caller's matrix";
}

TEST_F(PanelTest, ControlPanelParameterFailsWhenTheStoredMatrixIsRefused) {
    scanner.gDeviceExtension.wImageMode = 4;
    // The injected refusal hits only the colour-matrix write; no panel-area sizes are needed
    // because the call stops before the flash read.
    arm("check,op=0x2a,type=0x83,key=5,asc=0x24,ascq=0");
    std::uint8_t read = 0xAA;
    EXPECT_EQ(scanner.GetControlPanelParm(0, &read), 0);
    EXPECT_EQ(read, 0xAA);
    ASSERT_EQ(blocks().size(), 2u) << "nothing after the refused matrix and its sense";
    // The second block is the sense request that follows the refusal; no flash-information read
    // comes after it.
    EXPECT_EQ(blocks()[1][0], 0x03);
}

TEST_F(PanelTest, ControlPanelParameterTooShortAnAreaAnswersNothing) {
    // The area is 1 + 1 = 2 bytes. Index i reads byte 2 - i, so indexes 1 and 2 fit, while index 0
    // needs a third byte.
    reportPanelArea(1, 1);
    std::uint8_t read = 0xAA;
    EXPECT_EQ(scanner.GetControlPanelParm(1, &read), 1) << "byte 1 is in the area";
    EXPECT_EQ(scanner.GetControlPanelParm(2, &read), 1) << "byte 0 is in the area";
    // Reset, because the two calls above wrote their bytes into `read`.
    read = 0xAA;
    EXPECT_EQ(scanner.GetControlPanelParm(0, &read), 0) << "byte 2 is beyond the area";
    EXPECT_EQ(read, 0xAA);
}

TEST_F(PanelTest, LcdTextIsReadBackFromTheFlashAreaWithoutATerminatingZero) {
    // The area read is 8 + 6 = 14 bytes long.
    reportPanelArea(8, 6);
    ASSERT_EQ(scanner.SetLCD_String("Hello!", 6), 1);
    mark();
    char text[16];
    std::memset(text, '#', sizeof text);
    // `length` goes in as the caller's buffer size. Here 6 comes back as the length of the text.
    std::uint8_t length = 6;
    ASSERT_EQ(scanner.GetLCD_String(text, &length), 1);
    // Only the six characters are copied. The seventh byte keeps its '#', so the caller has to use
    // `length`, not a terminating zero.
    EXPECT_EQ(std::string(text, 7), "Hello!#");
    EXPECT_EQ(length, 6);
    EXPECT_EQ(blocks(), (std::vector<Block>{kFlashInfoRead, flashAreaRead(14)}));
}

TEST_F(PanelTest, LcdTextLargerThanTheCallersBufferIsRefusedAfterTheInformationRead) {
    reportPanelArea(8, 84);
    ASSERT_EQ(scanner.SetLCD_String("Hello", 5), 1);
    mark();
    char text[16];
    std::memset(text, '#', sizeof text);
    // The size is checked against the reported text region of 84 bytes, not against the 5
    // characters written, so a buffer of 83 is refused.
    std::uint8_t length = 83;
    EXPECT_EQ(scanner.GetLCD_String(text, &length), 0);
    EXPECT_EQ(length, 83);
    EXPECT_EQ(std::string(text, 5), std::string("\0\0\0\0#", 5)) << "the first 4 bytes are cleared";
    EXPECT_EQ(blocks(), (std::vector<Block>{kFlashInfoRead}));
    EXPECT_EQ(scanner.byErrorCode, 0) << "no code of its own";
}

TEST_F(PanelTest, LcdTextOfAnAreaBeyondThirtyTwoBitsCannotBeHad) {
    // 0xFFFFFFF0 + 0x20 would be 0x1_0000_0010, which wraps to 0x10 in 32 bits. The call stops
    // after the sizes are read, so no area read is made.
    reportPanelArea(0xFFFFFFF0u, 0x20);
    char text[64] = {};
    std::uint8_t length = 64;
    EXPECT_EQ(scanner.GetLCD_String(text, &length), 0);
    EXPECT_EQ(scanner.byErrorCode, 127);
    EXPECT_EQ(scanner.dwErrorCode, 2006u);
    EXPECT_EQ(blocks(), (std::vector<Block>{kFlashInfoRead}));
}

// Found by fuzzing the device's answers: flash sizes adding up to 3 GB made the panel
// parameter read ask for a block of 3 GB.
TEST_F(PanelTest, PanelParameterOfAnAreaOfGigabytesCannotBeHad) {
    // 0xB0000000 + 0x20 = 0xB0000020 fits in 32 bits, so this refusal comes from the size itself,
    // not from a wrap. It yields the same 127 and 2006 as the wrapping case.
    reportPanelArea(0xB0000000u, 0x20);
    std::uint8_t value = 0xAA;
    EXPECT_EQ(scanner.GetControlPanelParm(0, &value), 0);
    EXPECT_EQ(value, 0xAA);
    EXPECT_EQ(scanner.byErrorCode, 127);
    EXPECT_EQ(scanner.dwErrorCode, 2006u);
}

TEST_F(PanelTest, LcdInformationComesInHostOrder) {
    withState([](mfp::sim::DeviceState& state) {
        state.panel.lcdInformation = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    });
    LCD_INFO info{};
    ASSERT_EQ(scanner.ReadLcdInformation(&info), 1);
    EXPECT_EQ(info.byInfo0, 0x11);
    EXPECT_EQ(info.byInfo1, 0x22);
    // The device's bytes 0x33 and 0x44 arrive most significant first. The unary plus hands
    // EXPECT_EQ a copy of the field instead of a reference to it.
    EXPECT_EQ(+info.wInfo2, 0x3344);
    EXPECT_EQ(+info.wInfo4, 0x5566);
    EXPECT_EQ(info.byInfo6, 0x77);
    EXPECT_EQ(info.byInfo7, 0x88);
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x28, 0, 0xC1, 1, 0x0A, 0x0D, 0, 0, 32, 0}}));
}

TEST_F(PanelTest, LampOnSendsTheLampThenTestUnitReady) {
    ASSERT_EQ(scanner.LampOn(), 1);
    EXPECT_EQ(blocks(), (std::vector<Block>{lampSend(), kTestUnitReady}));
    // The only data is the lamp byte 1; test unit ready carries none.
    EXPECT_EQ(sent(), (std::vector<Bytes>{{1}}));
}

TEST_F(PanelTest, LampOnStopsWhenTheLampIsRefused) {
    arm("check,op=0x2a,type=0xa0,key=2,asc=0,ascq=0");
    EXPECT_EQ(scanner.LampOn(), 0);
    // Once the lamp is refused no test unit ready follows, so LampOn does not go on past a failed
    // command.
    ASSERT_EQ(blocks().size(), 2u) << "the lamp command and its REQUEST SENSE";
    EXPECT_EQ(blocks()[0], lampSend());
    EXPECT_EQ(blocks()[1][0], 0x03);
    EXPECT_EQ(scanner.dwErrorCode, 162u) << "not ready";
}

TEST_F(PanelTest, LampOffPowerSaveAndPaperFeedAreOneCommandEach) {
    ASSERT_EQ(scanner.LampOff(), 1);
    ASSERT_EQ(scanner.SetPowerSaveTime(0x1234), 1);
    ASSERT_EQ(scanner.DoPaperFeed(), 1);
    EXPECT_EQ(blocks(), (std::vector<Block>{lampSend(),
                                            {0x2A, 0, 0xA2, 0, 0, 0, 0, 0, 2, 0},
                                            {0x31, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}}));
    // The power-save time goes most significant byte first, so 0x1234 becomes 0x12, 0x34. Paper
    // feed sends no data, which is why there are only two entries.
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0}, {0x12, 0x34}}));
    withState([](mfp::sim::DeviceState& state) {
        EXPECT_EQ(state.panel.powerSaveTime, 0x1234);
        EXPECT_EQ(state.panel.paperFeeds, 1u);
    });
}

TEST_F(PanelTest, TransparencyLightFollowsTheModeWhenTheUnitIsPresent) {
    withState([](mfp::sim::DeviceState& state) { state.scanner.transparencyUnit = true; });
    link();
    const Block accessories = {0x28, 0, 0x64, 0, 0x0A, 0x0D, 0, 0, 8, 0};
    struct Case {
        std::uint8_t mode;
        std::uint8_t result;
        std::vector<Bytes> lamp;
    };
    // Mode 0 sends lamp byte 4 and mode 2 sends 3. Mode 1 answers 0 and sends no lamp byte.
    for (const Case& c : {Case{0, 1, {{4}}}, Case{2, 1, {{3}}}, Case{1, 0, {}}}) {
        SCOPED_TRACE(int(c.mode));
        mark();
        EXPECT_EQ(scanner.FlatbedTransLightSwitch(c.mode), c.result);
        // The accessories are asked for on every call, not only once after linking.
        EXPECT_EQ(blocks().front(), accessories);
        EXPECT_EQ(sent(), c.lamp);
    }
}

TEST_F(PanelTest, TransparencyLightIsRefusedWithoutTheUnit) {
    withState([](mfp::sim::DeviceState& state) { state.scanner.transparencyUnit = false; });
    link();
    mark();
    // Without the unit the call answers 0 and sends no lamp byte.
    EXPECT_EQ(scanner.FlatbedTransLightSwitch(2), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(PanelTest, AccessoriesAreOnlyAskedForWhenTheDeviceAnnouncesThem) {
    std::uint8_t buffer[4] = {9, 9, 9, 9};
    // Before link() no ability bits exist. The call still answers 1 and clears the buffer without
    // any traffic.
    EXPECT_EQ(scanner.DetectOtherAccessories(buffer, 4), 1) << "no ability bits known yet";
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(blocks().empty());

    withState([](mfp::sim::DeviceState& state) {
        state.scanner.feederPresent = true;
        state.scanner.transparencyUnit = true;
    });
    link();
    std::memset(buffer, 9, sizeof buffer);
    EXPECT_EQ(scanner.DetectOtherAccessories(buffer, 4), 1);
    // With the feeder and the transparency unit announced, the first two bytes are set and the
    // rest stay 0.
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 1, 0, 0}));
}

TEST_F(PanelTest, AccessoriesInABufferOfOneByteStayInsideIt) {
    withState([](mfp::sim::DeviceState& state) { state.scanner.transparencyUnit = true; });
    link();
    std::uint8_t buffer[2] = {9, 9};
    // With only the transparency unit, the one allowed byte is 1 and buffer[1] keeps its 9, so the
    // length given is kept to.
    EXPECT_EQ(scanner.DetectOtherAccessories(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 9);
}

TEST_F(PanelTest, FeederStatusWithoutAFeederIsZeroWithoutAskingTheFeeder) {
    withState([](mfp::sim::DeviceState& state) { state.scanner.feederPresent = false; });
    link();
    mark();
    std::uint8_t status = 0xAA;
    EXPECT_EQ(scanner.GetADFStatus(&status), 1);
    EXPECT_EQ(status, 0);
    // Only the accessories query is sent; with no feeder reported, the feeder check never goes
    // out.
    EXPECT_EQ(blocks(), (std::vector<Block>{{0x28, 0, 0x64, 0, 0x0A, 0x0D, 0, 0, 8, 0}}));
}

TEST_F(PanelTest, FeederStatusIsTheDevicesByte) {
    link();
    for (const unsigned pages : {3u, 0u}) {
        SCOPED_TRACE(pages);
        // The feeder is switched on after link(). This works because each call asks for the
        // accessories again, as the two blocks below show.
        withState([pages](mfp::sim::DeviceState& state) {
            state.scanner.feederPresent = true;
            state.scanner.feederPages = pages;
        });
        mark();
        std::uint8_t status = 0xAA;
        EXPECT_EQ(scanner.GetADFStatus(&status), 1);
        EXPECT_EQ(status, pages > 0 ? 1 : 0)
            << "the simulated feeder answers 1 while it holds sheets";
        ASSERT_EQ(blocks().size(), 2u);
        // The second block is the feeder check; the first is the accessories query.
        EXPECT_EQ(blocks()[1], (Block{0x08, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}));
    }
}

TEST_F(PanelTest, ButtonAnswersAreFixedAndSendNothing) {
    std::uint16_t value = 0;
    EXPECT_EQ(scanner.CheckPushButton(&value), 1);
    // These are fixed answers, none of them read from the device, as the empty block list below
    // confirms.
    EXPECT_EQ(value, 131);
    EXPECT_EQ(scanner.ReadPushButton(0), 1);
    EXPECT_EQ(scanner.ResetPushButton(), 1);
    EXPECT_EQ(scanner.ResetScanner(0), 1);
    EXPECT_TRUE(blocks().empty());
}

TEST_F(PanelTest, InitialButtonGivesTheInquiryButtonByte) {
    // Initialisation has to run first so that the inquiry data exists. The expected byte is then
    // read from the simulator instead of being written into the test.
    ASSERT_EQ(scanner.InitializeScanner(), 1);
    const std::uint8_t byte92 =
        withState([](mfp::sim::DeviceState& state) { return state.inquiry[92]; });
    BUTTON_INFO info{};
    EXPECT_EQ(scanner.InitialButton(&info), 1);
    EXPECT_EQ(+info.dwButtonKind, 3u);
    EXPECT_EQ(+info.wButtonByte, byte92);
}

// ---- Family B

class SecondFamilyPanelTest : public ExchangeFixture {
protected:
    void SetUp() override {
        ExchangeFixture::SetUp();
        // Each test starts with a family B device attached.
        attachDevice(0x00D4);
    }

    // A copy of the panel keys the simulator has received so far, in the order they came.
    std::vector<std::uint16_t> keys() {
        return withState([](mfp::sim::DeviceState& state) { return state.panel.keys; });
    }

    CMfpScanner2 scanner;
};

// Read once per object before the first button id or LCD text, and kept in awPanelInfo with
// blPanelInfoRead set.
constexpr Block kPanelInfoRead = {0x28, 0, 0x6D, 0, 0x0A, 0x0D, 0, 0, 40, 0};

TEST_F(SecondFamilyPanelTest, ButtonIdTwiceReadsThePanelInformationOnce) {
    ASSERT_EQ(scanner.SendButtonID(0x1234), 1);
    ASSERT_EQ(scanner.SendButtonID(0x0102), 1);
    const Block buttonId = {0x2A, 0, 0x6E, 3, 0, 0, 0, 0, 2, 0};
    EXPECT_EQ(blocks(), (std::vector<Block>{kPanelInfoRead, buttonId, buttonId}));
    // Each id goes most significant byte first: 0x1234 becomes 0x12, 0x34.
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x12, 0x34}, {0x01, 0x02}}));
    withState([](mfp::sim::DeviceState& state) {
        EXPECT_EQ(state.panel.buttonIds, (std::vector<std::uint16_t>{0x1234, 0x0102}));
        EXPECT_EQ(state.panel.panelInformationReads, 1u);
    });
}

TEST_F(SecondFamilyPanelTest, PanelInformationValuesAreKeptInHostOrder) {
    ASSERT_EQ(scanner.SendButtonID(1), 1);
    // Device bytes 4 and 5, sent most significant first (the later test writes 0 and 34 there),
    // become awPanelInfo[2] = 34 in host order.
    EXPECT_EQ(scanner.awPanelInfo[2], 34) << "value 1, the LCD text length";
    EXPECT_TRUE(scanner.blPanelInfoRead);
}

TEST_F(SecondFamilyPanelTest, FailedPanelInformationIsReadAgainNextTime) {
    arm("check,type=0x6d,key=5,asc=0x24,ascq=0");
    EXPECT_EQ(scanner.SendButtonID(1), 0);
    // The flag stays false after a failed read, so the cached values are not used and the next
    // call reads again.
    EXPECT_FALSE(scanner.blPanelInfoRead);
    mark();
    ASSERT_EQ(scanner.SendButtonID(1), 1);
    EXPECT_EQ(blocks().front(), kPanelInfoRead);
}

TEST_F(SecondFamilyPanelTest, NewDeviceObjectReadsItsOwnPanelInformation) {
    ASSERT_EQ(scanner.SendButtonID(1), 1);
    // The cache belongs to the object: a second CMfpScanner2 reads the panel information again
    // even though the first one already has it.
    CMfpScanner2 next;
    mark();
    char text[64] = {};
    ASSERT_EQ(next.GetLCDText(text), 1);
    EXPECT_EQ(blocks().front(), kPanelInfoRead);
    EXPECT_STREQ(text, "Ready");
}

TEST_F(SecondFamilyPanelTest, LcdTextHoldsTheTwoLines) {
    withState([](mfp::sim::DeviceState& state) { state.panel.lcdLines = {"Scanning", "Page 2"}; });
    char text[64];
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(scanner.GetLCDText(text), 1);
    EXPECT_STREQ(text, "Scanning");
    // Each line sits in a 17-byte slot ending in a zero: "Scanning" fills 8 + 1 bytes of slot one,
    // and line two starts at offset 17.
    EXPECT_STREQ(text + 17, "Page 2");
    EXPECT_EQ(text[34], '#') << "value 1 bytes, no more";
    EXPECT_EQ(blocks(),
              (std::vector<Block>{kPanelInfoRead, {0x28, 0, 0x6E, 1, 0x0A, 0x0D, 0, 0, 34, 0}}));
}

// The text's length is the device's word and the caller gives no capacity: a panel that names
// more than the 34 bytes of the two lines is refused before the text is asked for, and nothing
// lands beyond the record (a guard zone behind it stays as it was).
TEST_F(SecondFamilyPanelTest, LcdTextLongerThanTheRecordIsRefusedBeforeItIsRead) {
    for (const std::uint16_t length : {35, 100, 65535}) {
        SCOPED_TRACE(length);
        // A fresh object per case, because the cached panel information of an earlier object would
        // hide the new length.
        CMfpScanner2 fresh;
        withState([&](mfp::sim::DeviceState& state) {
            state.panel.panelInformation[4] = static_cast<std::uint8_t>(length >> 8);
            state.panel.panelInformation[5] = static_cast<std::uint8_t>(length);
        });
        mark();
        // The 64 bytes after the record are a guard zone that must still read '#' afterwards.
        std::vector<char> buffer(kLcdTextRecordLength + 64, '#');
        EXPECT_EQ(fresh.GetLCDText(buffer.data()), 0);
        EXPECT_EQ(fresh.byErrorCode, 151);
        EXPECT_EQ(blocks(), (std::vector<Block>{kPanelInfoRead})) << "the text was asked for";
        EXPECT_TRUE(std::all_of(buffer.begin() + kLcdTextRecordLength, buffer.end(), [](char c) {
            return c == '#';
        })) << "written beyond the record";
    }
    CMfpScanner2 fits;
    withState([](mfp::sim::DeviceState& state) {
        state.panel.panelInformation[4] = 0;
        state.panel.panelInformation[5] = 34;
    });
    char text[kLcdTextRecordLength];
    // A length of exactly 34 is accepted.
    EXPECT_EQ(fits.GetLCDText(text), 1) << "a text of the record's length";
}

// The keys that lead into the service menu, as the panel's manual orders them.
std::vector<std::uint16_t> serviceMenuKeys() {
    // 1 + 7 + 1 + 4 + 2 + 1 = 16 keys. The tests below expect these 16 before the keys for the
    // choices.
    std::vector<std::uint16_t> keys = {0xFBF7};
    keys.insert(keys.end(), 7, 0xFBFB);
    keys.push_back(0xFBFE);
    keys.insert(keys.end(), 4, 0xFBFB);
    keys.insert(keys.end(), 2, 0xFBFE);
    keys.push_back(0xEFEF);
    return keys;
}

TEST_F(SecondFamilyPanelTest, MenuChoiceZeroPlaysTheServiceKeysTheDigitsAndTheEnd) {
    // 512: thousands 0, hundreds 5.
    PANEL_KEY_REQUEST request{5, 0, 0, 512};
    // Thousands is 512 / 1000 = 0 and hundreds is 512 / 100 = 5, so digit keys 0 and 5 follow,
    // then the end key: 19 keys in all.
    ASSERT_EQ(scanner.SetSimulatePushButton(&request), 1);
    std::vector<std::uint16_t> expected = serviceMenuKeys();
    ASSERT_EQ(expected.size(), 16u);
    expected.push_back(0xF7F7);  // digit 0
    expected.push_back(0xF7FD);  // digit 5
    expected.push_back(0xEFFB);
    EXPECT_EQ(keys(), expected);
    // Every key goes as its own two-byte write with this same block; only the data differs.
    for (const Block& block : blocks()) {
        EXPECT_EQ(block, (Block{0x2A, 0, 0x6E, 0, 0, 3, 0, 0, 2, 0}));
    }
}

TEST_F(SecondFamilyPanelTest, DigitsAboveNineAreSkipped) {
    // 4321: thousands 4, hundreds 43 (skipped).
    PANEL_KEY_REQUEST request{5, 0, 0, 4321};
    // 4321 / 100 = 43, so the hundreds key is left out. Only digit 4 and the end key follow: 16 +
    // 2 = 18.
    ASSERT_EQ(scanner.SetSimulatePushButton(&request), 1);
    const auto played = keys();
    ASSERT_EQ(played.size(), 18u);
    EXPECT_EQ(played[16], 0xFBDF) << "digit 4";
    EXPECT_EQ(played[17], 0xEFFB);
}

TEST_F(SecondFamilyPanelTest, MenuAndSubChoiceAreReachedByTheirNumberOfSteps) {
    PANEL_KEY_REQUEST request{5, 9, 2, 0};
    // After the service keys, menu choice 9 takes 7 repeated steps and sub-choice 2 takes 2. The
    // last value 0 gives two digit-0 keys and the end key, 44 keys in all.
    ASSERT_EQ(scanner.SetSimulatePushButton(&request), 1);
    std::vector<std::uint16_t> expected = serviceMenuKeys();
    expected.push_back(0xFBF7);
    expected.insert(expected.end(), 6, 0xFBFB);
    expected.insert(expected.end(), {0xFBFE, 0xFBFB, 0xFBFE});
    expected.insert(expected.end(), 7, 0xFBFB);  // menu choice 9
    expected.push_back(0xFBFE);
    expected.insert(expected.end(), {0xFBF7, 0xFBFE, 0xFBFB, 0xFBFE});
    expected.insert(expected.end(), 2, 0xFBFB);  // sub-choice 2
    expected.push_back(0xFBFE);
    expected.insert(expected.end(), {0xF7F7, 0xF7F7, 0xEFFB});
    EXPECT_EQ(keys(), expected);
}

TEST_F(SecondFamilyPanelTest, RefusedRequestsKeepTheKeysAlreadySent) {
    struct Case {
        PANEL_KEY_REQUEST request;
        std::size_t keysSent;
    };
    // The count shows how far the sequence got before the refusal. A first value of 4 is refused
    // before any key. Menu choices 5 and 10 stop after 26 keys, and sub-choices 4 and 0 after 36,
    // with those keys left played.
    for (const Case& c : {Case{{4, 0, 0, 0}, 0}, Case{{5, 5, 1, 0}, 26}, Case{{5, 10, 1, 0}, 26},
                          Case{{5, 1, 4, 0}, 36}, Case{{5, 1, 0, 0}, 36}}) {
        SCOPED_TRACE(int(c.request.byMenuChoice));
        withState([](mfp::sim::DeviceState& state) { state.panel.keys.clear(); });
        // Cleared in each case, so the 151 checked below comes from this call.
        scanner.byErrorCode = 0;
        PANEL_KEY_REQUEST request = c.request;
        EXPECT_EQ(scanner.SetSimulatePushButton(&request), 0);
        EXPECT_EQ(scanner.byErrorCode, 151);
        EXPECT_EQ(keys().size(), c.keysSent);
    }
}

TEST_F(SecondFamilyPanelTest, FirstRefusedKeyEndsTheSequence) {
    // Only the third key write is refused. The two keys already played stay, and no key is sent
    // after the refusal.
    arm("check,nth=3,type=0x6e,key=2,asc=0,ascq=0");
    PANEL_KEY_REQUEST request{5, 0, 0, 0};
    EXPECT_EQ(scanner.SetSimulatePushButton(&request), 0);
    EXPECT_EQ(keys().size(), 2u);
    EXPECT_EQ(scanner.dwErrorCode, 162u);
}

TEST_F(SecondFamilyPanelTest, FeederCheckTypeInsideAScanJobFollowsTheScanMethod) {
    ASSERT_EQ(scanner.InitializeScanner(), 1);
    SCANNER_ABILITY_EX ability{};
    ASSERT_EQ(scanner.GetScannerAbilityEx(&ability), 1);
    struct Case {
        std::int32_t perCallLock;
        std::uint16_t scanMethod;
        std::uint8_t checkType;
    };
    // The check-type byte sent depends on the lock and the method. With the per-call lock on, it
    // is 0. With the lock off it is 2 for scan method 0 and 0 for scan method 1.
    for (const Case& c : {Case{1, 0, 0}, Case{0, 0, 2}, Case{0, 1, 0}}) {
        gPerCallLock = c.perCallLock;
        scanner.gDeviceExtension.wScanMethod = c.scanMethod;
        mark();
        std::uint8_t status = 0xAA;
        EXPECT_EQ(scanner.GetADFStatus(&status), 1);
        ASSERT_EQ(blocks().size(), 1u) << "the feeder kinds come from INQUIRY byte 62";
        EXPECT_EQ(blocks()[0], (Block{0x08, 0, 0, c.checkType, 0x01, 0, 0, 0, 0, 0}));
    }
    // gPerCallLock is global and outlives this test, so it is put back to 1 for the tests that
    // follow.
    gPerCallLock = 1;
}

TEST_F(SecondFamilyPanelTest, FeederStatusWithoutInquiryDataAnswersNothing) {
    std::uint8_t status = 0xAA;
    // Without InitializeScanner there is no inquiry data. The call answers 0 with no traffic and
    // leaves the caller's byte as it was.
    EXPECT_EQ(scanner.GetADFStatus(&status), 0);
    EXPECT_EQ(status, 0xAA);
    EXPECT_TRUE(blocks().empty());
}

TEST_F(SecondFamilyPanelTest, FirstFamilyAnswersTheSecondFamilysPanelWithZero) {
    // A family A object, even though the fixture attached a family B device. The family B panel
    // operations all answer 0 here without sending anything.
    CMfpScanner firstFamily;
    PANEL_KEY_REQUEST request{5, 0, 0, 0};
    char text[64] = {};
    EXPECT_EQ(firstFamily.SendButtonID(1), 0);
    EXPECT_EQ(firstFamily.GetLCDText(text), 0);
    EXPECT_EQ(firstFamily.SetSimulatePushButton(&request), 0);
    EXPECT_TRUE(blocks().empty());
}

}  // namespace
}  // namespace lumascan::testing
