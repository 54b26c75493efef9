// Test support for the driver library: a frame attached to a lock of its own (as a process
// that loaded the library), the trace lines it wrote, and a device object that records which
// operations the exports reached.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/exports/exports.h"
#include "driver/exports/frame.h"
#include "tests/support/simulated_device_test.h"

namespace lumascan::testing {

// The driver's trace lines go to one file per test process; a test reads what it added.
class TraceLog {
public:
    static void install() {
        static const std::string path = [] {
            std::string file = "/tmp/lumascan_trace_" + std::to_string(::getpid()) + ".log";
            std::remove(file.c_str());
            ::setenv("LUMASCAN_TRACE_FILE", file.c_str(), 1);
            std::atexit([] { std::remove(path_.c_str()); });
            return file;
        }();
        path_ = path;
    }
    static std::size_t size() { return read().size(); }
    static std::string since(std::size_t mark) { return read().substr(mark); }

private:
    static std::string read() {
        std::ifstream file(path_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static inline std::string path_;
};

// A process that has loaded the library: the frame attached to a lock no other test uses.
class FrameTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        TraceLog::install();
        traceMark_ = TraceLog::size();
        static int counter = 0;
        lockName = "lumascan_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        ::setenv(kLockNameVariable, lockName.c_str(), 1);
        if (lockTimeoutMs != 0) {
            ::setenv(kLockTimeoutVariable, std::to_string(lockTimeoutMs).c_str(), 1);
        }
        AttachProcess();
    }

    void TearDown() override {
        delete gpScanner;
        gpScanner = nullptr;
        gUsbProductId = 0;
        SetScanJobActive(0);
        DetachProcess();
        mfp::platform::SystemLock::remove(lockName);
        ::unsetenv(kLockNameVariable);
        ::unsetenv(kLockTimeoutVariable);
        SimulatedDeviceTest::TearDown();
    }

    std::string trace() const { return TraceLog::since(traceMark_); }

    std::uint8_t status() {
        std::uint8_t s1 = 0xAA, s2 = 0xAA, s3 = 0xAA, code = 0xAA;
        EXPECT_EQ(GetScannerStatus(&s1, &s2, &s3, &code), 1);
        return code;
    }
    std::uint32_t statusEx() {
        std::uint8_t s1 = 0xAA, s2 = 0xAA, s3 = 0xAA;
        std::uint32_t code = 0xAAAA;
        EXPECT_EQ(GetScannerStatusEx(&s1, &s2, &s3, &code), 1);
        return code;
    }

    // Runs `body` on another thread of this process and waits for it to end.
    static void onOtherThread(const std::function<void()>& body) {
        std::thread thread(body);
        thread.join();
    }

    std::string lockName;
    std::uint32_t lockTimeoutMs = 0;  // 0: the delivered 15000 ms

private:
    std::size_t traceMark_ = 0;
};

// A device object whose operations record that they ran, whether their thread held the
// system-wide lock then, and answer what the test sets.
class RecordingScanner final : public CScannerBase {
public:
    struct Call {
        std::string operation;
        bool lockHeld;
    };

    ~RecordingScanner() override { record("destructor"); }

    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const Call& call : *log) {
            names.push_back(call.operation);
        }
        return names;
    }

    std::uint8_t StartScanJob() override { return record("StartScanJob"); }
    std::uint8_t StartScan() override { return record("StartScan"); }
    std::uint8_t StopScan() override { return record("StopScan"); }
    std::uint8_t StopScanJob() override { return record("StopScanJob"); }
    std::uint8_t TerminateDriver() override { return record("TerminateDriver"); }
    void DoCancel() override { record("DoCancel"); }
    std::uint8_t DoPaperFeed() override { return record("DoPaperFeed"); }
    std::uint8_t LampOn() override { return record("LampOn"); }
    std::uint8_t SetScanParameter(SCAN_PARAMETER*) override { return record("SetScanParameter"); }
    std::uint8_t ReadScan(std::uint32_t, std::uint8_t*, std::uint32_t) override {
        return record("ReadScan");
    }
    std::uint8_t ReadPushButton(std::uint32_t) override { return record("ReadPushButton"); }
    std::uint8_t CheckNVMData(NVM_INIT_RECORD*) override { return record("CheckNVMData"); }
    std::uint8_t WriteFlashRAMData(const std::uint8_t*, std::uint32_t, std::uint8_t) override {
        return record("WriteFlashRAMData");
    }

    bool HasScanThread() const override { return scanThread; }

    std::map<std::string, std::uint8_t> results;  // absent: 1
    bool scanThread = false;
    // What ran, kept beyond the object's destruction for whoever holds a copy.
    std::shared_ptr<std::vector<Call>> log = std::make_shared<std::vector<Call>>();

private:
    std::uint8_t record(const std::string& operation) {
        log->push_back({operation, ghMutex != nullptr && ghMutex->heldByCallingThread()});
        const auto it = results.find(operation);
        return it == results.end() ? 1 : it->second;
    }
};

}  // namespace lumascan::testing
