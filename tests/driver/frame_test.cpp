// The exclusive-access frame in one process: creating and destroying the device object, the
// lock behaviours of the exports, the scan-job flags, and the refusals with their codes.
// Another thread that holds the lock stands in for another process.
#include <future>
#include <memory>

#include "driver/device/mfp_scanner2.h"
#include "driver/transport/supported_devices.h"
#include "sim/model_table.h"
#include "tests/driver/driver_test_support.h"

namespace lumascan::testing {
namespace {

using mfp::platform::LockOutcome;

// Holds the system-wide lock on a thread of its own until destroyed; with `job`, also raises
// the job flag the way another process's scan job does.
class OtherHolder {
public:
    // The worker thread waits up to 1000 ms for the lock and raises the job flag if asked. It
    // reports through held_ whether the lock was granted, then blocks on release_ until the
    // destructor fires it. Because the constructor waits on held_, the test body only starts once
    // the other thread really holds the lock.
    explicit OtherHolder(bool job) {
        thread_ = std::thread([this, job] {
            // Only Granted counts. A timeout or any other outcome makes granted false, and the
            // expectation below fails the test.
            const bool granted = ghMutex->wait(1000) == LockOutcome::Granted;
            if (job) {
                // The flag goes up after the lock is taken and before held_ is set, so with job
                // the test never sees the lock held without the flag.
                SetScanJobActive(1);
            }
            held_.set_value(granted);
            // Parks the thread, still holding the lock, until the destructor sets release_.
            release_.get_future().wait();
            if (job) {
                // The flag is cleared before the release, so whoever is granted the lock next
                // finds no job running.
                SetScanJobActive(0);
            }
            int error = 0;
            ghMutex->release(error);
        });
        // Blocks until the worker has the lock, or has given up after its 1000 ms wait.
        EXPECT_TRUE(held_.get_future().get());
    }
    ~OtherHolder() {
        // release_ must be set before join: the worker is waiting on it, so joining first would
        // never return.
        release_.set_value();
        thread_.join();
    }

private:
    std::thread thread_;
    // Each promise is set exactly once: held_ by the worker, release_ by the destructor.
    std::promise<bool> held_;
    std::promise<void> release_;
};

// True when another thread could take the lock now (nobody holds it).
bool lockIsFree() {
    // The probe runs on a separate thread, so a hold by the test's own thread counts as taken,
    // just as it would for another process.
    bool free = false;
    std::thread([&] {
        // tryWait does not wait. Any outcome other than Granted, including a holder that ended, is
        // reported as not free.
        free = ghMutex->tryWait() == LockOutcome::Granted;
        if (free) {
            int error = 0;
            // Releases at once, so the probe leaves the lock as it found it.
            ghMutex->release(error);
        }
    }).join();
    // The join above has finished before this read, so free holds the probe thread's answer.
    return free;
}

// useRecorder puts a new RecordingScanner into gpScanner without deleting what was there. Each
// test then deletes the recorder itself or leaves that to the export under test.
class DriverFrameTest : public FrameTest {
protected:
    RecordingScanner& useRecorder() {
        auto* recorder = new RecordingScanner;
        gpScanner = recorder;
        return *recorder;
    }
};

class ShortWaitFrameTest : public DriverFrameTest {
protected:
    // Set in the constructor, so the 50 ms wait is in place before the fixture's setup runs;
    // LockWaitComesFromTheKnob checks that LockTimeoutMs then reports 50.
    ShortWaitFrameTest() { lockTimeoutMs = 50; }
};

// --- InitializeDriver and TerminateDriver

TEST_F(DriverFrameTest, InitializeDriverPicksTheClassByProductId) {
    // Each product id comes with whether InitializeDriver must build the second-family class
    // CMfpScanner2 for it.
    struct Case {
        std::uint16_t productId;
        bool secondFamily;
    };
    for (const Case& c : {Case{0x0B02, false}, Case{0x00D4, true}, Case{0x0336, false},
                          Case{0x00D3, true}, Case{0x9011, false}}) {
        SCOPED_TRACE(c.productId);
        // Every case attaches, links, checks and terminates on slot 4, then detaches it, so the
        // next case starts with no device and no object.
        attach(c.productId, 4);
        ASSERT_EQ(InitializeDriver(), 1);
        // This holds for second-family products too, so a CMfpScanner2 is also a CMfpScanner.
        ASSERT_NE(dynamic_cast<CMfpScanner*>(gpScanner), nullptr);
        EXPECT_EQ(dynamic_cast<CMfpScanner2*>(gpScanner) != nullptr, c.secondFamily);
        EXPECT_EQ(gUsbProductId, c.productId);
        EXPECT_EQ(gpScanner->dwFrameErrorCode, 0u);
        EXPECT_EQ(TerminateDriver(), 1);
        // TerminateDriver destroys the object and clears the global; otherwise the next iteration
        // would find a stale object.
        EXPECT_EQ(gpScanner, nullptr);
        files->detach(4);
    }
}

TEST_F(DriverFrameTest, WithoutADeviceTheNullDeviceReports129) {
    // With nothing attached, InitializeDriver fails yet still installs an object, which the next
    // lines show is not a CMfpScanner.
    ASSERT_EQ(InitializeDriver(), 0);
    ASSERT_NE(gpScanner, nullptr);
    EXPECT_EQ(dynamic_cast<CMfpScanner*>(gpScanner), nullptr);
    // Counters are cleared after linking, so openOrder below shows only what the later calls
    // opened.
    files->resetCounters();

    SCANNER_ABILITY ability{};
    EXPECT_EQ(GetScannerAbility(&ability), 0);
    EXPECT_EQ(InitializeScanner(), 0);
    // statusEx gives the full code and status the byte form; both are 129 here.
    EXPECT_EQ(statusEx(), 129u);
    EXPECT_EQ(status(), 129);
    EXPECT_EQ(status(), 129) << "the frame's reason is reported on every call";
    EXPECT_TRUE(files->openOrder().empty()) << "the null device sends nothing";
}

// An operation traces its result on every path out of it, also when a failed transfer ends it
// early: a link that fails tells its codes in the trace.
TEST_F(DriverFrameTest, AnOperationThatFailsEarlyStillTracesItsCodes) {
    attach(0x0336);
    ASSERT_EQ(InitializeDriver(), 1);
    // The device goes away after InitializeDriver succeeded, so InitializeScanner fails part way.
    // The trace must still carry both codes.
    files->detach(0);  // unplugged between the two steps of the link
    EXPECT_EQ(InitializeScanner(), 0);
    EXPECT_NE(trace().find("InitializeScanner :: byErrorCode = 129, dwErrorCode = 129\n"),
              std::string::npos)
        << trace();
}

TEST_F(DriverFrameTest, SecondInitializeWithADeviceReplacesTheObject) {
    attach(0x0336);
    ASSERT_EQ(InitializeDriver(), 1);
    CScannerBase* first = gpScanner;
    // A second link with a device present builds a new object. Only the address is compared,
    // because the first object may already be gone.
    ASSERT_EQ(InitializeDriver(), 1);
    EXPECT_NE(gpScanner, first);
    EXPECT_NE(dynamic_cast<CMfpScanner*>(gpScanner), nullptr);
}

// A poller whose TerminateDriver is refused during another process's scan job links again: the
// earlier object must not be lost with every round, unless a scan thread of it may still run.
TEST_F(DriverFrameTest, SecondInitializeDestroysTheEarlierObjectUnlessItsScanThreadRuns) {
    attach(0x0336);
    // Run once with an idle earlier object and once with one whose scan thread is flagged as
    // running.
    for (const bool scanThread : {false, true}) {
        SCOPED_TRACE(scanThread ? "with a scan thread" : "idle");
        RecordingScanner& earlier = useRecorder();
        earlier.scanThread = scanThread;
        // The log handle is taken before linking, because InitializeDriver may destroy the
        // recorder. The destructor entry is read through this handle afterwards.
        const auto log = earlier.log;
        ASSERT_EQ(InitializeDriver(), 1);
        EXPECT_NE(dynamic_cast<CMfpScanner*>(gpScanner), nullptr);
        // The earlier object counts as destroyed only when its last log entry is the destructor.
        const bool destroyed = !log->empty() && log->back().operation == "destructor";
        EXPECT_EQ(destroyed, !scanThread);
        if (scanThread) {
            // With a scan thread flagged, InitializeDriver left the earlier recorder alive, so the
            // test frees it here. In both cases the new object is freed below.
            delete &earlier;
        }
        delete gpScanner;
        gpScanner = nullptr;
    }
}

TEST_F(DriverFrameTest, SecondInitializeWithoutADeviceKeepsTheEarlierObject) {
    // 0x00D3 is one of the second-family ids in the table at the top.
    attach(0x00D3);
    ASSERT_EQ(InitializeDriver(), 1);
    CScannerBase* first = gpScanner;
    files->detach(0);
    // A relink that finds no device still answers 1 and keeps the earlier object, but it records
    // the search's product id of 0.
    EXPECT_EQ(InitializeDriver(), 1);
    EXPECT_EQ(gpScanner, first);
    EXPECT_EQ(gUsbProductId, 0) << "the id the search returned";
    // No second-family memory to check without a device: the answer comes at once.
    EXPECT_EQ(CheckNVMData(nullptr), 1);
}

TEST_F(DriverFrameTest, SecondInitializeWithoutADeviceAfterTheNullDeviceStillFails) {
    // Without a device the null device stays in place across repeated links, and each link still
    // answers 0.
    ASSERT_EQ(InitializeDriver(), 0);
    CScannerBase* nullDevice = gpScanner;
    EXPECT_EQ(InitializeDriver(), 0);
    EXPECT_EQ(gpScanner, nullDevice);
    EXPECT_EQ(statusEx(), 129u);

    attach(0x0B02);
    // The search runs again on each InitializeDriver, so a device attached later replaces the null
    // device.
    EXPECT_EQ(InitializeDriver(), 1) << "a device attached later is found";
    EXPECT_NE(dynamic_cast<CMfpScanner*>(gpScanner), nullptr);
}

TEST_F(DriverFrameTest, TerminateRunsTheTerminateOperationUnderTheLockAndDestroys) {
    RecordingScanner& recorder = useRecorder();
    // The operation is made to fail, to show the export answers 1 and destroys the object anyway.
    recorder.results["TerminateDriver"] = 0;  // its result does not matter
    const auto log = recorder.log;
    EXPECT_EQ(TerminateDriver(), 1);
    EXPECT_EQ(gpScanner, nullptr);
    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ((*log)[0].operation, "TerminateDriver");
    EXPECT_EQ((*log)[1].operation, "destructor");
    // Both the operation and the destructor ran inside the same hold, and the probe then finds the
    // lock released.
    EXPECT_TRUE((*log)[0].lockHeld && (*log)[1].lockHeld);
    EXPECT_TRUE(lockIsFree());
    // A second terminate with gpScanner null still answers 1.
    EXPECT_EQ(TerminateDriver(), 1) << "nothing left to destroy";
}

TEST_F(DriverFrameTest, TerminateDuringAnotherProcessesJobDestroysNothing) {
    RecordingScanner& recorder = useRecorder();
    {
        OtherHolder other(/*job=*/true);
        // While another holder runs a job, TerminateDriver answers 0 and leaves the object in
        // place.
        EXPECT_EQ(TerminateDriver(), 0);
    }
    // Checked after the holder's scope has closed, so the lock is free again. The refusal code
    // survives, and status reports 150.
    EXPECT_EQ(gpScanner, &recorder);
    EXPECT_TRUE(recorder.log->empty());
    EXPECT_EQ(status(), 150);
}

TEST_F(DriverFrameTest, ExportsWithoutADeviceObjectAnswerZero) {
    // The fixture starts with no device object, and each export below answers 0 without touching
    // the lock.
    ASSERT_EQ(gpScanner, nullptr);
    std::uint8_t byte = 0;
    SCANNER_ABILITY_EX ability{};
    EXPECT_EQ(GetScannerAbilityEx(&ability), 0);
    EXPECT_EQ(LampOn(), 0);
    EXPECT_EQ(ReadScan(0, &byte, 1), 0);
    EXPECT_EQ(SetScanParameter(nullptr), 0);
    EXPECT_EQ(GetScannerStatus(&byte, &byte, &byte, &byte), 0);
    EXPECT_EQ(StartScanJob(), 0);
    EXPECT_EQ(ScanJobActive(), 0);
    EXPECT_TRUE(lockIsFree());
}

// --- Lock behaviours

enum class Behaviour { LockOrZero, LockReleases, JobAware, None };

// operation is both the recorder's result key and the name expected in its log, and call invokes
// the matching export.
struct BehaviourCase {
    const char* operation;
    Behaviour behaviour;
    std::uint8_t (*call)();
};

// The lambdas capture nothing, so they convert to the plain function pointer in call. Each
// behaviour appears once.
const BehaviourCase kBehaviours[] = {
    {"DoPaperFeed", Behaviour::LockOrZero, [] { return DoPaperFeed(); }},
    {"LampOn", Behaviour::LockReleases, [] { return LampOn(); }},
    {"SetScanParameter", Behaviour::JobAware, [] { return SetScanParameter(nullptr); }},
    {"ReadScan", Behaviour::None,
     [] {
         // ReadScan gets a real 4-byte buffer, so its recorder call has somewhere to write.
         std::uint8_t line[4];
         return ReadScan(0, line, sizeof line);
     }},
};

TEST_F(DriverFrameTest, WhenIdleLockedOperationsRunUnderTheLockAndReleaseIt) {
    for (const BehaviourCase& c : kBehaviours) {
        SCOPED_TRACE(c.operation);
        RecordingScanner& recorder = useRecorder();
        // The odd result 7 shows the export passes the operation's byte through unchanged.
        recorder.results[c.operation] = 7;
        EXPECT_EQ(c.call(), 7) << "the operation's result byte";
        ASSERT_EQ(recorder.operations(), std::vector<std::string>{c.operation});
        // Every kind except None logs lockHeld true, because the lock is taken around the
        // operation.
        EXPECT_EQ((*recorder.log)[0].lockHeld, c.behaviour != Behaviour::None);
        EXPECT_TRUE(lockIsFree());
        EXPECT_EQ(recorder.dwFrameErrorCode, 0u);
        // gpScanner is freed and cleared in each round, so the next useRecorder starts clean.
        delete gpScanner;
        gpScanner = nullptr;
    }
}

TEST_F(DriverFrameTest, DuringAnotherProcessesJobLockedExportsAreRefusedAtOnce) {
    for (const BehaviourCase& c : kBehaviours) {
        SCOPED_TRACE(c.operation);
        RecordingScanner& recorder = useRecorder();
        // The holder is constructed after the recorder, so it is destroyed at the end of the
        // round, after the delete below.
        OtherHolder other(/*job=*/true);
        // The trace length is marked before the call, so only lines written by this call are
        // searched.
        const std::size_t mark = trace().size();
        if (c.behaviour == Behaviour::None) {
            // With no result set, the recorder answers 1, as the unset cases throughout this file
            // show.
            EXPECT_EQ(c.call(), 1);
            EXPECT_EQ(recorder.operations(), std::vector<std::string>{c.operation});
            EXPECT_EQ(recorder.dwFrameErrorCode, 0u);
        } else {
            EXPECT_EQ(c.call(), 0);
            EXPECT_TRUE(recorder.log->empty());
            // A refused locked export leaves 2000 in the object's frame error code.
            EXPECT_EQ(recorder.dwFrameErrorCode, 2000u);
            const std::string lines = trace().substr(mark);
            EXPECT_NE(lines.find(std::string(c.operation) + ": driver busy!!"), std::string::npos)
                << lines;
            // Refused during a job, the export does not wait at all: the trace has no timeout
            // line.
            EXPECT_EQ(lines.find("timeout"), std::string::npos) << "no wait for the lock";
        }
        delete gpScanner;
        gpScanner = nullptr;
    }
}

TEST_F(ShortWaitFrameTest, LockNotGrantedInTimeRefusesWith2000) {
    for (const BehaviourCase& c : kBehaviours) {
        SCOPED_TRACE(c.operation);
        RecordingScanner& recorder = useRecorder();
        // Here the holder takes the lock without a job, so the locked exports wait the 50 ms and
        // then give up.
        OtherHolder other(/*job=*/false);
        const std::size_t mark = trace().size();
        if (c.behaviour == Behaviour::None) {
            EXPECT_EQ(c.call(), 1);
            // The unlocked export runs at once whether or not another thread holds the lock.
            EXPECT_EQ(recorder.log->size(), 1u);
        } else {
            EXPECT_EQ(c.call(), 0);
            EXPECT_TRUE(recorder.log->empty());
            EXPECT_EQ(recorder.dwFrameErrorCode, 2000u);
            EXPECT_NE(
                trace().substr(mark).find(std::string(c.operation) + ": timeout, driver busy!!"),
                std::string::npos);
        }
        delete gpScanner;
        gpScanner = nullptr;
    }
}

// --- The firmware image and its byte sum

// The device takes an image and its sum as one write only when nothing comes between them, so
// the process keeps the lock from the image to the end of its next call.
TEST_F(DriverFrameTest, FirmwareImageKeepsTheLockUntilTheNextCallEnds) {
    // kept is what the test expects after the first write: whether the lock is still held for the
    // next call.
    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint8_t region;
        std::uint8_t result;
        bool kept;
    };
    // Only a successful region-2 write whose size is not 4 keeps the lock. For example, size 4 in
    // region 2 is taken as the sum, region 1 is ignored, and result 0 releases.
    const Case cases[] = {
        {"firmware image", 0x80000, 2, 1, true},
        {"image of one byte", 1, 2, 1, true},
        {"the byte sum itself", 4, 2, 1, false},
        {"another region", 0x80000, 1, 1, false},
        {"a failed image write", 0x80000, 2, 0, false},
    };
    // It is static because 0x80000 is 524288 bytes, too large for the stack. Its contents do not
    // matter here.
    static const std::uint8_t data[0x80000] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingScanner& recorder = useRecorder();
        recorder.results["WriteFlashRAMData"] = c.result;
        EXPECT_EQ(WriteFlashRAMData(data, c.size, c.region), c.result);
        EXPECT_EQ(lockIsFree(), !c.kept);
        EXPECT_EQ(LockKeptUntilNextCall(), c.kept);
        // Any next call that releases the lock ends the keeping, and runs under the lock.
        recorder.results.clear();
        EXPECT_EQ(WriteFlashRAMData(data, 4, 2), 1);
        EXPECT_TRUE(lockIsFree());
        EXPECT_FALSE(LockKeptUntilNextCall());
        // The closing call ran inside the kept hold, not in a fresh one taken after a gap.
        EXPECT_TRUE(recorder.log->back().lockHeld);
        delete gpScanner;
        gpScanner = nullptr;
    }
}

TEST_F(ShortWaitFrameTest, AnotherProcessWaitingForTheLockGetsItOnlyAfterTheByteSum) {
    RecordingScanner& recorder = useRecorder();
    static const std::uint8_t image[0x8000] = {};
    // Each 0x8000-byte piece (32768 bytes) is a non-sum write to region 2, so after each piece the
    // lock stays kept.
    ASSERT_EQ(WriteFlashRAMData(image, sizeof image, 2), 1);
    // A waiting process is refused while the lock is kept, even across pieces of the image.
    EXPECT_FALSE(lockIsFree());
    ASSERT_EQ(WriteFlashRAMData(image, sizeof image, 2), 1);
    EXPECT_FALSE(lockIsFree());
    const std::uint8_t sum[4] = {0, 0, 1, 0x26};
    // Only the 4-byte write ends the keeping, and the probe is then granted.
    ASSERT_EQ(WriteFlashRAMData(sum, sizeof sum, 2), 1);
    EXPECT_TRUE(lockIsFree());
    EXPECT_EQ(recorder.operations(),
              std::vector<std::string>(3, "WriteFlashRAMData"));
}

TEST_F(DriverFrameTest, KeptLockEndsWithTerminateDriverAndWithOtherLockedCalls) {
    static const std::uint8_t image[64] = {};
    // Another locked export ends the keeping.
    useRecorder();
    ASSERT_EQ(WriteFlashRAMData(image, sizeof image, 2), 1);
    EXPECT_EQ(DoPaperFeed(), 1);
    EXPECT_TRUE(lockIsFree());
    // So does TerminateDriver (the tool unloads after a failed byte sum write).
    ASSERT_EQ(WriteFlashRAMData(image, sizeof image, 2), 1);
    // TerminateDriver also clears the kept state, so the next process is not left waiting on a
    // holder that unloaded.
    EXPECT_EQ(TerminateDriver(), 1);
    EXPECT_TRUE(lockIsFree());
    EXPECT_FALSE(LockKeptUntilNextCall());
    // Calls that take no lock leave it kept.
    useRecorder();
    ASSERT_EQ(WriteFlashRAMData(image, sizeof image, 2), 1);
    std::uint8_t line[4];
    // ReadScan takes no lock, so it neither uses up nor ends the kept hold.
    ReadScan(0, line, sizeof line);
    EXPECT_FALSE(lockIsFree());
}

TEST_F(DriverFrameTest, ARefusedThreadLeavesTheHoldersKeepRequestToTheHolder) {
    useRecorder();
    // The test thread takes the lock by name and marks the keep itself, without a firmware write.
    ASSERT_EQ(AcquireSYSControl("holder"), 1);
    KeepLockUntilNextCall();
    // Another thread of the process, refused the lock meanwhile, passes through the release.
    std::thread([] { frame_detail::ReleaseAfterRefusal("refused"); }).join();
    // The holder's own release then finds the keep still pending, so the lock stays held.
    EXPECT_EQ(ReleaseSYSControl("holder"), 1);
    EXPECT_TRUE(LockKeptUntilNextCall()) << "the refused thread took the holder's keep";
    EXPECT_FALSE(lockIsFree());
    EXPECT_EQ(DoPaperFeed(), 1);
    EXPECT_TRUE(lockIsFree()) << "the next locked call ends the keeping";
}

TEST_F(DriverFrameTest, KeptLockOfAThreadThatEndedIsRecoveredByTheNextWaiter) {
    RecordingScanner& recorder = useRecorder();
    static const std::uint8_t image[64] = {};
    // The writer thread ends while the lock is kept, which leaves a holder that no longer exists.
    std::thread([&] { ASSERT_EQ(WriteFlashRAMData(image, sizeof image, 2), 1); }).join();
    // The main thread's locked call recovers the lock, runs, and clears the kept state, with no
    // refusal code.
    EXPECT_EQ(DoPaperFeed(), 1) << "the waiter that finds the ended holder goes on";
    EXPECT_EQ(recorder.dwFrameErrorCode, 0u);
    EXPECT_FALSE(LockKeptUntilNextCall());
    EXPECT_TRUE(lockIsFree());
}

TEST_F(DriverFrameTest, InsideOwnJobOnlyJobAwareAndUnlockedExportsRun) {
    for (const BehaviourCase& c : kBehaviours) {
        SCOPED_TRACE(c.operation);
        RecordingScanner& recorder = useRecorder();
        // The recorder's log is cleared after the job starts, so only the call under test is
        // counted.
        ASSERT_EQ(StartScanJob(), 1);
        recorder.log->clear();

        // Only job-aware and unlocked exports run inside the caller's own job. The other locked
        // ones are refused with 2000, because taking the lock again is not allowed.
        const bool runs = c.behaviour == Behaviour::JobAware || c.behaviour == Behaviour::None;
        EXPECT_EQ(c.call(), runs ? 1 : 0);
        EXPECT_EQ(recorder.log->size(), runs ? 1u : 0u);
        EXPECT_EQ(recorder.dwFrameErrorCode, runs ? 0u : 2000u);
        // A refusal inside the job does not give up the job's hold.
        EXPECT_TRUE(ghMutex->heldByCallingThread()) << "the job keeps its lock";
        EXPECT_FALSE(lockIsFree());

        EXPECT_EQ(StopScanJob(), 1);
        // A single StopScanJob release frees the lock, so the job-aware call inside the job did
        // not add a second hold.
        EXPECT_TRUE(lockIsFree()) << "one release ends the job's single hold";
        delete gpScanner;
        gpScanner = nullptr;
    }
}

TEST_F(DriverFrameTest, WithoutTheLockObjectLockedExportsAreRefusedWith2023) {
    // The process is detached and attached again, so the lock name is read anew from the
    // environment.
    DetachProcess();
    ::setenv(kLockNameVariable, "not/a/lock", 1);
    AttachProcess();
    ASSERT_EQ(ghMutex, nullptr);

    RecordingScanner& recorder = useRecorder();
    EXPECT_EQ(DoPaperFeed(), 0);
    EXPECT_EQ(LampOn(), 0);
    EXPECT_TRUE(recorder.log->empty());
    EXPECT_EQ(statusEx(), 2023u);
    // status gives the low byte: 2023 is 7×256 + 231, so it reports 231.
    EXPECT_EQ(status(), 2023 & 0xFF);
    EXPECT_NE(trace().find("DoPaperFeed: (RVO) MUTEX HANDLE IS INVALID"), std::string::npos);
    // ReadScan with a null buffer and length 0 still answers 1, since it needs no lock object.
    EXPECT_EQ(ReadScan(0, nullptr, 0), 1) << "unlocked exports still run";
}

TEST_F(DriverFrameTest, ARefusalIsReportedByEveryLaterStatusQuery) {
    attach(0x0336);
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(InitializeScanner(), 1);
    {
        OtherHolder other(/*job=*/true);
        // Refused during the other process's job, InitializeScanner leaves code 2000 behind.
        EXPECT_EQ(InitializeScanner(), 0);
    }
    // The later success does not clear the stored refusal. Each of the three queries below still
    // reports it.
    EXPECT_EQ(InitializeScanner(), 1) << "works again once the job ended";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(status(), 150);
        EXPECT_EQ(statusEx(), 2000u);
    }
    // 0xAA marks the status outputs, to show GetScannerStatus leaves the senses untouched when a
    // refusal is stored.
    std::uint8_t s1 = 0xAA, s2 = 0xAA, s3 = 0xAA, code = 0;
    ASSERT_EQ(GetScannerStatus(&s1, &s2, &s3, &code), 1);
    EXPECT_EQ(s1, 0xAA) << "the senses are not touched for a refusal";
}

// --- Scan jobs

TEST_F(DriverFrameTest, ScanJobHoldsTheLockFromStartToStopAcrossItsPages) {
    RecordingScanner& recorder = useRecorder();
    // The job state and the hold are set up even though the operation fails, and the export passes
    // the 0 through.
    recorder.results["StartScanJob"] = 0;  // the lock is held even when the operation fails
    EXPECT_EQ(StartScanJob(), 0);
    EXPECT_EQ(gJobOwner, 1);
    EXPECT_EQ(ScanJobActive(), 1);
    // gPerCallLock 0 means later calls rely on the job's hold instead of locking each call.
    EXPECT_EQ(gPerCallLock, 0);
    EXPECT_TRUE(recorder.log->at(0).lockHeld);

    // Starting and stopping pages inside a job only runs the page operations. The job and its lock
    // stay.
    EXPECT_EQ(StartScan(), 1);
    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(StartScan(), 1);
    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(ScanJobActive(), 1) << "pages do not end the job";
    EXPECT_FALSE(lockIsFree());

    recorder.results["StopScanJob"] = 5;
    // StopScanJob returns the operation's byte, 5 here, and resets both flags.
    EXPECT_EQ(StopScanJob(), 5);
    EXPECT_EQ(recorder.operations(),
              (std::vector<std::string>{"StartScanJob", "StartScan", "StopScan", "StartScan",
                                        "StopScan", "StopScanJob"}));
    EXPECT_EQ(gJobOwner, 0);
    EXPECT_EQ(ScanJobActive(), 0);
    EXPECT_EQ(gPerCallLock, 1);
    EXPECT_TRUE(lockIsFree());
}

TEST_F(DriverFrameTest, SingleScanHoldsTheLockFromStartScanToStopScan) {
    RecordingScanner& recorder = useRecorder();
    EXPECT_EQ(StartScan(), 1);
    // StartScan without a job opens one itself, running StartScanJob before its own operation.
    EXPECT_EQ(recorder.operations(), (std::vector<std::string>{"StartScanJob", "StartScan"}));
    EXPECT_EQ(ScanJobActive(), 1);
    EXPECT_EQ(gJobOwner, 1);
    // gPerCallLock stays 1 because the job came from StartScan and not from StartScanJob.
    EXPECT_EQ(gPerCallLock, 1);
    EXPECT_FALSE(lockIsFree());

    EXPECT_EQ(StopScan(), 1);
    // StopScan closes the job StartScan opened, running StopScanJob after its own operation.
    EXPECT_EQ(recorder.operations(),
              (std::vector<std::string>{"StartScanJob", "StartScan", "StopScan", "StopScanJob"}));
    EXPECT_EQ(ScanJobActive(), 0);
    EXPECT_EQ(gJobOwner, 0);
    EXPECT_TRUE(lockIsFree());
}

TEST_F(DriverFrameTest, FailedStopOfASingleScanSkipsTheJobStopButEndsTheScan) {
    RecordingScanner& recorder = useRecorder();
    ASSERT_EQ(StartScan(), 1);
    recorder.results["StopScan"] = 0;
    // The failed StopScan answers 0 and StopScanJob's operation is skipped, yet the job flag and
    // the lock are both cleared.
    EXPECT_EQ(StopScan(), 0);
    EXPECT_EQ(recorder.operations().back(), "StopScan");
    EXPECT_EQ(ScanJobActive(), 0);
    EXPECT_TRUE(lockIsFree());
}

TEST_F(DriverFrameTest, SingleScanThatCannotStartKeepsTheLockUntilStopScan) {
    RecordingScanner& recorder = useRecorder();
    recorder.results["StartScanJob"] = 0;
    // StartScanJob failed, so the scan operation never ran and no job flag is up, yet the lock is
    // still held.
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(recorder.operations(), std::vector<std::string>{"StartScanJob"});
    EXPECT_EQ(ScanJobActive(), 0);
    EXPECT_FALSE(lockIsFree());
    // StopScan then runs no operation, only releases, and answers 1.
    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(recorder.operations(), std::vector<std::string>{"StartScanJob"});
    EXPECT_TRUE(lockIsFree());
}

TEST_F(DriverFrameTest, StartScanWhoseScanFailsReportsZeroAndStaysInTheScan) {
    RecordingScanner& recorder = useRecorder();
    recorder.results["StartScan"] = 0;
    // The scan operation's 0 is reported, but the job stays open until StopScan ends it.
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(ScanJobActive(), 1);
    EXPECT_EQ(StopScan(), 1);
    EXPECT_TRUE(lockIsFree());
}

TEST_F(DriverFrameTest, StoppingWithoutAJobSucceedsAndReleasesNothingItDoesNotHold) {
    RecordingScanner& recorder = useRecorder();
    // With no job open, both stops answer 1 and run no operation.
    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(StopScanJob(), 1);
    EXPECT_TRUE(recorder.log->empty());
    EXPECT_TRUE(lockIsFree());
    EXPECT_NE(trace().find("StopScanJob: ReleaseMutex error!"), std::string::npos)
        << "the release of a lock not held fails harmlessly";
}

TEST_F(DriverFrameTest, SecondJobInTheSameProcessIsRefused) {
    RecordingScanner& recorder = useRecorder();
    ASSERT_EQ(StartScanJob(), 1);
    // Refused without running the operation, which leaves the first job and its single hold in
    // place.
    EXPECT_EQ(StartScanJob(), 0);
    EXPECT_EQ(recorder.operations(), std::vector<std::string>{"StartScanJob"});
    // One stop frees the lock, so the refused second start added no hold.
    EXPECT_EQ(StopScanJob(), 1);
    EXPECT_TRUE(lockIsFree());
}

TEST_F(DriverFrameTest, ReadPushButtonAnswersOneDuringAnyJobWithoutItsOperation) {
    RecordingScanner& recorder = useRecorder();
    {
        OtherHolder other(/*job=*/true);
        // During any job the export answers 1 without running the operation or storing a refusal.
        EXPECT_EQ(ReadPushButton(0), 1);
    }
    EXPECT_TRUE(recorder.log->empty());
    EXPECT_EQ(recorder.dwFrameErrorCode, 0u);
    recorder.results["ReadPushButton"] = 0;
    // When idle it runs under the lock and passes the operation's 0 through.
    EXPECT_EQ(ReadPushButton(0), 0);
    ASSERT_EQ(recorder.log->size(), 1u);
    EXPECT_TRUE((*recorder.log)[0].lockHeld);
}

TEST_F(DriverFrameTest, CheckNVMDataReachesTheDeviceOnlyForTheSecondFamily) {
    RecordingScanner& recorder = useRecorder();
    recorder.results["CheckNVMData"] = 0;
    // These ids are answered 1 at once: neither of the two second-family ids, nor 0 with no
    // device.
    for (std::uint16_t productId : {0x0336, 0x0B02, 0x0000}) {
        gUsbProductId = productId;
        EXPECT_EQ(CheckNVMData(nullptr), 1) << productId;
    }
    EXPECT_TRUE(recorder.log->empty());
    for (std::uint16_t productId : {0x00D3, 0x00D4}) {
        gUsbProductId = productId;
        // Only the two second-family ids from the table at the top reach the operation, which
        // answers 0 here.
        EXPECT_EQ(CheckNVMData(nullptr), 0) << productId;
    }
    ASSERT_EQ(recorder.log->size(), 2u);
    EXPECT_TRUE((*recorder.log)[0].lockHeld);
}

TEST_F(DriverFrameTest, DoCancelRunsOnlyDuringThisProcessesJob) {
    RecordingScanner& recorder = useRecorder();
    // Idle, or during another holder's job, DoCancel runs nothing; only this process's own job
    // lets it through.
    DoCancel();
    {
        OtherHolder other(/*job=*/true);
        DoCancel();
    }
    EXPECT_TRUE(recorder.log->empty());
    ASSERT_EQ(StartScanJob(), 1);
    DoCancel();
    EXPECT_EQ(recorder.operations().back(), "DoCancel");
    StopScanJob();
}

// A refused export of the job's own thread must not give the job's lock away: a caller of
// another process waiting for it would then talk to the device in the middle of the scan.
TEST_F(DriverFrameTest, RefusedLockReleasesExportKeepsTheJobsLock) {
    useRecorder();
    // The single scan's job leaves gPerCallLock at 1, which is what sets the job-aware rule below.
    ASSERT_EQ(StartScan(), 1);  // a single scan: gPerCallLock stays 1
    EXPECT_EQ(LampOn(), 0);
    // The job came from StartScan, so job-aware calls keep per-call locking and are refused like
    // the locked ones.
    EXPECT_EQ(SetScanParameter(nullptr), 0) << "job-aware outside a job behaves as locked";
    // Both refusals left the job's hold in place.
    EXPECT_FALSE(lockIsFree());
    EXPECT_EQ(StopScan(), 1);
    EXPECT_TRUE(lockIsFree());
}

// --- A holder that ends while holding the lock

// The call that finds the ended holder ends its job, recovers the lock and goes on: a rescan
// after a scanner was killed works at once.
TEST_F(DriverFrameTest, JobOfAThreadThatEndedIsEndedByTheNextCallWhichGoesOn) {
    RecordingScanner& recorder = useRecorder();
    // The worker opens a job and ends, leaving the lock and the process's job flags set by a
    // thread that is gone.
    std::thread([] { ASSERT_EQ(StartScanJob(), 1); }).join();
    ASSERT_EQ(ScanJobActive(), 1);

    // The call that finds the ended holder recovers the lock, clears the job, and then runs its
    // operation.
    EXPECT_EQ(LampOn(), 1) << "the call that finds the ended holder goes on";
    EXPECT_EQ(recorder.dwFrameErrorCode, 0u) << "no refusal for the status queries to report";
    EXPECT_EQ(recorder.operations().back(), "LampOn");
    EXPECT_EQ(ScanJobActive(), 0);
    EXPECT_EQ(gJobOwner, 0);
    // All three flags are back to their idle values, so later calls lock per call again.
    EXPECT_EQ(gPerCallLock, 1);
    EXPECT_TRUE(lockIsFree());
    EXPECT_NE(trace().find("LampOn: the lock's holder ended while holding it; recovered"),
              std::string::npos);

    // A second call runs normally, showing the recovery left nothing held.
    EXPECT_EQ(LampOn(), 1);
    EXPECT_TRUE(lockIsFree());
}

// Another process recovers the lock of this process's job thread, which ended while holding
// it: that clears the shared job flag, but this process's own flags still say it holds the
// lock for a job. Its next job-aware call or StopScanJob goes back to per-call locking, so it
// never talks to the device unlocked beside the others.
class ClearedJobTest : public DriverFrameTest,
                       public ::testing::WithParamInterface<const char*> {};

TEST_P(ClearedJobTest, NextJobAwareCallGoesBackToPerCallLocking) {
    RecordingScanner& recorder = useRecorder();
    // A worker opens a job and ends while holding the lock, leaving gPerCallLock 0 and gJobOwner
    // 1.
    std::thread([] { ASSERT_EQ(StartScanJob(), 1); }).join();
    ASSERT_EQ(gPerCallLock, 0);
    ASSERT_EQ(gJobOwner, 1);
    std::thread([] {
        // The other process's recovery: it finds the ended holder and clears the job flag.
        ASSERT_EQ(ghMutex->tryWait(), LockOutcome::OwnerDied);
        SetScanJobActive(0);
        int error = 0;
        ghMutex->release(error);
    }).join();

    const std::string call = GetParam();
    // The parameter picks which call must notice the job flag was cleared behind this process's
    // back.
    if (call == "StopScanJob") {
        StopScanJob();
    } else if (call == "SetScanParameter") {
        SetScanParameter(nullptr);
    } else {
        StartScan();
        StopScan();
    }
    // Whichever call ran, per-call locking is back and job ownership is dropped.
    EXPECT_EQ(gPerCallLock, 1);
    EXPECT_EQ(gJobOwner, 0);
    recorder.log->clear();
    SetScanParameter(nullptr);
    ASSERT_EQ(recorder.log->size(), 1u);
    // A job-aware call now takes the lock around its operation, instead of trusting a hold that is
    // gone.
    EXPECT_TRUE((*recorder.log)[0].lockHeld) << "a job-aware call ran unlocked";
    EXPECT_TRUE(lockIsFree());
}

// Each of the three calls is run as its own case.
INSTANTIATE_TEST_SUITE_P(Calls, ClearedJobTest,
                         ::testing::Values("StopScanJob", "SetScanParameter", "StartScan"));

TEST_F(DriverFrameTest, LockOfAThreadThatEndedIsRecoveredByTheWaitingCall) {
    RecordingScanner& recorder = useRecorder();
    // The worker takes the lock directly and ends without releasing it.
    std::thread([] { ASSERT_EQ(ghMutex->wait(1000), LockOutcome::Granted); }).join();

    // DoPaperFeed recovers the lock left by the ended holder and goes on, storing no refusal.
    EXPECT_EQ(DoPaperFeed(), 1) << "the first call after the holder ended is not refused";
    EXPECT_EQ(recorder.dwFrameErrorCode, 0u);
    EXPECT_NE(trace().find("DoPaperFeed: the lock's holder ended while holding it; recovered"),
              std::string::npos);
    EXPECT_TRUE(lockIsFree());
    EXPECT_EQ(DoPaperFeed(), 1);
    // Both feeds ran, the first after the recovery and the second with a normal lock.
    EXPECT_EQ(recorder.operations(), (std::vector<std::string>{"DoPaperFeed", "DoPaperFeed"}));
}

// --- Every built-in model of the simulated device, through the exports

TEST_F(DriverFrameTest, EveryBuiltInModelLinksAndReportsItsModel) {
    for (const mfp::sim::ModelEntry& model : mfp::sim::modelTable()) {
        SCOPED_TRACE(model.productId);
        // Each model goes on slot 7, which is detached at the end of the round.
        attach(model.productId, 7);
        // The channel does not look for the model without fax (0x0335).
        const bool supported = IsSupportedDevice(model.vendorId, model.productId);
        // Models IsSupportedDevice rejects are not found, so InitializeDriver answers 0 and falls
        // back to the null device.
        ASSERT_EQ(InitializeDriver(), supported ? 1 : 0);
        if (supported) {
            ASSERT_EQ(InitializeScanner(), 1);
            SCANNER_ABILITY_EX ability{};
            ASSERT_EQ(GetScannerAbilityEx(&ability), 1);
            // Only the first productText.size() characters are compared, so Model may carry more
            // text after the product name.
            EXPECT_EQ(std::string(ability.Model).substr(0, model.productText.size()),
                      model.productText);
            EXPECT_EQ(dynamic_cast<CMfpScanner2*>(gpScanner) != nullptr,
                      model.family == mfp::sim::ModelFamily::B);
            EXPECT_EQ(status(), 0);
        } else {
            EXPECT_EQ(statusEx(), 129u);
        }
        // The object is freed directly rather than through TerminateDriver, so each round starts
        // with gpScanner null.
        delete gpScanner;
        gpScanner = nullptr;
        files->detach(7);
    }
}

// --- Lock settings

TEST_F(DriverFrameTest, LockWaitIs15000MsUnlessTheKnobSaysOtherwise) {
    // With no valid knob the lock wait is 15000 ms.
    EXPECT_EQ(LockTimeoutMs(), 15000u);
    // Letters, an empty text, a trailing letter and a negative number are each rejected, and the
    // default is kept.
    for (const char* text : {"abc", "", "12x", "-5"}) {
        // Detaching and attaching again makes the process read the knob anew.
        DetachProcess();
        ::setenv(kLockTimeoutVariable, text, 1);
        AttachProcess();
        EXPECT_EQ(LockTimeoutMs(), 15000u) << text;
    }
}

TEST_F(ShortWaitFrameTest, LockWaitComesFromTheKnob) {
    // The 50 ms set by the ShortWaitFrameTest constructor is what the process reads.
    EXPECT_EQ(LockTimeoutMs(), 50u);
}

// --- Shared data

TEST_F(DriverFrameTest, CountAndJobFlagLiveInTheLocksSharedData) {
    int error = 0;
    // The test opens the lock by name on its own, so it sees the shared data the way another
    // process would.
    auto view = mfp::platform::SystemLock::open(lockName, error);
    ASSERT_TRUE(view);
    // The view's bytes are read as SharedDriverData, and later checks see the exports' changes
    // through this same view.
    const auto* shared = reinterpret_cast<const SharedDriverData*>(view->sharedData().data());
    // The count is 1, from this process's attach alone.
    EXPECT_EQ(shared->gInstanceCount, 1);
    EXPECT_EQ(InstanceCount(), 1);

    useRecorder();
    ASSERT_EQ(StartScanJob(), 1);
    // StartScanJob raises the shared job flag that other processes read, and StopScanJob lowers
    // it.
    EXPECT_EQ(shared->gScanJobActive, 1);
    StopScanJob();
    EXPECT_EQ(shared->gScanJobActive, 0);
}

}  // namespace
}  // namespace lumascan::testing
