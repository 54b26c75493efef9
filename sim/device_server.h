// Serves simulated devices as Unix sockets "usbscan<n>" in a folder, and a control socket
// "mfpsim.ctl" through which a person or a test inspects and steers the running devices.
//
// Each device is served by one thread that waits on its socket and on all of its connections
// at once; the control socket has a thread of its own. No connection, idle or hostile, holds
// a thread, and stopping the server waits for nothing a client does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"
#include "sim/device_model.h"

namespace mfp::sim {

class DeviceServer {
public:
    // Bounds on what clients can make the server hold.
    struct Limits {
        std::size_t connectionsPerDevice = 4096;  // further connections are closed at once
        std::size_t controlClients = 64;          // control connections open at once
        std::size_t controlLineLength = 8192;     // longest control line, its line break included
        int controlTimeoutMs = 10000;             // to send a whole line and take the answer
    };

    explicit DeviceServer(std::filesystem::path folder);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Before start().
    void setLimits(const Limits& limits) { limits_ = limits; }
    // Adds a device before start(); false when its device file number is taken.
    bool add(std::shared_ptr<DeviceModel> device, std::string& error);
    // Binds the sockets and starts serving; false (with `error`) when a socket cannot be bound.
    bool start(std::string& error);
    // Stops serving, closes every connection and removes the sockets.
    void stop();
    // Blocks until requestStop() (or the "stop" control command) or stop().
    void wait();
    void requestStop();

    // Appends every finished exchange of every device to `path`.
    bool setLogFile(const std::filesystem::path& path, std::string& error);

    std::shared_ptr<DeviceModel> device(int index) const;
    std::vector<int> indexes() const;
    const std::filesystem::path& folder() const { return folder_; }
    // Connections the device's thread serves at this moment.
    std::size_t connectionCount(int index) const;

    // Makes a vanished device present again under its socket.
    bool reappear(int index, std::string& error);
    // Returns once the device's socket and connections agree with its presence (a vanished
    // device has neither).
    void settle(int index);

    // Control commands: the first word selects the handler; it gets the remaining words and
    // answers text, setting `ok` to false for a failure.
    using ControlHandler =
        std::function<std::string(DeviceServer&, const std::vector<std::string>&, bool& ok)>;
    void addControlCommand(const std::string& name, std::string usage, ControlHandler handler);
    std::vector<std::string> controlCommandNames() const;
    // Runs one control line as the control socket would; "ok\n" or "error: ...\n" first.
    std::string control(const std::string& line);

private:
    struct Served;

    void serveDevice(Served& served);
    void reconcile(Served& served);
    void controlLoop();
    void installBuiltInCommands();

    std::filesystem::path folder_;
    Limits limits_;
    // The list of devices; each device's own state is its thread's or under Served::mutex.
    mutable platform::Mutex mutex_;
    std::map<int, std::unique_ptr<Served>> devices_ GUARDED_BY(mutex_);
    // Set by start() before the threads that read them begin, closed after they end.
    int controlSocket_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread controlThread_;
    std::atomic<bool> running_{false};
    platform::Mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopRequested_ GUARDED_BY(stopMutex_) = false;

    platform::Mutex logMutex_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile_ GUARDED_BY(logMutex_){nullptr,
                                                                                   &std::fclose};

    struct ControlCommand {
        std::string usage;
        ControlHandler handler;
    };
    std::map<std::string, ControlCommand> controlCommands_;
};

// Connects to a running server's control socket and runs one command line.
// Nullopt when no server answers in `folder`.
std::optional<std::string> sendControl(const std::filesystem::path& folder,
                                       const std::string& line);

}  // namespace mfp::sim
