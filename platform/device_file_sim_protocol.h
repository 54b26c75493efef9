// Wire form of a simulated device file: the conversation between a client's device file and
// the simulator over one Unix stream socket. Each message is a 32-bit little-endian length
// followed by that many bytes. A connection lives as long as the client's open device file.
//
//   request                          reply
//   'D'                              ok(1) vendor product release language (4 x u16 LE)
//   'W' data...                      ok(1) count(u32 LE) errno(i32 LE)
//   'R' length(u32 LE)               ok(1) errno(i32 LE) data...
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mfp::platform::simwire {

inline constexpr std::uint8_t kDescriptor = 'D';
inline constexpr std::uint8_t kWrite = 'W';
inline constexpr std::uint8_t kRead = 'R';

// Largest message either side accepts; a firmware download is one write of 0x80004 bytes.
inline constexpr std::size_t kMaxMessage = 64u * 1024u * 1024u;
// Longest read a host may ask for: the data of the longest reply. Longer requests are refused.
inline constexpr std::size_t kMaxReadLength = kMaxMessage - 5;

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value);
std::uint16_t getU16(std::span<const std::uint8_t> in, std::size_t at);
std::uint32_t getU32(std::span<const std::uint8_t> in, std::size_t at);

// Frames a message built in place: beginMessage leaves room for the length, endMessage fills
// it in, so that the message leaves in one call.
void beginMessage(std::vector<std::uint8_t>& out);
void endMessage(std::vector<std::uint8_t>& out);

// Sends one message (in one call where the socket takes it whole); false when the peer is gone.
bool sendMessage(int socket, std::span<const std::uint8_t> payload);
// Receives one message; nullopt when the peer is gone, the wait timed out or the message is
// larger than kMaxMessage (errno tells which).
std::optional<std::vector<std::uint8_t>> receiveMessage(int socket);

// The reply to a read request ('R').
struct ReadReply {
    bool ok = false;  // the device sent data; else `error` is the errno value of refusal
    std::uint32_t error = 0;
    std::size_t count = 0;  // data bytes placed in the reader's buffer
};
// Receives the reply to a read request, its data straight into `buffer` (an image block goes
// from the socket to the driver's ring without another copy). nullopt when the peer is gone,
// the wait timed out, the reply is malformed (EPROTO), too large (EMSGSIZE), or carries more
// data than `buffer` holds (EOVERFLOW; the reply is still read to its end, so that the
// conversation can go on, and the buffer is left alone).
std::optional<ReadReply> receiveReadReply(int socket, std::span<std::uint8_t> buffer);

}  // namespace mfp::platform::simwire
