// Client side of a simulated device file (see device_file_sim_protocol.h for the wire form).
#include "platform/device_file_sim.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/device_file_sim_protocol.h"

namespace mfp::platform {

namespace {

// The simulator answers at once unless told to be slow; this bound stands in for the
// time-out a real USB driver applies to a transfer.
int transferTimeoutMs() {
    if (const char* text = std::getenv("MFP_DEVICE_TIMEOUT_MS")) {
        const int value = std::atoi(text);
        if (value > 0) {
            return value;
        }
    }
    return 60000;
}

class SimulatorDeviceFile final : public DeviceFile {
public:
    SimulatorDeviceFile(int socket, int timeoutMs) : socket_(socket), timeoutMs_(timeoutMs) {}
    ~SimulatorDeviceFile() override { ::close(socket_); }

    SimulatorDeviceFile(const SimulatorDeviceFile&) = delete;
    SimulatorDeviceFile& operator=(const SimulatorDeviceFile&) = delete;

    bool descriptor(UsbDeviceDescriptor& out) override {
        const std::uint8_t request[] = {simwire::kDescriptor};
        auto reply = exchange(request);
        if (!reply || reply->size() < 9 || (*reply)[0] == 0) {
            return false;
        }
        out.vendorId = simwire::getU16(*reply, 1);
        out.productId = simwire::getU16(*reply, 3);
        out.release = simwire::getU16(*reply, 5);
        out.languageId = simwire::getU16(*reply, 7);
        return true;
    }

    TransferResult write(std::span<const std::uint8_t> data) override {
        std::vector<std::uint8_t> request;
        request.reserve(data.size() + 1);
        request.push_back(simwire::kWrite);
        request.insert(request.end(), data.begin(), data.end());
        auto reply = exchange(request);
        if (!reply) {
            return TransferResult::refused(errno);
        }
        if (reply->size() < 9) {
            return TransferResult::refused(EPROTO);
        }
        if ((*reply)[0] == 0) {
            return TransferResult::refused(static_cast<int>(simwire::getU32(*reply, 5)));
        }
        return TransferResult::done(simwire::getU32(*reply, 1));
    }

    TransferResult read(std::span<std::uint8_t> buffer) override {
        std::vector<std::uint8_t> request{simwire::kRead};
        simwire::putU32(request, static_cast<std::uint32_t>(buffer.size()));
        // As exchange() does, but the reply's data go straight into the buffer.
        if (cancelRequested()) {
            return TransferResult::refused(ECANCELED);
        }
        if (!simwire::sendMessage(socket_, request) || !replyArrives()) {
            return TransferResult::refused(errno);
        }
        const auto reply = simwire::receiveReadReply(socket_, buffer);
        if (!reply) {
            return TransferResult::refused(errno);
        }
        if (!reply->ok) {
            return TransferResult::refused(static_cast<int>(reply->error));
        }
        return TransferResult::done(reply->count);
    }

private:
    std::optional<std::vector<std::uint8_t>> exchange(std::span<const std::uint8_t> request) {
        if (cancelRequested()) {
            errno = ECANCELED;
            return std::nullopt;
        }
        if (!simwire::sendMessage(socket_, request) || !replyArrives()) {
            return std::nullopt;
        }
        return simwire::receiveMessage(socket_);
    }

    // Waits for the first byte of the reply; a watched transfer looks at its flag meanwhile.
    // Once the reply begins, the rest follows at once (the server sends a reply whole).
    bool replyArrives() {
        if (cancelFlag() == nullptr) {
            return true;  // the receive waits, bounded by the socket's time-out
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
        for (;;) {
            pollfd polled{socket_, POLLIN, 0};
            const int ready = ::poll(&polled, 1, static_cast<int>(kCancelCheckMs));
            if (ready > 0) {
                return true;  // a reply, or the server's end, which the receive reports
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (cancelRequested()) {
                // The request stays unanswered; the device learns of it when this file closes.
                errno = ECANCELED;
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                errno = ETIMEDOUT;
                return false;
            }
        }
    }

    int socket_;
    int timeoutMs_;
};

}  // namespace

SimulatorDeviceFiles::SimulatorDeviceFiles(std::filesystem::path folder)
    : folder_(std::move(folder)) {}

std::string SimulatorDeviceFiles::name(int index) const {
    return (folder_ / ("usbscan" + std::to_string(index))).string();
}

std::unique_ptr<DeviceFile> SimulatorDeviceFiles::open(int index) {
    if (index < 0 || index >= kDeviceFileCount) {
        return nullptr;
    }
    const std::string path = name(index);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return nullptr;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return nullptr;
    }
    const int timeoutMs = transferTimeoutMs();
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return std::make_unique<SimulatorDeviceFile>(socket, timeoutMs);
}

}  // namespace mfp::platform
