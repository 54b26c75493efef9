// What an exchange with the simulated device costs over its socket, next to the floor of the
// same conversation on a bare socket (open, the same transfers, close) with a server that
// does nothing but answer; and the simulator's resident size over a thousand firmware updates.
//
//   cmake --build build --target simulator_exchange_bench && build/bin/simulator_exchange_bench
#include <benchmark/benchmark.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/device_file_sim.h"
#include "platform/device_file_sim_protocol.h"
#include "sim/device_factory.h"
#include "sim/device_server.h"
#include "sim/firmware_image.h"

namespace {

namespace simwire = mfp::platform::simwire;

const std::uint8_t kTestUnitReady[10] = {};
const std::uint8_t kInquiry[10] = {0x12, 0, 0, 0, 96, 0, 0, 0, 0, 0};

// A fresh folder for a server's device files, removed with everything in it at the end of the
// benchmark, also when the benchmark is skipped.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mfp-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Serves the simulated fax model from the server's folder; false, with the benchmark skipped,
// when it cannot.
bool serveFaxModel(mfp::sim::DeviceServer& server, benchmark::State& state) {
    std::string error;
    if (server.add(mfp::sim::makeDevice(0x0336, 0), error) && server.start(error)) {
        return true;
    }
    state.SkipWithError(error.c_str());
    return false;
}

// The conversation of one exchange as the driver has it: open the device file, write the
// command block, read the data (when there is any), read the status byte, close.
bool exchange(mfp::platform::DeviceFileProvider& files, std::span<const std::uint8_t> block,
              std::size_t dataIn) {
    auto file = files.open(0);
    if (!file || !file->write(block).ok) {
        return false;
    }
    std::uint8_t buffer[256];
    if (dataIn != 0 && file->read({buffer, dataIn}).count != dataIn) {
        return false;
    }
    return file->read({buffer, 1}).count == 1;
}

// The floor: a server that answers each request of the wire form at once, with a reply of the
// size the simulator's would have, from one thread that serves one connection after another.
class BareServer {
public:
    explicit BareServer(const std::filesystem::path& folder) {
        path_ = folder / "usbscan0";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 64) != 0) {
            std::abort();
        }
        thread_ = std::thread([this] { run(); });
    }
    ~BareServer() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
        ::unlink(path_.c_str());
    }

private:
    void run() {
        while (!stop_) {
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            std::size_t pendingIn = 0;
            while (auto request = simwire::receiveMessage(client)) {
                std::vector<std::uint8_t> reply;
                simwire::beginMessage(reply);
                if (!request->empty() && (*request)[0] == simwire::kWrite) {
                    pendingIn = request->size() > 1 && (*request)[1] == 0x12 ? 96 : 0;
                    reply.insert(reply.end(), {1, 10, 0, 0, 0, 0, 0, 0, 0});
                } else {
                    const std::size_t count = pendingIn != 0 ? pendingIn : 1;
                    pendingIn = 0;
                    reply.insert(reply.end(), {1, 0, 0, 0, 0});
                    reply.resize(reply.size() + count, 0);
                }
                simwire::endMessage(reply);
                if (::send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
                    break;
                }
            }
            ::close(client);
        }
    }

    std::filesystem::path path_;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void runExchanges(benchmark::State& state, mfp::platform::DeviceFileProvider& files) {
    const bool inquiry = state.range(0) != 0;
    for (auto _ : state) {
        const bool ok = inquiry ? exchange(files, kInquiry, 96) : exchange(files, kTestUnitReady, 0);
        if (!ok) {
            state.SkipWithError("the exchange failed");
            break;
        }
    }
    state.SetLabel(inquiry ? "INQUIRY" : "TEST UNIT READY");
}

void BM_SocketFloor(benchmark::State& state) {
    const ScratchFolder folder;
    BareServer server(folder.path());
    mfp::platform::SimulatorDeviceFiles files(folder.path());
    runExchanges(state, files);
}
BENCHMARK(BM_SocketFloor)->Arg(0)->Arg(1)->UseRealTime();

void BM_SimulatorExchange(benchmark::State& state) {
    const ScratchFolder folder;
    mfp::sim::DeviceServer server(folder.path());
    if (!serveFaxModel(server, state)) {
        return;
    }
    mfp::platform::SimulatorDeviceFiles files(folder.path());
    runExchanges(state, files);
    server.stop();
}
BENCHMARK(BM_SimulatorExchange)->Arg(0)->Arg(1)->UseRealTime();

// Both side by side, one exchange of each in turn, so that the load of the machine weighs on
// both alike: the median time of each (a median, because on a busy machine a few exchanges
// wait for a processor many times as long as the rest) and the simulator's cost as a multiple
// of the floor.
void BM_SimulatorOverFloor(benchmark::State& state) {
    const ScratchFolder floorFolder;
    const ScratchFolder simulatorFolder;
    BareServer bare(floorFolder.path());
    mfp::sim::DeviceServer server(simulatorFolder.path());
    if (!serveFaxModel(server, state)) {
        return;
    }
    mfp::platform::SimulatorDeviceFiles floorFiles(floorFolder.path());
    mfp::platform::SimulatorDeviceFiles simulatorFiles(simulatorFolder.path());
    const bool inquiry = state.range(0) != 0;
    const std::span<const std::uint8_t> block = inquiry ? kInquiry : kTestUnitReady;
    const std::size_t dataIn = inquiry ? 96 : 0;
    using Clock = std::chrono::steady_clock;
    std::vector<double> floorTimes;
    std::vector<double> simulatorTimes;
    auto micros = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool floorOk = exchange(floorFiles, block, dataIn);
        const auto middle = Clock::now();
        const bool simulatorOk = exchange(simulatorFiles, block, dataIn);
        const auto end = Clock::now();
        if (!floorOk || !simulatorOk) {
            state.SkipWithError("an exchange failed");
            break;
        }
        floorTimes.push_back(micros(middle - start));
        simulatorTimes.push_back(micros(end - middle));
    }
    auto median = [](std::vector<double>& times) {
        if (times.empty()) {
            return 0.0;
        }
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    const double floorUs = median(floorTimes);
    const double simulatorUs = median(simulatorTimes);
    state.counters["floor_us"] = floorUs;
    state.counters["simulator_us"] = simulatorUs;
    state.counters["ratio"] = simulatorUs / floorUs;
    state.SetLabel(inquiry ? "INQUIRY" : "TEST UNIT READY");
    server.stop();
}
BENCHMARK(BM_SimulatorOverFloor)->Arg(0)->Arg(1);

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Firmware downloads (SEND type 0x90: the image and its sum in one command) through the
// socket: the resident size after ten, once the exchange log is full (1024 exchanges), and
// after a thousand more.
void BM_ResidentSizeOverFirmwareUpdates(benchmark::State& state) {
    const ScratchFolder folder;
    mfp::sim::DeviceServer server(folder.path());
    if (!serveFaxModel(server, state)) {
        return;
    }
    mfp::platform::SimulatorDeviceFiles files(folder.path());
    auto data = mfp::sim::makeFirmwareImage("HX5500Z", "1.60", 0x60000, false);
    const std::uint32_t sum = mfp::sim::byteSum(data);
    data.insert(data.end(), {std::uint8_t(sum >> 24), std::uint8_t(sum >> 16),
                             std::uint8_t(sum >> 8), std::uint8_t(sum)});
    const std::uint8_t block[10] = {0x2A, 0, 0x90, 0, 0, 0,
                                    std::uint8_t(data.size() >> 16),
                                    std::uint8_t(data.size() >> 8), std::uint8_t(data.size()),
                                    0};
    long afterTen = 0;
    long logFull = 0;
    for (auto _ : state) {
        for (int update = 0; update < 2048; ++update) {
            auto file = files.open(0);
            std::uint8_t status = 0xEE;
            if (!file || !file->write(block).ok || !file->write(data).ok ||
                !file->read({&status, 1}).ok || status != 0) {
                state.SkipWithError("an update failed");
                break;
            }
            if (update == 9) {
                afterTen = residentKiB();
            } else if (update == 1023) {
                logFull = residentKiB();
            }
        }
    }
    const long afterAll = residentKiB();
    state.counters["rss_10_KiB"] = static_cast<double>(afterTen);
    state.counters["rss_1024_KiB"] = static_cast<double>(logFull);
    state.counters["rss_2048_KiB"] = static_cast<double>(afterAll);
    server.stop();
}
BENCHMARK(BM_ResidentSizeOverFirmwareUpdates)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
