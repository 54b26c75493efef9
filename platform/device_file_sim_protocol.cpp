// Framing of the simulated device-file conversation.
#include "platform/device_file_sim_protocol.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mfp::platform::simwire {

// Values go out low byte first: 0x1234 is sent as 34 12.
void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The span's operator[] does not check bounds, so callers must ensure that at + 1 (at + 3 for
// getU32) lies inside `in`.
std::uint16_t getU16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

// The bytes 01 00 01 00 read as 0x00010001, that is 65537.
std::uint32_t getU32(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
           (static_cast<std::uint32_t>(in[at + 2]) << 16) |
           (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

namespace {

bool sendAll(int socket, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a SIGPIPE that would
        // end the process. A send interrupted by a signal is retried.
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
        // A zero return is the peer's orderly close, reported as ECONNRESET so that errno says
        // why. A negative return keeps recv's own errno, such as a receive time-out.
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

// Four zero bytes hold the place of the length, and the payload is appended after them.
void beginMessage(std::vector<std::uint8_t>& out) {
    out.clear();
    out.resize(4);
}

void endMessage(std::vector<std::uint8_t>& out) {
    // The length leaves out the four header bytes, so beginMessage must have run first. A 5-byte
    // payload yields 05 00 00 00.
    const auto length = static_cast<std::uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    }
}

bool sendMessage(int socket, std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxMessage) {
        errno = EMSGSIZE;
        return false;
    }
    std::uint8_t header[4];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(payload.size() >> (8 * i));
    }
    // Header and payload leave in one sendmsg call from two buffers, without copying the payload
    // next to the header.
    iovec parts[2] = {{header, sizeof header},
                      {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t sent = 0;
    do {
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        return false;
    }
    // The rest, when the socket took only part of a large message.
    auto done = static_cast<std::size_t>(sent);
    // sent counts header bytes first. With 2 sent, two header bytes and the whole payload remain;
    // with 100 sent of a 1000-byte payload, the last 904 payload bytes remain.
    if (done < sizeof header) {
        if (!sendAll(socket, header + done, sizeof header - done)) {
            return false;
        }
        done = sizeof header;
    }
    done -= sizeof header;
    return sendAll(socket, payload.data() + done, payload.size() - done);
}

std::optional<std::vector<std::uint8_t>> receiveMessage(int socket) {
    // One call takes a short reply whole: the length and what follows it.
    std::vector<std::uint8_t> bytes(4 + 512);
    ssize_t got = 0;
    do {
        got = ::recv(socket, bytes.data(), bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got == 0) {
            errno = ECONNRESET;
        }
        return std::nullopt;
    }
    auto have = static_cast<std::size_t>(got);
    // A first read shorter than the length field is completed before the length is decoded.
    if (have < 4 && !receiveAll(socket, bytes.data() + have, 4 - have)) {
        return std::nullopt;
    }
    have = std::max<std::size_t>(have, 4);
    const std::uint32_t length = getU32(bytes, 0);
    if (length > kMaxMessage) {
        errno = EMSGSIZE;
        return std::nullopt;
    }
    if (have > 4 + std::size_t(length)) {
        errno = EPROTO;  // more than one reply: the peer does not speak this protocol
        return std::nullopt;
    }
    // resize keeps the bytes already read. A 9-byte write reply typically arrives as 13 bytes in
    // the first read, so nothing is left and receiveAll returns at once.
    bytes.resize(4 + std::size_t(length));
    if (!receiveAll(socket, bytes.data() + have, bytes.size() - have)) {
        return std::nullopt;
    }
    bytes.erase(bytes.begin(), bytes.begin() + 4);
    return bytes;
}

namespace {

// Reads and drops `length` bytes of the message being received.
bool discard(int socket, std::size_t length) {
    // Fixed 4096-byte pieces keep the stack use bounded, however much data is dropped.
    std::uint8_t sink[4096];
    while (length > 0) {
        const std::size_t piece = std::min(length, sizeof sink);
        if (!receiveAll(socket, sink, piece)) {
            return false;
        }
        length -= piece;
    }
    return true;
}

}  // namespace

std::optional<ReadReply> receiveReadReply(int socket, std::span<std::uint8_t> buffer) {
    constexpr std::size_t kHeader = 4 + 5;  // length, then ok and errno
    // One call takes a short reply whole (a status byte, sense data): its header and data.
    std::uint8_t head[kHeader + 512];
    ssize_t got = 0;
    do {
        got = ::recv(socket, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got == 0) {
            errno = ECONNRESET;
        }
        return std::nullopt;
    }
    auto have = static_cast<std::size_t>(got);
    if (have < 4 && !receiveAll(socket, head + have, 4 - have)) {
        return std::nullopt;
    }
    have = std::max<std::size_t>(have, 4);
    const std::uint32_t length = getU32(head, 0);
    if (length > kMaxMessage) {
        errno = EMSGSIZE;
        return std::nullopt;
    }
    if (have > 4 + std::size_t(length)) {
        errno = EPROTO;  // more than one reply: the peer does not speak this protocol
        return std::nullopt;
    }
    // The length must cover the ok byte and the 4-byte errno, 5 bytes in all. A shorter message is
    // still consumed so that the next reply starts at its own length field.
    if (length < kHeader - 4) {
        // Too short for a read reply: read it to its end and refuse it.
        if (!receiveAll(socket, head + have, 4 + length - have)) {
            return std::nullopt;
        }
        errno = EPROTO;
        return std::nullopt;
    }
    // The ok byte and errno may lie partly beyond the first read, so the rest of the 9-byte header
    // is fetched before either is read.
    if (have < kHeader && !receiveAll(socket, head + have, kHeader - have)) {
        return std::nullopt;
    }
    have = std::max(have, kHeader);
    ReadReply reply;
    reply.ok = head[4] != 0;
    reply.error = getU32(std::span<const std::uint8_t>(head, kHeader), 5);
    // Example: a 100-byte read answered in full has a length of 105, so count is 100. If the first
    // read took 109 bytes, early is 100 and no data remain on the socket.
    const std::size_t count = length - (kHeader - 4);
    const std::size_t early = have - kHeader;  // data that came with the header
    // A refusal or an oversized answer is drained without touching the buffer. A refusal is still
    // a valid reply and comes back with count 0 and its errno.
    if (!reply.ok || count > buffer.size()) {
        if (!discard(socket, count - early)) {
            return std::nullopt;
        }
        if (reply.ok) {
            errno = EOVERFLOW;
            return std::nullopt;
        }
        return reply;
    }
    // Here early cannot exceed count, since have is at most 4 + length. The bytes already read go
    // first, and the socket supplies the rest right behind them.
    std::copy(head + kHeader, head + have, buffer.begin());
    if (!receiveAll(socket, buffer.data() + early, count - early)) {
        return std::nullopt;
    }
    reply.count = count;
    return reply;
}

}  // namespace mfp::platform::simwire
