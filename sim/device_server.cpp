// Socket serving and control commands of the simulator program.
#include "sim/device_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/device_file_sim_protocol.h"

namespace mfp::sim {

namespace simwire = platform::simwire;

struct DeviceServer::Served {
    std::shared_ptr<DeviceModel> device;
    int listenSocket = -1;
    std::set<int> clients;
};

namespace {

constexpr const char* kControlName = "mfpsim.ctl";

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int listenOn(const std::filesystem::path& path, std::string& error) {
    const auto address = socketAddress(path);
    if (!address) {
        error = "socket path too long: " + path.string();
        return -1;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    ::unlink(path.c_str());
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(socket, 64) != 0) {
        error = "cannot listen on " + path.string() + ": " + std::strerror(errno);
        ::close(socket);
        return -1;
    }
    // The owner and the group may use the device, as with a real device node.
    ::chmod(path.c_str(), 0660);
    return socket;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

std::optional<int> parseIndex(const std::string& text) {
    try {
        std::size_t used = 0;
        const int index = std::stoi(text, &used, 0);
        if (used == text.size() && index >= 0 && index < platform::kDeviceFileCount) {
            return index;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string hex16(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

}  // namespace

DeviceServer::DeviceServer(std::filesystem::path folder) : folder_(std::move(folder)) {
    installBuiltInCommands();
}

DeviceServer::~DeviceServer() { stop(); }

bool DeviceServer::add(std::shared_ptr<DeviceModel> device, std::string& error) {
    std::lock_guard lock(mutex_);
    const int index = device->withState([](DeviceState& state) { return state.index; });
    if (devices_.count(index) != 0) {
        error = "device file " + std::to_string(index) + " is given twice";
        return false;
    }
    auto served = std::make_unique<Served>();
    served->device = std::move(device);
    devices_[index] = std::move(served);
    return true;
}

bool DeviceServer::bindDevice(Served& served, std::string& error) {
    const int index = served.device->withState([](DeviceState& state) { return state.index; });
    served.listenSocket = listenOn(folder_ / ("usbscan" + std::to_string(index)), error);
    if (served.listenSocket < 0) {
        return false;
    }
    DeviceModel* model = served.device.get();
    served.device->setDisappearListener([this, index, model] {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(index);
        if (it != devices_.end() && it->second->device.get() == model) {
            closeDevice(*it->second);
        }
        if (wakePipe_[1] >= 0) {
            const char wake = 'w';
            (void)!::write(wakePipe_[1], &wake, 1);
        }
    });
    return true;
}

// Removes the device's socket and cuts its connections: to its users the device is gone.
void DeviceServer::closeDevice(Served& served) {
    if (served.listenSocket >= 0) {
        ::close(served.listenSocket);
        served.listenSocket = -1;
        const int index = served.device->withState([](DeviceState& state) { return state.index; });
        ::unlink((folder_ / ("usbscan" + std::to_string(index))).c_str());
    }
    for (int client : served.clients) {
        ::shutdown(client, SHUT_RDWR);
    }
}

bool DeviceServer::start(std::string& error) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        for (auto& [index, served] : devices_) {
            if (!bindDevice(*served, error)) {
                return false;
            }
        }
    }
    controlSocket_ = listenOn(folder_ / kControlName, error);
    if (controlSocket_ < 0) {
        return false;
    }
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void DeviceServer::acceptLoop() {
    while (running_) {
        std::vector<pollfd> polled{{wakePipe_[0], POLLIN, 0}, {controlSocket_, POLLIN, 0}};
        std::vector<Served*> owners{nullptr, nullptr};
        {
            std::lock_guard lock(mutex_);
            for (auto& [index, served] : devices_) {
                if (served->listenSocket >= 0) {
                    polled.push_back({served->listenSocket, POLLIN, 0});
                    owners.push_back(served.get());
                }
            }
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (polled[0].revents != 0) {
            char drain[64];
            (void)!::read(wakePipe_[0], drain, sizeof drain);
            continue;  // the set of sockets changed, or we stop
        }
        if (polled[1].revents & POLLIN) {
            const int client = ::accept4(controlSocket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                std::lock_guard lock(mutex_);
                ++activeClients_;
                std::thread([this, client] { serveControl(client); }).detach();
            }
        }
        for (std::size_t i = 2; i < polled.size(); ++i) {
            if (!(polled[i].revents & POLLIN)) {
                continue;
            }
            std::lock_guard lock(mutex_);
            Served* served = owners[i];
            if (served->listenSocket != polled[i].fd) {
                continue;  // closed meanwhile
            }
            const int client = ::accept4(served->listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            served->clients.insert(client);
            clientSockets_.insert(client);
            ++activeClients_;
            std::thread([this, client, device = served->device] { serveClient(client, device); })
                .detach();
        }
    }
}

void DeviceServer::serveClient(int client, std::shared_ptr<DeviceModel> device) {
    while (true) {
        auto request = simwire::receiveMessage(client);
        if (!request || request->empty()) {
            break;
        }
        std::vector<std::uint8_t> reply;
        const std::uint8_t operation = (*request)[0];
        if (operation == simwire::kDescriptor) {
            const bool present = device->present();
            const auto descriptor = device->descriptor();
            reply.push_back(present ? 1 : 0);
            simwire::putU16(reply, descriptor.vendorId);
            simwire::putU16(reply, descriptor.productId);
            simwire::putU16(reply, descriptor.release);
            simwire::putU16(reply, descriptor.languageId);
        } else if (operation == simwire::kWrite) {
            const auto result =
                device->hostWrite(std::span<const std::uint8_t>(*request).subspan(1));
            reply.push_back(result.ok ? 1 : 0);
            simwire::putU32(reply, static_cast<std::uint32_t>(result.count));
            simwire::putU32(reply, static_cast<std::uint32_t>(result.systemError));
        } else if (operation == simwire::kRead && request->size() >= 5) {
            std::vector<std::uint8_t> data(simwire::getU32(*request, 1));
            const auto result = device->hostRead(data);
            reply.push_back(result.ok ? 1 : 0);
            simwire::putU32(reply, static_cast<std::uint32_t>(result.systemError));
            reply.insert(reply.end(), data.begin(),
                         data.begin() + static_cast<std::ptrdiff_t>(result.ok ? result.count : 0));
        } else {
            break;
        }
        if (!device->present() || !simwire::sendMessage(client, reply)) {
            break;
        }
    }
    std::lock_guard lock(mutex_);
    for (auto& [index, served] : devices_) {
        served->clients.erase(client);
    }
    clientSockets_.erase(client);
    ::close(client);
    --activeClients_;
    clientsDone_.notify_all();
}

void DeviceServer::serveControl(int client) {
    std::string line;
    char c = 0;
    while (::read(client, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    const std::string answer = control(line);
    std::size_t sent = 0;
    while (sent < answer.size()) {
        const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::close(client);
    std::lock_guard lock(mutex_);
    --activeClients_;
    clientsDone_.notify_all();
}

void DeviceServer::stop() {
    if (!running_.exchange(false)) {
        return;
    }
    if (wakePipe_[1] >= 0) {
        const char wake = 's';
        (void)!::write(wakePipe_[1], &wake, 1);
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::unique_lock lock(mutex_);
    for (auto& [index, served] : devices_) {
        served->device->setDisappearListener(nullptr);
        closeDevice(*served);
    }
    for (int client : clientSockets_) {
        ::shutdown(client, SHUT_RDWR);
    }
    clientsDone_.wait(lock, [this] { return activeClients_ == 0; });
    if (controlSocket_ >= 0) {
        ::close(controlSocket_);
        controlSocket_ = -1;
        ::unlink((folder_ / kControlName).c_str());
    }
    for (int& end : wakePipe_) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
    lock.unlock();
    requestStop();
}

void DeviceServer::requestStop() {
    std::lock_guard stopLock(stopMutex_);
    stopRequested_ = true;
    stopped_.notify_all();
}

void DeviceServer::wait() {
    std::unique_lock lock(stopMutex_);
    stopped_.wait(lock, [this] { return stopRequested_; });
}

bool DeviceServer::setLogFile(const std::filesystem::path& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    {
        std::lock_guard lock(logMutex_);
        logFile_.reset(file);
    }
    std::lock_guard lock(mutex_);
    for (auto& [index, served] : devices_) {
        served->device->setLogListener([this, index = index](const Exchange& exchange) {
            std::lock_guard logLock(logMutex_);
            if (logFile_) {
                std::fprintf(logFile_.get(), "usbscan%d %s", index,
                             describeExchange(exchange).c_str());
                std::fflush(logFile_.get());
            }
        });
    }
    return true;
}

std::shared_ptr<DeviceModel> DeviceServer::device(int index) const {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(index);
    return it == devices_.end() ? nullptr : it->second->device;
}

std::vector<int> DeviceServer::indexes() const {
    std::lock_guard lock(mutex_);
    std::vector<int> result;
    for (const auto& [index, served] : devices_) {
        result.push_back(index);
    }
    return result;
}

bool DeviceServer::reappear(int index, std::string& error) {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(index);
    if (it == devices_.end()) {
        error = "no device " + std::to_string(index);
        return false;
    }
    Served& served = *it->second;
    served.device->setPresent(true);
    if (served.listenSocket < 0 && !bindDevice(served, error)) {
        return false;
    }
    const char wake = 'a';
    (void)!::write(wakePipe_[1], &wake, 1);
    return true;
}

void DeviceServer::addControlCommand(const std::string& name, std::string usage,
                                     ControlHandler handler) {
    controlCommands_[name] = {std::move(usage), std::move(handler)};
}

std::string DeviceServer::control(const std::string& line) {
    const std::vector<std::string> words = splitWords(line);
    if (words.empty()) {
        return "error: empty command\n";
    }
    const auto it = controlCommands_.find(words[0]);
    if (it == controlCommands_.end()) {
        return "error: unknown command '" + words[0] + "' (try 'help')\n";
    }
    bool ok = true;
    const std::string body =
        it->second.handler(*this, std::vector<std::string>(words.begin() + 1, words.end()), ok);
    return (ok ? "ok\n" : "error: ") + body;
}

void DeviceServer::installBuiltInCommands() {
    // Most commands name a device file number first.
    auto withDevice = [](auto action) {
        return [action](DeviceServer& server, const std::vector<std::string>& args,
                        bool& ok) -> std::string {
            const auto index = args.empty() ? std::nullopt : parseIndex(args[0]);
            auto device = index ? server.device(*index) : nullptr;
            if (!device) {
                ok = false;
                return "name a served device file number first\n";
            }
            return action(server, *index, *device,
                          std::vector<std::string>(args.begin() + 1, args.end()), ok);
        };
    };

    addControlCommand("help", "help", [](DeviceServer& server, const auto&, bool&) {
        std::string text;
        for (const auto& [name, command] : server.controlCommands_) {
            text += "  " + command.usage + "\n";
        }
        return text;
    });
    addControlCommand("list", "list", [](DeviceServer& server, const auto&, bool&) {
        std::string text;
        for (int index : server.indexes()) {
            auto device = server.device(index);
            const auto descriptor = device->descriptor();
            text += "usbscan" + std::to_string(index) + " " + hex16(descriptor.vendorId) + ":" +
                    hex16(descriptor.productId) + (device->present() ? "" : " (gone)") + "\n";
        }
        return text;
    });
    addControlCommand("log", "log N",
                      withDevice([](DeviceServer&, int, DeviceModel& device, const auto&, bool&) {
                          return device.logText();
                      }));
    addControlCommand("clear-log", "clear-log N",
                      withDevice([](DeviceServer&, int, DeviceModel& device, const auto&, bool&) {
                          device.clearLog();
                          return std::string();
                      }));
    addControlCommand(
        "fault", "fault N SPEC   (e.g. fault 0 check,nth=2,key=5,asc=0x24)",
        withDevice([](DeviceServer&, int, DeviceModel& device, const std::vector<std::string>& args,
                      bool& ok) -> std::string {
            if (args.size() != 1) {
                ok = false;
                return "give one fault, such as check,nth=2,key=5,asc=0x24\n";
            }
            std::string error;
            const auto fault = Fault::parse(args[0], error);
            if (!fault) {
                ok = false;
                return error + "\n";
            }
            device.armFault(*fault);
            return fault->describe() + "\n";
        }));
    addControlCommand("faults", "faults N",
                      withDevice([](DeviceServer&, int, DeviceModel& device, const auto&, bool&) {
                          std::string text;
                          for (const Fault& fault : device.faults()) {
                              text += fault.describe() + "\n";
                          }
                          return text;
                      }));
    addControlCommand("clear-faults", "clear-faults N",
                      withDevice([](DeviceServer&, int, DeviceModel& device, const auto&, bool&) {
                          device.clearFaults();
                          return std::string();
                      }));
    addControlCommand("disappear", "disappear N",
                      withDevice([](DeviceServer&, int, DeviceModel& device, const auto&, bool&) {
                          device.setPresent(false);
                          return std::string();
                      }));
    addControlCommand("appear", "appear N",
                      withDevice([](DeviceServer& server, int index, DeviceModel&, const auto&,
                                    bool& ok) -> std::string {
                          std::string error;
                          ok = server.reappear(index, error);
                          return ok ? std::string() : error + "\n";
                      }));
    addControlCommand("show", "show N",
                      withDevice([](DeviceServer&, int index, DeviceModel& device, const auto&,
                                    bool&) {
                          return device.withState([index](DeviceState& state) {
                              auto text = [&](std::size_t from, std::size_t count) {
                                  return std::string(state.inquiry.begin() + from,
                                                     state.inquiry.begin() + from + count);
                              };
                              return "usbscan" + std::to_string(index) + "\n" +
                                     "  vendor id   " + hex16(state.descriptor.vendorId) + "\n" +
                                     "  product id  " + hex16(state.descriptor.productId) + "\n" +
                                     "  vendor      " + text(8, 8) + "\n" +
                                     "  model       " + text(16, 16) + "\n" +
                                     "  revision    " + text(32, 4) + "\n" +
                                     "  inquiry     " + hexBytes(state.inquiry.data(), kInquiryLength, kInquiryLength) + "\n";
                          });
                      }));
    addControlCommand("stop", "stop", [](DeviceServer& server, const auto&, bool&) {
        server.requestStop();
        return std::string();
    });
}

std::optional<std::string> sendControl(const std::filesystem::path& folder,
                                       const std::string& line) {
    const auto address = socketAddress(folder / kControlName);
    if (!address) {
        return std::nullopt;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return std::nullopt;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(socket);
        return std::nullopt;
    }
    const std::string request = line + "\n";
    if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(socket);
        return std::nullopt;
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(socket, buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(socket);
    return answer;
}

}  // namespace mfp::sim
