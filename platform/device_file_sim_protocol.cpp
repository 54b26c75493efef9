// Framing of the simulated device-file conversation.
#include "platform/device_file_sim_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace mfp::platform::simwire {

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint16_t getU16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

std::uint32_t getU32(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
           (static_cast<std::uint32_t>(in[at + 2]) << 16) |
           (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

namespace {

bool sendAll(int socket, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveAll(int socket, std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t got = ::recv(socket, data, length, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = ECONNRESET;
            }
            return false;
        }
        data += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool sendMessage(int socket, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> header;
    putU32(header, static_cast<std::uint32_t>(payload.size()));
    return sendAll(socket, header.data(), header.size()) &&
           sendAll(socket, payload.data(), payload.size());
}

std::optional<std::vector<std::uint8_t>> receiveMessage(int socket) {
    std::uint8_t header[4];
    if (!receiveAll(socket, header, sizeof header)) {
        return std::nullopt;
    }
    const std::uint32_t length = getU32(header, 0);
    if (length > kMaxMessage) {
        errno = EMSGSIZE;
        return std::nullopt;
    }
    std::vector<std::uint8_t> payload(length);
    if (!receiveAll(socket, payload.data(), payload.size())) {
        return std::nullopt;
    }
    return payload;
}

}  // namespace mfp::platform::simwire
