// Serves simulated devices as Unix sockets "usbscan<n>" in a folder, and a control socket
// "mfpsim.ctl" through which a person or a test inspects and steers the running devices.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/device_model.h"

namespace mfp::sim {

class DeviceServer {
public:
    explicit DeviceServer(std::filesystem::path folder);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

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

    // Makes a vanished device present again under its socket.
    bool reappear(int index, std::string& error);

    // Control commands: the first word selects the handler; it gets the remaining words and
    // answers text, setting `ok` to false for a failure.
    using ControlHandler =
        std::function<std::string(DeviceServer&, const std::vector<std::string>&, bool& ok)>;
    void addControlCommand(const std::string& name, std::string usage, ControlHandler handler);
    // Runs one control line as the control socket would; "ok\n" or "error: ...\n" first.
    std::string control(const std::string& line);

private:
    struct Served;

    bool bindDevice(Served& served, std::string& error);
    void closeDevice(Served& served);
    void acceptLoop();
    void serveClient(int client, std::shared_ptr<DeviceModel> device);
    void serveControl(int client);
    void installBuiltInCommands();

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<int, std::unique_ptr<Served>> devices_;
    int controlSocket_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread acceptor_;
    std::set<int> clientSockets_;
    int activeClients_ = 0;
    std::condition_variable clientsDone_;
    std::atomic<bool> running_{false};
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopRequested_ = false;

    std::mutex logMutex_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile_{nullptr, &std::fclose};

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
