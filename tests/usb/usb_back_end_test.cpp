// The libusb back end of the device files, end to end: the driver's channel over the real
// libusb code, talking usbdevfs to a fake USB bus on which the simulated device answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "driver/transport/scan_command.h"
#include "driver/transport/supported_devices.h"
#include "platform/clock.h"
#include "platform/device_file_usb.h"
#include "sim/device_factory.h"
#include "sim/fault_plan.h"
#include "tests/support/simulated_device_test.h"
#include "tests/usb/fake_usb_device.h"

namespace mfp::testing {
namespace {

using Kind = UsbHostAction::Kind;

// The product id both fake devices report, so only the vendor id tells our device from the foreign
// one; a search that looked at the product alone would stop at the foreign device.
constexpr std::uint16_t kOurProduct = 0x0336;
// The same number picks the simulated model and the device file the tests open, and FindDevice
// reports it back as the path "usbscan1".
constexpr int kOurDeviceFile = 1;  // the foreign device has the lower address
// A vendor of none of the supported pairs, with our product id.
constexpr std::uint16_t kForeignVendor = 0x0F0F;

// The bus lives for the whole program: libusb reads the device list once.
struct Bus {
    // Set either from unavailableReason or from redirectionProblem; every UsbBackEndTest skips
    // with this text while it is not empty.
    std::string unavailable;  // why the tests cannot run, when they cannot
    std::unique_ptr<FakeUsbBus> bus;
    // Both point into devices the bus owns, so they are only usable between the environment's
    // SetUp and TearDown.
    FakeUsbDevice* foreign = nullptr;
    FakeUsbDevice* ours = nullptr;
};

// A function-local static, built on the first call and shared by the environment and every test.
Bus& theBus() {
    static Bus bus;
    return bus;
}

// Googletest runs its SetUp once before the first test and its TearDown after the last, so the bus
// exists before any test makes libusb read the device list.
class FakeUsbBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Bus& bus = theBus();
        // Without the umockdev preload no testbed is made at all; the tests then skip rather than
        // fail.
        bus.unavailable = FakeUsbBus::unavailableReason();
        if (!bus.unavailable.empty()) {
            return;
        }
        bus.bus = std::make_unique<FakeUsbBus>();
        // The devices are still added when redirection failed; the tests only learn of it through
        // `unavailable` and skip.
        bus.unavailable = bus.bus->redirectionProblem();
        // Added first so it has the lower address (2), ahead of ours (3); it has no kernel driver
        // and must never be opened.
        bus.foreign = &bus.bus->addDevice({2, kForeignVendor, kOurProduct, 0x0100, ""});
        // Our device's descriptor is taken from a simulated model of the same product, so the bus
        // and the model agree on vendor, product and release.
        const auto descriptor = sim::makeDevice(kOurProduct, kOurDeviceFile)->descriptor();
        // Bound to "usblp", so each exchange has to detach the kernel driver before claiming and
        // reattach it afterwards.
        bus.ours = &bus.bus->addDevice(
            {3, descriptor.vendorId, descriptor.productId, descriptor.release, "usblp"});
    }
    // Destroys the devices and the testbed after all tests, while the process is still running
    // normally.
    void TearDown() override { theBus().bus.reset(); }
};

// Registering at static initialisation puts the environment in place before RUN_ALL_TESTS;
// googletest takes ownership of the object.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new FakeUsbBusEnvironment);

// URB buffer lengths in the order the fake recorded them, so a sequence of transfers compares as
// one vector.
std::vector<std::size_t> lengths(const std::vector<UsbHostAction>& actions) {
    std::vector<std::size_t> result;
    for (const auto& action : actions) {
        result.push_back(action.length);
    }
    return result;
}

// A text that does not parse adds a non-fatal failure with the parser's message and yields a
// default Fault, so the test still runs to its end.
sim::Fault parseFault(const std::string& text) {
    std::string error;
    auto fault = sim::Fault::parse(text, error);
    EXPECT_TRUE(fault) << error;
    return fault.value_or(sim::Fault{});
}

class UsbBackEndTest : public ::testing::Test {
protected:
    // A skip here still runs TearDown, which is why TearDown tests `ours` before touching
    // anything.
    void SetUp() override {
        if (!theBus().unavailable.empty()) {
            GTEST_SKIP() << theBus().unavailable;
        }
        foreign = theBus().foreign;
        ours = theBus().ours;
        // A fresh model for every test, so handlers and armed faults never carry over; the actions
        // are cleared for the same reason.
        model = sim::makeDevice(kOurProduct, kOurDeviceFile);
        ours->setModel(model);
        ours->clearActions();
        foreign->clearActions();
        // A device that does not answer is given up quickly.
        setenv("MFP_USB_TIMEOUT_MS", "200", 1);
        // The previous provider and clock are kept so TearDown can put them back, leaving tests
        // outside this fixture unaffected.
        previousProvider_ =
            platform::setDeviceFileProvider(std::make_shared<platform::UsbDeviceFiles>());
        previousClock_ = platform::setClock(std::make_shared<RecordingClock>());
    }

    void TearDown() override {
        // Null only when SetUp skipped before setting anything, so there is nothing to restore or
        // check.
        if (ours == nullptr) {
            return;
        }
        platform::setDeviceFileProvider(previousProvider_);
        platform::setClock(previousClock_);
        unsetenv("MFP_USB_TIMEOUT_MS");
        // Whatever the test did: the foreign device was never opened, let alone claimed, and
        // ours was left closed, released and with its kernel driver back.
        for (const auto& action : foreign->actions()) {
            ADD_FAILURE() << "foreign device: " << kindName(action.kind) << " " << action.note;
        }
        // Waiting comes first: the fake sees a close only shortly after the host's close()
        // returns, and the checks below need every close to have been seen.
        EXPECT_TRUE(ours->waitUntilClosed());
        EXPECT_TRUE(ours->claimedInterfaces().empty());
        EXPECT_TRUE(ours->kernelDriverBound());
        for (const auto& action : ours->actions(Kind::Violation)) {
            ADD_FAILURE() << "our device saw a violation: " << action.note;
        }
        // Every Closed action must have an empty note; a note is read here as a close with the
        // interface still claimed.
        for (const auto& action : ours->actions(Kind::Closed)) {
            EXPECT_EQ(action.note, "") << "closed without releasing the interface";
        }
    }

    // Parses the fault text and arms it on this test's model; a text that does not parse fails the
    // test but still arms a default Fault.
    void arm(const std::string& fault) { model->armFault(parseFault(fault)); }

    // A six-byte all-zero block (opcode 0x00) with no data phase; it reaches the device as a
    // 10-byte bulk OUT and is answered by one status byte, and 0 means success.
    std::uint8_t testUnitReady() {
        const std::uint8_t block[6] = {};
        return channel.OutWithoutIntermediateData(block, 6);
    }

    FakeUsbDevice* foreign = nullptr;
    FakeUsbDevice* ours = nullptr;
    std::shared_ptr<sim::DeviceModel> model;
    lumascan::CScanCommand channel;

private:
    std::shared_ptr<platform::DeviceFileProvider> previousProvider_;
    std::shared_ptr<platform::Clock> previousClock_;
};

TEST_F(UsbBackEndTest, FindsOurDeviceBehindAForeignOneByItsDescriptorAlone) {
    ASSERT_FALSE(lumascan::IsSupportedDevice(kForeignVendor, kOurProduct));
    char path[lumascan::kDevicePathLength] = "stale";
    std::uint16_t productId = 0;
    auto handle = channel.FindDevice(path, &productId);
    ASSERT_TRUE(handle);
    EXPECT_EQ(productId, kOurProduct);
    EXPECT_STREQ(path, "usbscan1");
    handle.reset();
    // Asking for the descriptor neither opens nor claims a device.
    EXPECT_TRUE(ours->actions().empty());
}

TEST_F(UsbBackEndTest, TestUnitReadyAndInquiryAreBulkTransfersOnTheClaimedInterface) {
    EXPECT_EQ(testUnitReady(), 0);
    std::uint8_t inquiry[96] = {};
    const std::uint8_t block[6] = {0x12, 0, 0, 0, sizeof inquiry, 0};
    ASSERT_EQ(channel.InWithIntermediateDataChunked(block, 6, inquiry, sizeof inquiry), 0);
    EXPECT_EQ(channel.dwErrorCode, 0u);

    const auto expected = model->withState([](auto& state) { return state.inquiry; });
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), inquiry));
    const auto exchanges = model->exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].block.bytes, (std::array<std::uint8_t, 10>{}));
    EXPECT_EQ(exchanges[1].block.bytes,
              (std::array<std::uint8_t, 10>{0x12, 0, 0, 0, 96, 0, 0, 0, 0, 0}));

    // Each exchange opens the device, takes the interface from its kernel driver, moves its
    // bytes, and gives everything back.
    std::vector<Kind> kinds;
    for (const auto& action : ours->actions()) {
        if (action.kind != Kind::Closed) {  // its moment depends on the fake's thread
            kinds.push_back(action.kind);
        }
    }
    // One exchange up to its first bulk IN: for test unit ready that read is the status byte, for
    // the inquiry it is the data.
    const std::vector<Kind> oneExchangeWithStatus = {Kind::Opened, Kind::KernelDriverDetached,
                                                     Kind::Claimed, Kind::BulkOut, Kind::BulkIn};
    std::vector<Kind> expectedKinds = oneExchangeWithStatus;
    expectedKinds.insert(expectedKinds.end(), {Kind::Released, Kind::KernelDriverAttached});
    expectedKinds.insert(expectedKinds.end(), oneExchangeWithStatus.begin(),
                         oneExchangeWithStatus.end());
    // The inquiry needs a second bulk IN for its status, so its bulk IN lengths are 96 then 1,
    // after the 1 of test unit ready.
    expectedKinds.insert(expectedKinds.end(),
                         {Kind::BulkIn, Kind::Released, Kind::KernelDriverAttached});
    EXPECT_EQ(kinds, expectedKinds);
    EXPECT_EQ(lengths(ours->actions(Kind::BulkOut)), (std::vector<std::size_t>{10, 10}));
    EXPECT_EQ(lengths(ours->actions(Kind::BulkIn)), (std::vector<std::size_t>{1, 96, 1}));
}

TEST_F(UsbBackEndTest, ImageDataComeInPiecesAndAFlashPieceGoesOutWhole) {
    model->onRead(0x00, [](const sim::CommandBlock& block) {
        std::vector<std::uint8_t> data(block.length32());
        for (std::size_t i = 0; i < data.size(); ++i) {
            // Bytes that depend on their position, so a lost, repeated or reordered piece fails
            // the match.
            data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        return sim::Reply::good(std::move(data));
    });
    model->onSend(0x86, [](const auto&, auto) { return sim::Reply::good(); });

    // 2 × 0xF000 + 0x123 = 123171 bytes, read as URBs of 0xF000, 0xF000 and 0x123 bytes, followed
    // by the 1-byte status.
    const std::uint32_t imageLength = 2 * 0xF000 + 0x123;
    std::vector<std::uint8_t> image(imageLength);
    ASSERT_EQ(channel.ReadData(0x00, &imageLength, 0, image.data()), 0);
    EXPECT_EQ(lengths(ours->actions(Kind::BulkIn)),
              (std::vector<std::size_t>{0xF000, 0xF000, 0x123, 1}));
    EXPECT_TRUE(model->exchanges().back().in().matches(image));

    std::vector<std::uint8_t> flash(0x8000);
    for (std::size_t i = 0; i < flash.size(); ++i) {
        flash[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    }
    ours->clearActions();
    // Expected block: opcode 0x2A, 0x86 in byte 2, 2 in byte 5 and the length 0x008000 in bytes 6
    // to 8, so byte 7 is 0x80.
    ASSERT_EQ(channel.SendData(0x86, 2, static_cast<std::uint32_t>(flash.size()), flash.data()), 0);
    EXPECT_EQ(lengths(ours->actions(Kind::BulkOut)), (std::vector<std::size_t>{10, 0x8000}));
    const auto sent = model->exchanges().back();
    EXPECT_EQ(sent.block.bytes,
              (std::array<std::uint8_t, 10>{0x2A, 0, 0x86, 0, 0, 2, 0, 0x80, 0, 0}));
    EXPECT_TRUE(sent.out().matches(flash));
}

// A short data phase ends on an empty bulk read; the status is still read, and the channel
// takes the short answer for a failure (157) although the status is GOOD.
TEST_F(UsbBackEndTest, AShortDataPhaseEndsOnAnEmptyBulkReadAndFailsWithAGoodStatus) {
    // The device answers 50 of the 96 bytes asked for; the second bulk IN asks for the remaining
    // 46 and gets none, which ends the data phase, and the third reads the status.
    model->onRead(
        0x6A, [](const auto&) { return sim::Reply::good(std::vector<std::uint8_t>(50, 0x33)); });
    std::uint8_t buffer[96] = {};
    const std::uint32_t length = sizeof buffer;
    EXPECT_EQ(channel.ReadData(0x6A, &length, 0, buffer), 157);
    const auto reads = ours->actions(Kind::BulkIn);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].actual, 50u);
    EXPECT_EQ(reads[1].length, 46u);
    EXPECT_EQ(reads[1].actual, 0u);
    EXPECT_EQ(reads[2].actual, 1u);
    EXPECT_EQ(buffer[49], 0x33);
    EXPECT_EQ(buffer[50], 0);
}

TEST_F(UsbBackEndTest, ACheckConditionFetchesAndTranslatesTheSenseData) {
    // Test unit ready then ends in CHECK CONDITION, and the channel asks for sense data as a
    // second exchange with opcode 0x03.
    arm("check,key=5,asc=0x24,ascq=0");
    EXPECT_EQ(testUnitReady(), 117);
    EXPECT_EQ(channel.dwErrorCode, 2005u);
    const auto exchanges = model->exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[1].block.opcode(), 0x03);
    // 1 for the first status, 22 for the sense data, then 1 for the request-sense status.
    EXPECT_EQ(lengths(ours->actions(Kind::BulkIn)), (std::vector<std::size_t>{1, 22, 1}));
}

// `name` names the instance, `fault` is armed on the model, and `endpoint` is the pipe expected to
// stall and then be cleared.
struct RefusalCase {
    const char* name;
    const char* fault;
    std::uint8_t endpoint;
};

// Makes googletest print the fault text for a failing instance.
void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << refusal.fault;
}

class UsbRefusalTest : public UsbBackEndTest, public ::testing::WithParamInterface<RefusalCase> {};

// Besides the result 250, exactly one halt is cleared, on the refused endpoint, and the test unit
// ready that follows proves the pipe works again.
TEST_P(UsbRefusalTest, AStalledTransferGives250AndThePipeIsClearedForTheNextExchange) {
    arm(GetParam().fault);
    std::uint8_t inquiry[96] = {};
    const std::uint8_t block[6] = {0x12, 0, 0, 0, sizeof inquiry, 0};
    EXPECT_EQ(channel.InWithIntermediateDataChunked(block, 6, inquiry, sizeof inquiry), 250);
    EXPECT_EQ(channel.dwErrorCode, 0u);
    const auto stalls = ours->actions();
    EXPECT_TRUE(std::any_of(stalls.begin(), stalls.end(), [](const UsbHostAction& action) {
        return action.status == -EPIPE;
    })) << "the refusal did not reach the host as a stall";
    ASSERT_EQ(ours->actions(Kind::HaltCleared).size(), 1u);
    EXPECT_EQ(ours->actions(Kind::HaltCleared)[0].value, GetParam().endpoint);
    EXPECT_FALSE(ours->halted(GetParam().endpoint));

    EXPECT_EQ(testUnitReady(), 0);
}

// A refused command block stalls bulk OUT; a refused data or status read stalls bulk IN.
INSTANTIATE_TEST_SUITE_P(
    Faults, UsbRefusalTest,
    ::testing::Values(RefusalCase{"CommandBlock", "refuse-write,phase=command", kFakeBulkOut},
                      RefusalCase{"DataIn", "refuse-read,phase=data", kFakeBulkIn},
                      RefusalCase{"Status", "refuse-read,phase=status", kFakeBulkIn}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbBackEndTest, AReadTheDeviceDoesNotAnswerTimesOutAndIsCancelled) {
    // The device file is used directly, without the channel, so the read is the only transfer.
    auto file = platform::UsbDeviceFiles().open(kOurDeviceFile);
    ASSERT_TRUE(file);
    // No command went before: the device has nothing to send.
    std::uint8_t status = 0xEE;
    // The URB waits until the 200 ms time-out set in SetUp; the host then discards it, giving one
    // Discarded action and ETIMEDOUT.
    const auto result = file->read({&status, 1});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.systemError, ETIMEDOUT);
    EXPECT_EQ(ours->actions(Kind::Discarded).size(), 1u);
    file.reset();

    EXPECT_EQ(testUnitReady(), 0);
}

// A watched read ends when its flag is set, long before its time-out: the URB is discarded, the
// read is refused with ECANCELED, and the device takes the next command as usual. A flag set
// before a transfer lets nothing reach the device.
TEST_F(UsbBackEndTest, AWatchedReadIsCancelledWhenItsFlagIsSet) {
    // Ten minutes, so within the test's run only the flag can end the read.
    setenv("MFP_USB_TIMEOUT_MS", "600000", 1);
    auto file = platform::UsbDeviceFiles().open(kOurDeviceFile);
    ASSERT_TRUE(file);
    platform::CancelFlag cancel{0};
    file->watchCancel(&cancel);
    std::thread canceller([&] {
        // The read waits for the device (its URB is pending), then the flag ends it.
        for (int i = 0; i < 2000 && ours->actions(Kind::BulkIn).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cancel.store(1);
    });
    std::uint8_t status = 0xEE;
    const auto result = file->read({&status, 1});
    canceller.join();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.systemError, ECANCELED);
    EXPECT_EQ(ours->actions(Kind::Discarded).size(), 1u);

    // The flag is still set, so the write that follows is refused before any URB is submitted.
    ours->clearActions();
    const std::uint8_t block[10] = {};
    EXPECT_EQ(file->write(block).systemError, ECANCELED);
    EXPECT_TRUE(ours->actions(Kind::BulkOut).empty()) << "nothing reaches the device";
    file.reset();
    // Back to the fixture's short time-out before the channel is used again.
    setenv("MFP_USB_TIMEOUT_MS", "200", 1);

    EXPECT_EQ(testUnitReady(), 0);
}

TEST_F(UsbBackEndTest, AnEmptyReadAsksTheDeviceForNothing) {
    auto file = platform::UsbDeviceFiles().open(kOurDeviceFile);
    ASSERT_TRUE(file);
    const std::uint8_t block[10] = {};
    // The zero block is test unit ready, so the device has its status byte waiting.
    ASSERT_TRUE(file->write(block).ok);
    // A zero-length bulk read would swallow the status byte the device has ready.
    const auto nothing = file->read({});
    EXPECT_TRUE(nothing.ok);
    EXPECT_EQ(nothing.count, 0u);
    std::uint8_t status = 0xEE;
    const auto got = file->read({&status, 1});
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.count, 1u);
    EXPECT_EQ(status, 0);
    // Only the 1-byte read reached the device; the empty read made no URB.
    EXPECT_EQ(lengths(ours->actions(Kind::BulkIn)), (std::vector<std::size_t>{1}));
}

TEST_F(UsbBackEndTest, TheInterfaceIsClaimedAtTheFirstTransferAndReleasedWhenTheFileCloses) {
    auto file = platform::UsbDeviceFiles().open(kOurDeviceFile);
    ASSERT_TRUE(file);
    platform::UsbDeviceDescriptor descriptor;
    ASSERT_TRUE(file->descriptor(descriptor));
    EXPECT_EQ(descriptor.productId, kOurProduct);
    EXPECT_EQ(descriptor.release, 0x0100);
    // Reading the descriptor went through the bus, not the device node.
    EXPECT_TRUE(ours->actions().empty()) << "opening a device file must not open the device";

    const std::uint8_t block[10] = {};
    ASSERT_TRUE(file->write(block).ok);
    // The claim of interface 0, with the usblp driver detached, happens at the first transfer.
    EXPECT_EQ(ours->claimedInterfaces(), (std::set<unsigned>{kFakeInterface}));
    EXPECT_FALSE(ours->kernelDriverBound());

    // Closing the file releases the interface and reattaches the kernel driver.
    file.reset();
    EXPECT_TRUE(ours->claimedInterfaces().empty());
    EXPECT_TRUE(ours->kernelDriverBound());
    EXPECT_EQ(ours->actions(Kind::Released).size(), 1u);
    EXPECT_TRUE(ours->waitUntilClosed());
}

TEST_F(UsbBackEndTest, ATransferLargerThanOneBulkPieceArrivesWholeAndInOrder) {
    model->onSend(0x86, [](const auto&, auto) { return sim::Reply::good(); });
    // 0x180000 = 1572864 bytes; the first bulk OUT is the 10-byte block, and at least two data
    // URBs must follow.
    std::vector<std::uint8_t> data(0x180000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 16));
    }
    ASSERT_EQ(channel.SendData(0x86, 0, static_cast<std::uint32_t>(data.size()), data.data()), 0);
    EXPECT_TRUE(model->exchanges().back().out().matches(data));
    const auto writes = lengths(ours->actions(Kind::BulkOut));
    ASSERT_GE(writes.size(), 3u) << "a piece that large should not go in one URB";
    EXPECT_EQ(writes.front(), 10u);
}

struct TimeoutCase {
    const char* text;  // null: not set
    unsigned milliseconds;
};

// An unset, empty, zero, negative, suffixed or space-led value falls back to 30000; a value too
// large for 32 bits becomes 4294967295.
TEST(UsbTransferTimeout, ComesFromTheEnvironmentOnlyWhenItIsAWholePositiveNumber) {
    const TimeoutCase cases[] = {
        {nullptr, 30000},
        {"1500", 1500},
        {"1", 1},
        {"", 30000},
        {"0", 30000},  // 0 would let a silent device hang the caller
        {"-5", 30000},
        {"12ms", 30000},
        {"abc", 30000},
        {" 40", 30000},
        {"99999999999", 4294967295u},
    };
    for (const auto& c : cases) {
        if (c.text == nullptr) {
            unsetenv("MFP_USB_TIMEOUT_MS");
        } else {
            setenv("MFP_USB_TIMEOUT_MS", c.text, 1);
        }
        EXPECT_EQ(platform::usbTransferTimeoutMs(), c.milliseconds)
            << (c.text ? c.text : "(not set)");
    }
    // Unset so later tests do not inherit the last case's value.
    unsetenv("MFP_USB_TIMEOUT_MS");
}

}  // namespace
}  // namespace mfp::testing
