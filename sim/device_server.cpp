// Socket serving and control commands of the simulator program.
#include "sim/device_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>

#include "platform/device_file_sim_protocol.h"

namespace mfp::sim {

namespace simwire = platform::simwire;

namespace {

// The control socket's file name inside the server's folder, next to the device sockets named
// usbscan followed by the device file number; start() listens on it, stop() closes and removes it,
// and sendControl connects to it.
constexpr const char* kControlName = "mfpsim.ctl";
// Bytes taken from one connection before the others get their turn.
constexpr std::size_t kReadTurn = 1u << 20;
// After the process ran out of file descriptors, the pause before accepting again.
constexpr int kAcceptPauseMs = 100;

using SteadyClock = std::chrono::steady_clock;

// Builds the Unix socket address for a path, or nothing when the path and its terminating zero do
// not fit in sun_path: a path exactly as long as sun_path is refused, because the zero would not
// fit.
std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    // The address was zero-initialised above; the copy takes the terminating zero along, so
    // sun_path ends in a zero byte.
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Removes a socket left by an earlier server; anything else under that name stays.
void removeStaleSocket(const std::filesystem::path& path) {
    // lstat does not follow a symbolic link, so only a socket under that very name is unlinked; a
    // regular file or a link stays, and the bind that follows fails on it.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
        ::unlink(path.c_str());
    }
}

// Returns a listening, non-blocking socket bound to the path, or -1 with `error` filled in;
// callers keep the descriptor and must close and unlink it themselves.
int listenOn(const std::filesystem::path& path, std::string& error) {
    const auto address = socketAddress(path);
    if (!address) {
        error = "socket path too long: " + path.string();
        return -1;
    }
    // Non-blocking, so accept4 in the poll loops returns EAGAIN instead of blocking when a client
    // gave up before it was taken.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // bind fails when the name already exists, so a socket left behind by an earlier run is
    // removed first.
    removeStaleSocket(path);
    // On failure the socket is closed before returning, so no descriptor is left open on any error
    // path.
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(socket, 128) != 0) {
        error = "cannot listen on " + path.string() + ": " + std::strerror(errno);
        ::close(socket);
        return -1;
    }
    // The owner and the group may use the device, as with a real device node.
    ::chmod(path.c_str(), 0660);
    return socket;
}

// Splits on any run of white space, so repeated spaces give no empty words; an empty or all-blank
// line gives no words, which control() answers as an empty command.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// Accepts a device file number in decimal or with a 0x prefix, and only when the whole text is the
// number and it lies in [0, kDeviceFileCount).
std::optional<int> parseIndex(const std::string& text) {
    int index = -1;
    // "0x" alone is not read as hex (too short): from_chars then reads 0 in decimal but stops at
    // 'x', and the stop check refuses it. "0x1" gives 1, "1a" is refused, and "-1" parses but
    // fails the range check.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, index, hex ? 16 : 10);
    if (error == std::errc() && stop == end && index >= 0 && index < platform::kDeviceFileCount) {
        return index;
    }
    return std::nullopt;
}

// Formats a 16-bit value as "0x" and four lower-case hex digits, e.g. 0x12 gives "0x0012": six
// characters and the zero fit the eight-byte buffer.
std::string hex16(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// An eventfd takes an 8-byte counter increment; a failed write is ignored, since it can only fail
// when the counter is already non-zero, which keeps the descriptor readable anyway.
void wake(int fd) {
    if (fd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
}

// Both the eventfds and the wake pipe are non-blocking, so this loop ends with EAGAIN once they
// are empty instead of blocking.
void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

// Sends what it can without waiting; false when the peer is gone.
bool sendSome(int socket, const std::vector<std::uint8_t>& bytes, std::size_t& sent) {
    // `sent` persists in the caller across calls, so a reply cut short by a full socket buffer is
    // resumed on the next POLLOUT; EAGAIN returns true with bytes left, and any other error (the
    // peer closed) returns false. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One connection to a device socket, served by the device's thread.
struct Client {
    // Also the key of the client in Served::clients.
    int socket = -1;
    // Taken from openConnection() on accept and named in every transfer; closeConnection() with it
    // ends an exchange this client left unfinished.
    DeviceModel::Connection connection = 0;
    // Framed requests, each a 32-bit length and that many bytes; may hold a partial request or
    // several whole ones.
    std::vector<std::uint8_t> input;   // bytes of requests not yet answered
    // While not empty the client's socket is polled for POLLOUT only, and no further request of it
    // is answered.
    std::vector<std::uint8_t> output;  // the reply being sent
    std::size_t sent = 0;
    // A read that came before the device's answer was due: answered at this time.
    std::optional<SteadyClock::time_point> dueAt;
};

// The answer to one request, framed, in one buffer so that it leaves in one call.
std::vector<std::uint8_t> answerRequest(DeviceModel& device, Client& client,
                                        std::span<const std::uint8_t> request) {
    // The payload goes between simwire::beginMessage and simwire::endMessage; an empty request is
    // read as operation 0.
    std::vector<std::uint8_t> reply;
    simwire::beginMessage(reply);
    const std::uint8_t operation = request.empty() ? 0 : request[0];
    // The descriptor answer: one presence byte, then vendor id, product id, release and language
    // id as 16-bit fields.
    if (operation == simwire::kDescriptor && request.size() == 1) {
        const bool present = device.present();
        const auto descriptor = device.descriptor();
        reply.push_back(present ? 1 : 0);
        simwire::putU16(reply, descriptor.vendorId);
        simwire::putU16(reply, descriptor.productId);
        simwire::putU16(reply, descriptor.release);
        simwire::putU16(reply, descriptor.languageId);
    } else if (operation == simwire::kWrite) {
        const auto result = device.hostWrite(request.subspan(1), client.connection);
        reply.push_back(result.ok ? 1 : 0);
        simwire::putU32(reply, static_cast<std::uint32_t>(result.count));
        simwire::putU32(reply, static_cast<std::uint32_t>(result.systemError));
    } else if (operation == simwire::kRead && request.size() == 5) {
        const std::uint32_t requested = simwire::getU32(request, 1);
        // Refused with EINVAL and no data bytes, before any buffer of that size is made.
        if (requested > simwire::kMaxReadLength) {
            // No transfer of the device is that long, and no reply could carry it.
            reply.push_back(0);
            simwire::putU32(reply, static_cast<std::uint32_t>(EINVAL));
        } else {
            // The buffer holds what the device has to send, not what the host asked for.
            std::vector<std::uint8_t> data(std::min<std::size_t>(requested, device.pendingInLength()));
            const auto result = device.hostRead(data, client.connection);
            reply.push_back(result.ok ? 1 : 0);
            simwire::putU32(reply, static_cast<std::uint32_t>(result.systemError));
            // Data bytes follow the ok byte and the error only on success, and only as many as the
            // device delivered.
            reply.insert(reply.end(), data.begin(),
                         data.begin() + static_cast<std::ptrdiff_t>(result.ok ? result.count : 0));
        }
    } else {
        // An empty reply is the sign for serveDevice to close the connection.
        return {};  // not a request of the protocol: the connection ends
    }
    simwire::endMessage(reply);
    return reply;
}

}  // namespace

// The per-device part of the server: the fields up to `thread` are set by add() and start(); the
// sockets and clients belong to the device's thread while it runs; the rest is shared with other
// threads.
struct DeviceServer::Served {
    std::shared_ptr<DeviceModel> device;
    int index = 0;
    // folder/usbscanN, set by start(); the listening socket is bound here and the name unlinked
    // when the socket closes.
    std::filesystem::path path;
    // An eventfd written by wake(); it is the first polled descriptor so that presence changes,
    // settle requests and stop reach the device's thread.
    int wakeEvent = -1;
    std::thread thread;

    // Owned by the device's thread once it runs.
    int listenSocket = -1;
    std::map<int, Client> clients;
    // Set after accept4 ran out of descriptors or memory; until then the listening socket is not
    // polled.
    SteadyClock::time_point acceptPausedUntil{};

    // Requests to bring the sockets in line with the device's presence, and their outcome.
    platform::Mutex mutex;
    std::condition_variable settled;
    // settle() takes the next `asked` as its ticket; the device's thread reconciles and sets
    // `done` to the `asked` it read, so a waiter whose ticket is at most `done` knows its request
    // was served.
    std::uint64_t asked GUARDED_BY(mutex) = 0;
    std::uint64_t done GUARDED_BY(mutex) = 0;
    // Written by reconcile() each time it listens again (empty on success) and read by reappear().
    std::string bindError GUARDED_BY(mutex);
    // Kept equal to clients.size() by the device's thread so connectionCount() can read it from
    // any thread without touching `clients`.
    std::atomic<std::size_t> connectionCount{0};
    // Set by stop(); makes reconcile() treat the device as absent and ends serveDevice's loop.
    std::atomic<bool> stopping{false};
};

// The built-in commands are installed first, so a later addControlCommand with the same name
// replaces one of them.
DeviceServer::DeviceServer(std::filesystem::path folder) : folder_(std::move(folder)) {
    installBuiltInCommands();
}

// stop() joins the threads before the listeners are cleared and the eventfds closed, so no thread
// still polls or writes them.
DeviceServer::~DeviceServer() {
    stop();
    platform::MutexLock lock(mutex_);
    for (auto& [index, served] : devices_) {
        // The models may outlive the server; they must not call into it afterwards.
        served->device->setDisappearListener(nullptr);
        served->device->setLogListener(nullptr);
        if (served->wakeEvent >= 0) {
            ::close(served->wakeEvent);
        }
    }
    for (int& end : wakePipe_) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

// Devices are keyed by the index from their own state, read under the device's lock; a second
// device with the same index is refused.
bool DeviceServer::add(std::shared_ptr<DeviceModel> device, std::string& error) {
    platform::MutexLock lock(mutex_);
    if (running_) {
        error = "devices are added before the server starts";
        return false;
    }
    const int index = device->withState([](DeviceState& state) { return state.index; });
    if (devices_.count(index) != 0) {
        error = "device file " + std::to_string(index) + " is given twice";
        return false;
    }
    auto served = std::make_unique<Served>();
    served->device = std::move(device);
    served->index = index;
    devices_[index] = std::move(served);
    return true;
}

// The wake pipe stays open after stop() until destruction, so a server that was stopped cannot be
// started again either.
bool DeviceServer::start(std::string& error) {
    platform::MutexLock lock(mutex_);
    if (running_ || wakePipe_[0] >= 0) {
        error = "the server was started before";
        return false;
    }
    std::error_code ignored;
    // A failure to create the folder is left to show up as a failing listenOn below.
    std::filesystem::create_directories(folder_, ignored);
    // The pipe wakes the control loop; stop() writes one byte to it.
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // On any failure the sockets bound so far are closed and their names removed, so no stale
    // socket is left in the folder.
    auto unbindAll = [this]() REQUIRES(mutex_) {
        for (auto& [index, served] : devices_) {
            if (served->listenSocket >= 0) {
                ::close(served->listenSocket);
                served->listenSocket = -1;
                ::unlink(served->path.c_str());
            }
        }
    };
    for (auto& [index, served] : devices_) {
        served->path = folder_ / ("usbscan" + std::to_string(index));
        served->wakeEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (served->wakeEvent < 0) {
            error = std::string("eventfd: ") + std::strerror(errno);
            unbindAll();
            return false;
        }
        // An absent device gets no socket now; reconcile() creates it when the device appears.
        if (served->device->present()) {
            served->listenSocket = listenOn(served->path, error);
            if (served->listenSocket < 0) {
                unbindAll();
                return false;
            }
        }
    }
    controlSocket_ = listenOn(folder_ / kControlName, error);
    if (controlSocket_ < 0) {
        unbindAll();
        return false;
    }
    // Set before the threads start: controlLoop runs only while running_ is true.
    running_ = true;
    for (auto& [index, served] : devices_) {
        // Clears a cut that an earlier stop() may have left on the model.
        served->device->cutDelays(false);
        // The Served object is owned through a unique_ptr in devices_, so the pointer stays valid
        // for the thread's whole life.
        Served* target = served.get();
        const int wakeEvent = served->wakeEvent;
        // Called from any thread, possibly under the device's lock: it only wakes the
        // device's thread, which then closes the socket and the connections.
        served->device->setDisappearListener([wakeEvent] { wake(wakeEvent); });
        // Each device has its own thread; the control loop runs on one more.
        served->thread = std::thread([this, target] { serveDevice(*target); });
    }
    controlThread_ = std::thread([this] { controlLoop(); });
    return true;
}

// On the device's thread: a vanished device has no socket and no connections; a present one
// listens again.
void DeviceServer::reconcile(Served& served) {
    // A stopping device is treated as absent, so stop closes sockets and connections the same way
    // a disappearance does.
    const bool present = served.device->present() && !served.stopping;
    if (!present) {
        if (served.listenSocket >= 0) {
            ::close(served.listenSocket);
            served.listenSocket = -1;
            ::unlink(served.path.c_str());
        }
        for (auto& [socket, client] : served.clients) {
            // closeConnection before the close, so an exchange this host left unfinished ends as
            // when a host closes its device file.
            served.device->closeConnection(client.connection);
            ::close(socket);
        }
        served.clients.clear();
        served.connectionCount = 0;
    } else if (served.listenSocket < 0) {
        // listenOn fills `error` only on failure, so a fresh string leaves bindError empty after a
        // successful listen.
        std::string error;
        served.listenSocket = listenOn(served.path, error);
        platform::MutexLock lock(served.mutex);
        served.bindError = error;
    }
}

// The device's loop: one poll over the wake eventfd, the listening socket and the clients, then
// answering, closing and accepting, in that order.
void DeviceServer::serveDevice(Served& served) {
    DeviceModel& device = *served.device;
    std::vector<pollfd> polled;
    std::vector<int> toClose;

    // Ends the connection's exchange, closes the socket and keeps connectionCount in step; a
    // socket already closed is ignored.
    auto closeClient = [&](int socket) {
        const auto it = served.clients.find(socket);
        if (it != served.clients.end()) {
            device.closeConnection(it->second.connection);
            ::close(socket);
            served.clients.erase(it);
            served.connectionCount = served.clients.size();
        }
    };

    // Takes what a client has sent and answers it; false when the client is gone or broke
    // the protocol.
    std::function<bool(Client&)> receive;

    // Before a host's request is answered while another host's exchange is unfinished: if
    // that host has closed its device file, its close came first and ends its exchange first.
    auto catchUp = [&](const Client& asking) {
        // E.g. host A wrote a command block and closed its socket, and host B now sends a command:
        // reading A's socket first finds its end, and closing A ends its exchange before B's
        // request reaches the device.
        const DeviceModel::Connection owner = device.exchangeOwner();
        if (owner == 0 || owner == asking.connection) {
            return;
        }
        for (auto& [socket, other] : served.clients) {
            if (other.connection != owner) {
                continue;
            }
            // The owner's pending reply is sent first, since its next requests are only read once
            // that reply has left.
            bool keep = sendSome(other.socket, other.output, other.sent);
            if (keep && other.sent == other.output.size()) {
                other.output.clear();
                other.sent = 0;
                keep = receive(other);
            }
            if (!keep) {
                closeClient(socket);
            }
            return;
        }
    };

    // Answers the complete requests a client has sent, one at a time: the next is taken
    // only when the reply to the one before has left.
    auto answer = [&](Client& client) -> bool {
        // Handles one request at a time and only while no reply is still being sent, so replies
        // leave in request order.
        while (client.output.empty() && client.input.size() >= 4) {
            // The length covers the request after the 4-byte header; a longer one than kMaxMessage
            // ends the connection before any memory grows for it.
            const std::uint32_t length = simwire::getU32(client.input, 0);
            if (length > simwire::kMaxMessage) {
                return false;  // no request of the protocol is that long
            }
            if (client.input.size() < 4 + std::size_t(length)) {
                return true;
            }
            catchUp(client);
            // A slow answer: the read waits here, and the device serves its other hosts
            // meanwhile (a host that gives up closes its connection, which abandons it).
            if (length > 0 && client.input[4] == simwire::kRead) {
                if (const auto due = device.answerDueAt()) {
                    client.dueAt = due;
                    return true;
                }
            }
            client.dueAt.reset();
            std::vector<std::uint8_t> reply = answerRequest(
                device, client, std::span<const std::uint8_t>(client.input).subspan(4, length));
            // The request is dropped from the buffer only once answered, so a deferred read is
            // answered from the same bytes later.
            client.input.erase(client.input.begin(),
                               client.input.begin() + 4 + static_cast<std::ptrdiff_t>(length));
            // The device may have vanished during this request; reconcile() ends every connection
            // anyway, so this one ends at once.
            if (reply.empty() || !device.present()) {
                return false;
            }
            client.output = std::move(reply);
            client.sent = 0;
            // What does not fit now is sent on POLLOUT; the loop stops because `output` is not
            // empty.
            if (!sendSome(client.socket, client.output, client.sent)) {
                return false;
            }
            if (client.sent == client.output.size()) {
                client.output.clear();
                client.sent = 0;
            }
        }
        // The buffer capacity grown by a large data transfer is released once no request is
        // pending.
        if (client.input.empty() && client.input.capacity() > (64u << 10)) {
            client.input = {};  // a firmware download does not stay behind
        }
        return true;
    };

    receive = [&](Client& client) -> bool {
        // At most kReadTurn (1 MiB) is taken per turn, 64 KiB per recv, so one busy host cannot
        // starve the others.
        std::uint8_t chunk[64 * 1024];
        std::size_t taken = 0;
        bool keep = true;
        while (keep && taken < kReadTurn) {
            const ssize_t n = ::recv(client.socket, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                client.input.insert(client.input.end(), chunk, chunk + n);
                taken += static_cast<std::size_t>(n);
                keep = answer(client);
                if (!client.output.empty() || std::size_t(n) < sizeof chunk) {
                    break;  // a reply waits, or the socket had no more for now
                }
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // recv giving 0 (the peer closed) ends the client; EAGAIN means nothing more for
                // now and keeps it.
                keep = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                break;
            }
        }
        return keep;
    };

    // One connection per look at the sockets: the next look finds the next, and sees first
    // the connections that ended meanwhile.
    auto acceptClient = [&] {
        // Non-blocking: a client that gave up before being taken makes accept4 fail, and the loop
        // carries on.
        const int socket =
            ::accept4(served.listenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) {
            // Without the pause the listening socket would stay readable and poll would return at
            // once in a tight loop while descriptors are exhausted.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                served.acceptPausedUntil =
                    SteadyClock::now() + std::chrono::milliseconds(kAcceptPauseMs);
            }
            return;  // EAGAIN, or a client that gave up before it was taken
        }
        // Over the limit the connection is taken and closed at once, so the host sees it end
        // instead of waiting in the backlog.
        if (served.clients.size() >= limits_.connectionsPerDevice) {
            ::close(socket);  // the device has as many hosts as it serves
            return;
        }
        Client client;
        client.socket = socket;
        client.connection = device.openConnection();
        served.clients.emplace(socket, std::move(client));
        served.connectionCount = served.clients.size();
    };

    while (true) {
        // Read before reconcile(), so a stop set meanwhile is handled on the next round, after its
        // wake.
        const bool stopping = served.stopping;
        std::uint64_t asked = 0;
        std::uint64_t done = 0;
        {
            platform::MutexLock lock(served.mutex);
            asked = served.asked;
            done = served.done;
        }
        // The device went away (the disappear listener woke this thread) but a socket or client is
        // still open.
        const bool vanished =
            !device.present() && (served.listenSocket >= 0 || !served.clients.empty());
        if (stopping || asked != done || vanished) {
            reconcile(served);
            platform::MutexLock lock(served.mutex);
            // Every request up to the `asked` read above is served by this reconcile; a newer
            // ticket keeps asked != done for the next round.
            served.done = asked;
            served.settled.notify_all();
        }
        if (stopping) {
            break;
        }

        polled.clear();
        // Slot 0 is always the wake eventfd; slot 1 is the listening socket only when it is
        // polled, which firstClient records.
        polled.push_back({served.wakeEvent, POLLIN, 0});
        const auto now = SteadyClock::now();
        const bool acceptPaused = now < served.acceptPausedUntil;
        if (served.listenSocket >= 0 && !acceptPaused) {
            polled.push_back({served.listenSocket, POLLIN, 0});
        }
        const std::size_t firstClient = polled.size();
        for (const auto& [socket, client] : served.clients) {
            polled.push_back(
                {socket, static_cast<short>(client.output.empty() ? POLLIN : POLLOUT), 0});
        }
        // -1 waits without limit; while accepting is paused the poll ends after the pause so
        // listening resumes.
        int timeout = acceptPaused ? kAcceptPauseMs : -1;
        for (const auto& [socket, client] : served.clients) {
            if (client.dueAt) {
                // Rounded up so poll does not return before the answer is due, e.g. 2.3 ms left
                // gives 3; a due time already past gives 0, and waits are capped at 60 s.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*client.dueAt - now).count();
                const int wait = static_cast<int>(std::clamp<long long>(left, 0, 60000));
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
        }
        // Any poll error other than EINTR ends the loop; the cleanup after it closes every
        // connection and the socket.
        if (::poll(polled.data(), polled.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Other ready descriptors are skipped this round; poll reports them again next time, after
        // presence, settle requests and stop were handled.
        if (polled[0].revents != 0) {
            drain(served.wakeEvent);
            continue;  // look at the presence, the requests and the stop first
        }
        toClose.clear();
        for (std::size_t i = firstClient; i < polled.size(); ++i) {
            if (polled[i].revents == 0) {
                continue;
            }
            const auto it = served.clients.find(polled[i].fd);
            // The client may have been closed meanwhile by catchUp for another client.
            if (it == served.clients.end()) {
                continue;
            }
            Client& client = it->second;
            bool keep = true;
            if (!client.output.empty()) {
                keep = (polled[i].revents & (POLLERR | POLLNVAL)) == 0 &&
                       sendSome(client.socket, client.output, client.sent);
                if (keep && client.sent == client.output.size()) {
                    client.output.clear();
                    client.sent = 0;
                    // With the reply gone, requests that arrived while it was sent are answered
                    // now.
                    keep = answer(client);
                }
            } else {
                keep = receive(client);
            }
            if (!keep) {
                // Closing is deferred so the poll results still refer to sockets in the map.
                toClose.push_back(client.socket);
            }
            if (!device.present()) {
                break;  // the device vanished: reconcile() ends every connection
            }
        }
        // Reads whose answer has come due (looked up one by one: answering one may end another).
        const auto after = SteadyClock::now();
        // Sockets already marked for closing are left out; the rest are looked up again below
        // since answering one may close another.
        std::vector<int> due;
        for (const auto& [socket, client] : served.clients) {
            if (client.dueAt && *client.dueAt <= after &&
                std::find(toClose.begin(), toClose.end(), socket) == toClose.end()) {
                due.push_back(socket);
            }
        }
        for (int socket : due) {
            const auto it = served.clients.find(socket);
            if (it != served.clients.end() && !answer(it->second)) {
                toClose.push_back(socket);
            }
        }
        for (int socket : toClose) {
            closeClient(socket);
        }
        // New connections after the ones that ended, so that a place that came free is taken.
        if (firstClient > 1 && (polled[1].revents & POLLIN) != 0 && served.listenSocket >= 0) {
            acceptClient();
        }
    }
    // Reached on stop or after a poll failure: every connection's exchange is ended before its
    // socket closes.
    for (auto& [socket, client] : served.clients) {
        device.closeConnection(client.connection);
        ::close(socket);
    }
    served.clients.clear();
    served.connectionCount = 0;
    if (served.listenSocket >= 0) {
        ::close(served.listenSocket);
        served.listenSocket = -1;
        ::unlink(served.path.c_str());
    }
}

// Blocks until the device's thread has reconciled sockets with presence; returns at once for an
// unknown device or a server not running, and on stop.
void DeviceServer::settle(int index) {
    Served* served = nullptr;
    {
        platform::MutexLock lock(mutex_);
        const auto it = devices_.find(index);
        if (it == devices_.end() || !running_) {
            return;
        }
        served = it->second.get();
    }
    platform::MutexLock lock(served->mutex);
    // E.g. asked and done are both 3: this caller's ticket is 4, and it waits until the thread
    // reads asked 4, reconciles and sets done to 4.
    const std::uint64_t ticket = ++served->asked;
    wake(served->wakeEvent);
    // stop() sets `stopping` under this mutex before notifying, so a waiter sees it and does not
    // wait for a thread that is leaving.
    lock.wait(served->settled,
              [&]() REQUIRES(served->mutex) { return served->done >= ticket || served->stopping; });
}

// The device is made present, then settle() lets its thread listen again before the answer; a
// failed bind is reported from bindError.
bool DeviceServer::reappear(int index, std::string& error) {
    Served* served = nullptr;
    {
        platform::MutexLock lock(mutex_);
        const auto it = devices_.find(index);
        if (it == devices_.end()) {
            error = "no device " + std::to_string(index);
            return false;
        }
        served = it->second.get();
    }
    served->device->setPresent(true);
    settle(index);
    platform::MutexLock lock(served->mutex);
    if (!served->bindError.empty()) {
        error = served->bindError;
        return false;
    }
    return true;
}

// An unknown index has no connections.
std::size_t DeviceServer::connectionCount(int index) const {
    platform::MutexLock lock(mutex_);
    const auto it = devices_.find(index);
    return it == devices_.end() ? 0 : it->second->connectionCount.load();
}

namespace {

// A connection to the control socket: one line in, one answer out.
struct ControlClient {
    // Key of the client in controlLoop's map.
    int socket = -1;
    // Bytes received so far; cut at the first line break once one arrives.
    std::string line;
    std::vector<std::uint8_t> answer;
    std::size_t sent = 0;
    // Once true the client is polled for POLLOUT and nothing more is read from it.
    bool answered = false;
    // Set on accept and again on respond; the client is closed once it passes.
    SteadyClock::time_point deadline;
};

}  // namespace

void DeviceServer::controlLoop() {
    std::map<int, ControlClient> clients;
    std::vector<pollfd> polled;

    // The deadline restarts here, so a slow command does not eat into the time left to send the
    // answer.
    auto respond = [&](ControlClient& client, const std::string& text) {
        client.answer.assign(text.begin(), text.end());
        client.answered = true;
        client.sent = 0;
        // The time a command took is not the client's: it gets the whole time for the answer.
        client.deadline = SteadyClock::now() + std::chrono::milliseconds(limits_.controlTimeoutMs);
        return sendSome(client.socket, client.answer, client.sent);
    };

    // stop() clears running_ and then writes the wake pipe, so the loop sees the change promptly.
    while (running_) {
        const auto now = SteadyClock::now();
        int timeout = -1;
        polled.clear();
        polled.push_back({wakePipe_[0], POLLIN, 0});
        polled.push_back({controlSocket_, POLLIN, 0});
        for (const auto& [socket, client] : clients) {
            // Each client's deadline bounds the timeout; truncation to milliseconds can give 0,
            // making poll return at once until the deadline has passed.
            polled.push_back({socket, static_cast<short>(client.answered ? POLLOUT : POLLIN), 0});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(client.deadline - now)
                    .count();
            const int wait = left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The pipe is only written on stop, so the next check of running_ ends the loop.
        if (polled[0].revents != 0) {
            drain(wakePipe_[0]);
            continue;
        }
        if ((polled[1].revents & POLLIN) != 0) {
            // Takes every pending connection until accept4 fails with EAGAIN; over the limit a
            // connection is closed at once.
            for (;;) {
                const int socket =
                    ::accept4(controlSocket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (socket < 0) {
                    break;
                }
                if (clients.size() >= limits_.controlClients) {
                    ::close(socket);
                    continue;
                }
                ControlClient client;
                client.socket = socket;
                client.deadline =
                    SteadyClock::now() + std::chrono::milliseconds(limits_.controlTimeoutMs);
                clients.emplace(socket, std::move(client));
            }
        }
        std::vector<int> finished;
        // From slot 2 onwards the slots are the control clients, in map order.
        for (std::size_t i = 2; i < polled.size(); ++i) {
            const auto it = clients.find(polled[i].fd);
            if (it == clients.end()) {
                continue;
            }
            ControlClient& client = it->second;
            bool keep = true;
            if (polled[i].revents != 0 && !client.answered) {
                char chunk[4096];
                // One recv per round; a line longer than one chunk is gathered over several
                // rounds.
                const ssize_t n = ::recv(client.socket, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n > 0) {
                    client.line.append(chunk, static_cast<std::size_t>(n));
                    // Only the text before the first line break is run; bytes after it are
                    // discarded.
                    const std::size_t end = client.line.find('\n');
                    if (end != std::string::npos && end < limits_.controlLineLength) {
                        client.line.resize(end);
                        keep = respond(client, control(client.line));
                    } else if (client.line.size() >= limits_.controlLineLength) {
                        keep = respond(client, "error: control line too long\n");
                    }
                } else if (n == 0) {
                    // The client wrote its line and closed its side without a line break.
                    keep = !client.line.empty() && respond(client, control(client.line));
                } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    // A hard receive error ends the client without an answer.
                    keep = false;
                }
            } else if (polled[i].revents != 0) {
                // An error or invalid descriptor ends the client; otherwise the rest of the answer
                // is sent.
                keep = (polled[i].revents & (POLLERR | POLLNVAL)) == 0 &&
                       sendSome(client.socket, client.answer, client.sent);
            }
            // Also true right after respond() sent everything in one call: the client is closed in
            // the same round.
            if (client.answered && client.sent == client.answer.size()) {
                keep = false;  // the whole answer left
            }
            if (SteadyClock::now() >= client.deadline) {
                keep = false;  // too slow to send its line or to take the answer
            }
            if (!keep) {
                finished.push_back(client.socket);
            }
        }
        // Closed and removed after the loop, so the poll slots still match the map while it runs.
        for (int socket : finished) {
            ::close(socket);
            clients.erase(socket);
        }
    }
    // On leaving, each answered client gets one more non-blocking send before its socket closes.
    for (auto& [socket, client] : clients) {
        if (client.answered) {
            sendSome(socket, client.answer, client.sent);  // a last try, without waiting
        }
        ::close(socket);
    }
}

// exchange() makes only the first call do the work; later calls and the destructor's call return
// at once.
void DeviceServer::stop() {
    if (!running_.exchange(false)) {
        return;
    }
    // running_ is already false, so the control loop leaves once this command is answered; the
    // joins are skipped.
    if (controlThread_.get_id() == std::this_thread::get_id()) {
        return;  // from a control handler: the thread cannot wait for itself
    }
    std::vector<Served*> all;
    {
        platform::MutexLock lock(mutex_);
        for (auto& [index, served] : devices_) {
            all.push_back(served.get());
        }
    }
    // First the devices: a device thread waiting out an injected delay ends it.
    for (Served* served : all) {
        {
            platform::MutexLock lock(served->mutex);
            served->stopping = true;
            served->settled.notify_all();
        }
        served->device->cutDelays(true);
        wake(served->wakeEvent);
    }
    (void)!::write(wakePipe_[1], "s", 1);
    // The control thread is joined first, then every device thread, and only then is the control
    // socket closed and removed.
    if (controlThread_.joinable()) {
        controlThread_.join();
    }
    for (Served* served : all) {
        if (served->thread.joinable()) {
            served->thread.join();
        }
    }
    if (controlSocket_ >= 0) {
        ::close(controlSocket_);
        controlSocket_ = -1;
        ::unlink((folder_ / kControlName).c_str());
    }
    // Wakes a caller blocked in wait().
    requestStop();
}

// Only marks the stop and wakes wait(); threads and sockets stay until stop() runs.
void DeviceServer::requestStop() {
    platform::MutexLock stopLock(stopMutex_);
    stopRequested_ = true;
    stopped_.notify_all();
}

// Blocks until requestStop(), either from stop() or from the "stop" control command.
void DeviceServer::wait() {
    platform::MutexLock lock(stopMutex_);
    lock.wait(stopped_, [this]() REQUIRES(stopMutex_) { return stopRequested_; });
}

// Opens the file for appending; each device then logs every exchange to it, prefixed with its name
// usbscanN.
bool DeviceServer::setLogFile(const std::filesystem::path& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    {
        platform::MutexLock lock(logMutex_);
        // The file is swapped under logMutex_, which every listener takes, so no listener writes
        // while it changes.
        logFile_.reset(file);
    }
    platform::MutexLock lock(mutex_);
    for (auto& [index, served] : devices_) {
        // The index is copied into the lambda by an init-capture, since a structured binding
        // cannot be captured itself in C++17.
        served->device->setLogListener([this, index = index](const Exchange& exchange) {
            platform::MutexLock logLock(logMutex_);
            if (logFile_) {
                std::fprintf(logFile_.get(), "usbscan%d %s", index,
                             describeExchange(exchange).c_str());
                // Flushed after each exchange so the file is complete up to the last one.
                std::fflush(logFile_.get());
            }
        });
    }
    return true;
}

// Returns nothing for an index that was never added.
std::shared_ptr<DeviceModel> DeviceServer::device(int index) const {
    platform::MutexLock lock(mutex_);
    const auto it = devices_.find(index);
    return it == devices_.end() ? nullptr : it->second->device;
}

// devices_ is a map keyed by index, so the indexes come in ascending order.
std::vector<int> DeviceServer::indexes() const {
    platform::MutexLock lock(mutex_);
    std::vector<int> result;
    for (const auto& [index, served] : devices_) {
        result.push_back(index);
    }
    return result;
}

std::vector<std::string> DeviceServer::controlCommandNames() const {
    std::vector<std::string> names;
    for (const auto& [name, command] : controlCommands_) {
        names.push_back(name);
    }
    return names;
}

// Registering an existing name replaces its usage and handler.
void DeviceServer::addControlCommand(const std::string& name, std::string usage,
                                     ControlHandler handler) {
    controlCommands_[name] = {std::move(usage), std::move(handler)};
}

// The first word picks the command and the rest are its arguments. E.g. "fault 0" finds the
// device, but gets no spec, so the handler clears ok and the answer is "error: give one fault,
// such as check,nth=2,key=5,asc=0x24".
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
    // A success answer starts with a line "ok" and the body follows; an error answer is "error: "
    // and the body.
    return (ok ? "ok\n" : "error: ") + body;
}

void DeviceServer::installBuiltInCommands() {
    // Most commands name a device file number first.
    auto withDevice = [](auto action) {
        // Fails unless the first argument is a valid number of a served device; the action gets
        // the index, the model and the arguments after the number.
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

    // Lists the usage line of every registered command, own ones included.
    addControlCommand("help", "help", [](DeviceServer& server, const auto&, bool&) {
        std::string text;
        for (const auto& [name, command] : server.controlCommands_) {
            text += "  " + command.usage + "\n";
        }
        return text;
    });
    // One line per device such as "usbscan0 0x1234:0x5678", with " (gone)" while the device is
    // absent.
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
    // Takes exactly one word of fault specification; an armed fault is echoed in its described
    // form.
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
    // Also ends an injected delay that a command is waiting out.
    addControlCommand("clear-faults", "clear-faults N",
                      withDevice([](DeviceServer&, int, DeviceModel& device, const auto&, bool&) {
                          device.clearFaults();
                          return std::string();
                      }));
    // Made absent first; settle() then waits until the device's thread has closed its socket and
    // connections, so the answer comes after they are gone.
    addControlCommand("disappear", "disappear N",
                      withDevice([](DeviceServer& server, int index, DeviceModel& device,
                                    const auto&, bool&) {
                          device.setPresent(false);
                          server.settle(index);
                          return std::string();
                      }));
    // The answer carries the bind error when the device could not listen again.
    addControlCommand("appear", "appear N",
                      withDevice([](DeviceServer& server, int index, DeviceModel&, const auto&,
                                    bool& ok) -> std::string {
                          std::string error;
                          ok = server.reappear(index, error);
                          return ok ? std::string() : error + "\n";
                      }));
    // Read under the device's lock: vendor, model and revision are taken from the standard INQUIRY
    // offsets 8, 16 and 32, with 8, 16 and 4 bytes.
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
    // Only requestStop(): the control thread does not stop itself; the caller of wait() is woken.
    addControlCommand("stop", "stop", [](DeviceServer& server, const auto&, bool&) {
        server.requestStop();
        return std::string();
    });
}

// Sends one control line and returns the whole answer, or nothing when the address is too long,
// the connection or the send fails, or no answer comes.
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
    // A server that takes the line but never answers does not hold the caller for ever.
    const timeval timeout{60, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(socket);
        return std::nullopt;
    }
    // The server acts on the text before the first line break, so the line break ends the command.
    const std::string request = line + "\n";
    if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(socket);
        return std::nullopt;
    }
    std::string answer;
    char buffer[4096];
    // The server closes the connection once its answer has left, so reading to the end gives the
    // whole answer; after 60 s without data the read fails and what came so far is returned.
    for (ssize_t n; (n = ::read(socket, buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(socket);
    if (answer.empty()) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace mfp::sim
