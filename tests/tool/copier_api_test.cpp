// The driver access object against the stand-in driver: loading from the tool's folder, the
// load failure box, linking and its failures, the instance count and the wrappers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/tool/tool_test_support.h"
#include "tool/copier_api.h"

namespace mfp::tool {
namespace {

using testing::StandInDriverState;
using testing::ToolFolder;
using testing::ToolTest;
using Calls = std::vector<std::string>;

class CopierApiTest : public ToolTest {};

struct LoadFailureCase {
    const char* name;
    const char* libraryContent;  // nullptr: no library file at all
    int systemError;
};

class CopierApiLoadFailureTest : public CopierApiTest,
                                 public ::testing::WithParamInterface<LoadFailureCase> {};

// Each case leaves no usable driver library in the tool folder, so loading fails and both load
// attempts in the block below show the box.
TEST_P(CopierApiLoadFailureTest, ShowsTheBoxWithTheSystemErrorCodeAndLoadsNothing) {
    // Builds a tool folder with no driver library; the case may then put a file of the library's
    // name there that is not a library.
    ToolFolder folderWithoutDriver(std::nullopt);
    if (GetParam().libraryContent != nullptr) {
        folderWithoutDriver.folder.write("liblumascan.so", GetParam().libraryContent);
    }
    {
        // The constructor tries to load once and fails, so the instance count stays at zero; with
        // the explicit LoadDriver below this makes two boxes.
        CCopierAPI processWide;
        EXPECT_EQ(CCopierAPI::InstanceCount(), 0);
        EXPECT_FALSE(processWide.LoadDriver());  // each try shows the box again
        EXPECT_FALSE(CCopierAPI::DriverLoaded());
    }
    // Both boxes carry the same text, for example "Load driver failed\nError Code = 2" for the
    // absent file on Linux, where ENOENT is 2.
    const std::string expected =
        "Load driver failed\nError Code = " + std::to_string(GetParam().systemError);
    ASSERT_EQ(boxes->shown.size(), 2u);
    for (const auto& box : boxes->shown) {
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.text, expected);
        EXPECT_EQ(box.buttons, platform::MessageBoxButtons::Ok);
    }
    // A failed load never reaches InitializeDriver, so the library recorded no call at all.
    EXPECT_TRUE(driver().calls.empty());
}

// Each instance is named after the case's name field.
INSTANTIATE_TEST_SUITE_P(Failures, CopierApiLoadFailureTest,
                         ::testing::Values(LoadFailureCase{"absent", nullptr, ENOENT},
                                           LoadFailureCase{"not_a_library", "text", ENOEXEC}),
                         [](const auto& info) { return std::string(info.param.name); });

// A successful constructor loads the library and links with InitializeDriver then
// InitializeScanner. It raises the instance count to 1 and shows no box.
TEST_F(CopierApiTest, LoadsFromTheExecutablesFolderAndLinksTheDevice) {
    CCopierAPI processWide;
    EXPECT_EQ(CCopierAPI::InstanceCount(), 1);
    EXPECT_TRUE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(driver().calls, (Calls{"InitializeDriver", "InitializeScanner"}));
    EXPECT_TRUE(boxes->shown.empty());
    // UnloadDriver ends the link with TerminateDriver as its last call.
    processWide.UnloadDriver();
    EXPECT_EQ(driver().calls.back(), "TerminateDriver");
}

// A second LoadDriver while the library is loaded returns true without calling the library again.
TEST_F(CopierApiTest, LoadingTwiceLoadsAndLinksOnce) {
    CCopierAPI processWide;
    EXPECT_TRUE(processWide.LoadDriver());
    EXPECT_TRUE(processWide.LoadDriver());
    EXPECT_EQ(driver().calls, (Calls{"InitializeDriver", "InitializeScanner"}));
    processWide.UnloadDriver();
}

// When InitializeDriver fails, the library is freed without TerminateDriver and the count stays 0.
// No box is shown, so reporting is left to the caller.
TEST_F(CopierApiTest, FailedInitializeDriverFreesTheLibraryWithoutTerminateDriver) {
    driver().initializeDriverSucceeds = false;
    CCopierAPI processWide;
    EXPECT_EQ(CCopierAPI::InstanceCount(), 0);
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(driver().calls, (Calls{"InitializeDriver"}));
    EXPECT_TRUE(boxes->shown.empty());  // the caller reports it
}

// A failed InitializeScanner undoes the half-made link with one TerminateDriver. The state is
// cleared so that a later LoadDriver runs both initialisations again.
TEST_F(CopierApiTest, FailedInitializeScannerTerminatesOnceAndTheNextLoadStartsAgain) {
    driver().initializeScannerSucceeds = false;
    CCopierAPI processWide;
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(driver().calls, (Calls{"InitializeDriver", "InitializeScanner", "TerminateDriver"}));
    EXPECT_TRUE(boxes->shown.empty());

    driver().initializeScannerSucceeds = true;
    // Cleared so that the second expectation sees only the calls of the retry.
    driver().calls.clear();
    EXPECT_TRUE(processWide.LoadDriver());
    EXPECT_EQ(driver().calls, (Calls{"InitializeDriver", "InitializeScanner"}));
    processWide.UnloadDriver();
}

// An instance made while the count is above zero only raises the count. Its destructor lowers it
// again without unloading, so the library stays initialised once.
TEST_F(CopierApiTest, StackInstanceRaisesAndLowersTheCountWithoutUnloading) {
    CCopierAPI processWide;
    ASSERT_EQ(CCopierAPI::InstanceCount(), 1);
    {
        CCopierAPI onTheStack;
        EXPECT_EQ(CCopierAPI::InstanceCount(), 2);
    }
    EXPECT_EQ(CCopierAPI::InstanceCount(), 1);
    EXPECT_TRUE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(driver().count("TerminateDriver"), 0);
    EXPECT_EQ(driver().count("InitializeDriver"), 1);
    processWide.UnloadDriver();
}

// The count follows instances, not loads: after UnloadDriver it is still 1, so a new instance
// skips loading and must call LoadDriver itself. The calls then show two full load and unload
// cycles.
TEST_F(CopierApiTest, CountIsNoReferenceCountOfTheLibrary) {
    CCopierAPI processWide;
    processWide.UnloadDriver();  // an operation ends while the count is 1
    EXPECT_EQ(CCopierAPI::InstanceCount(), 1);
    {
        CCopierAPI onTheStack;  // finds the count above zero: does not load
        EXPECT_EQ(CCopierAPI::InstanceCount(), 2);
        EXPECT_FALSE(CCopierAPI::DriverLoaded());
        EXPECT_TRUE(onTheStack.LoadDriver());
        onTheStack.UnloadDriver();
    }
    EXPECT_EQ(driver().calls, (Calls{"InitializeDriver", "InitializeScanner", "TerminateDriver",
                                     "InitializeDriver", "InitializeScanner", "TerminateDriver"}));
}

// Destruction with the count at 1 lowers it to 0 and leaves the library loaded, with no
// TerminateDriver.
TEST_F(CopierApiTest, DestroyedWithCountOneOnlyLowersTheCount) {
    { CCopierAPI processWide; }
    EXPECT_EQ(CCopierAPI::InstanceCount(), 0);
    EXPECT_TRUE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(driver().count("TerminateDriver"), 0);
}

// An instance whose constructor failed leaves the count at 0. A later LoadDriver succeeds without
// raising the count, and the destructor, finding 0, unloads with TerminateDriver.
TEST_F(CopierApiTest, DestroyedWithCountZeroUnloadsWhatIsLoaded) {
    driver().initializeDriverSucceeds = false;
    {
        CCopierAPI processWide;  // the device was off at program start
        EXPECT_EQ(CCopierAPI::InstanceCount(), 0);
        driver().initializeDriverSucceeds = true;
        EXPECT_TRUE(processWide.LoadDriver());
        EXPECT_EQ(CCopierAPI::InstanceCount(), 0);
    }
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(driver().count("TerminateDriver"), 1);

    driver().initializeDriverSucceeds = false;
    { CCopierAPI failed; }  // UnloadDriver with nothing loaded does nothing
    EXPECT_EQ(driver().count("TerminateDriver"), 1);
}

// Each wrapper hands its buffer, length and region to the matching driver export and returns that
// export's success.
TEST_F(CopierApiTest, WrappersPassTheirArgumentsAndResults) {
    CCopierAPI processWide;
    std::uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_TRUE(processWide.WriteFlashRAMData(data, 4, 2));
    ASSERT_EQ(driver().writes.size(), 1u);
    EXPECT_EQ(driver().writes[0].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(driver().writes[0].region, 2);

    std::uint8_t read[8] = {};
    EXPECT_TRUE(processWide.ReadFlashRAMData(read, 8, 2));
    // The bytes read follow the driver's flash pattern, checked here at the last index, 7.
    EXPECT_EQ(read[7], testing::standInFlashByte(7));
    driver().readFlashDataSucceeds = false;
    EXPECT_FALSE(processWide.ReadFlashRAMData(read, 8, 2));

    std::uint8_t flashInfo[48] = {};
    // The flash size 0x12345 must land in bytes 6 to 8 of the 48-byte record, lowest byte first:
    // 0x45, 0x23, 0x01.
    driver().firmwareFlashSize = 0x12345;
    EXPECT_TRUE(processWide.ReadFlashRAMInfo(flashInfo));
    EXPECT_EQ(flashInfo[6] | flashInfo[7] << 8 | flashInfo[8] << 16, 0x12345);

    // TestUnitReady calls InitializeScanner again. The link made the first call, the test makes
    // the second, and that call's failure makes the wrapper return false.
    driver().initializeScannerSucceeds = false;
    EXPECT_FALSE(processWide.TestUnitReady());
    EXPECT_EQ(driver().count("InitializeScanner"), 2);
    processWide.UnloadDriver();
}

// After UnloadDriver every wrapper returns false without calling into the library.
TEST_F(CopierApiTest, WrappersAnswerFalseWhileTheLibraryIsNotLoaded) {
    CCopierAPI processWide;
    processWide.UnloadDriver();
    // Cleared so that any call made by a wrapper would show.
    driver().calls.clear();
    std::uint8_t record[144] = {};
    EXPECT_FALSE(processWide.GetScannerAbilityEx(record));
    EXPECT_FALSE(processWide.ReadFlashRAMInfo(record));
    EXPECT_FALSE(processWide.TestUnitReady());
    EXPECT_TRUE(driver().calls.empty());
}

// A library that lacks some exports still loads. Wrappers whose export is missing return false
// without a call, while wrappers with present exports still work.
TEST_F(CopierApiTest, MissingExportMakesItsWrapperAnswerFalse) {
    ToolFolder partialDriverFolder(std::optional<std::string>(STAND_IN_DRIVER_PARTIAL));
    StandInDriverState& partial = testing::standInDriver(STAND_IN_DRIVER_PARTIAL);
    // The partial library keeps its own recorded state, reset here so that calls from earlier
    // tests do not show.
    partial = StandInDriverState{};
    CCopierAPI processWide;
    ASSERT_TRUE(CCopierAPI::DriverLoaded());
    std::uint8_t flashInfo[48] = {};
    std::uint8_t abilityEx[144] = {};
    EXPECT_FALSE(processWide.ReadFlashRAMInfo(flashInfo));
    EXPECT_FALSE(processWide.GetScannerAbilityEx(abilityEx));
    std::uint8_t data[1] = {9};
    EXPECT_TRUE(processWide.WriteFlashRAMData(data, 1, 2));  // present exports still work
    EXPECT_EQ(partial.calls, (Calls{"InitializeDriver", "InitializeScanner", "WriteFlashRAMData"}));
    processWide.UnloadDriver();
}

}  // namespace
}  // namespace mfp::tool
