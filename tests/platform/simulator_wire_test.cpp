// The reply to a read of a simulated device file, received straight into the reader's buffer:
// whole or in pieces, refused, too long for the buffer, malformed, or cut off; after each the
// conversation goes on where it can. Crafted replies travel over a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/device_file_sim_protocol.h"

namespace mfp::platform::simwire {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SimulatorWireTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0); }
    void TearDown() override {
        closeSender();
        ::close(sockets[1]);
    }

    void closeSender() {
        if (sockets[0] >= 0) {
            ::close(sockets[0]);
            sockets[0] = -1;
        }
    }

    // Sends raw bytes from the device's end, from a thread of their own so that a long
    // reply does not fill the socket while nobody reads.
    std::thread sendRaw(Bytes bytes) {
        return std::thread([this, bytes = std::move(bytes)] {
            std::size_t at = 0;
            while (at < bytes.size()) {
                const ssize_t sent = ::send(sockets[0], bytes.data() + at, bytes.size() - at, 0);
                if (sent <= 0) {
                    return;
                }
                at += static_cast<std::size_t>(sent);
            }
        });
    }

    // A read reply as the simulator frames it: length, ok, errno, data.
    static Bytes reply(bool ok, std::uint32_t error, const Bytes& data) {
        Bytes payload{static_cast<std::uint8_t>(ok ? 1 : 0)};
        putU32(payload, error);
        payload.insert(payload.end(), data.begin(), data.end());
        Bytes message;
        putU32(message, static_cast<std::uint32_t>(payload.size()));
        message.insert(message.end(), payload.begin(), payload.end());
        return message;
    }

    static Bytes counting(std::size_t length) {
        Bytes data(length);
        for (std::size_t i = 0; i < length; ++i) {
            data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        return data;
    }

    int sockets[2] = {-1, -1};
};

TEST_F(SimulatorWireTest, DataOfEveryLengthLandsWholeInTheBuffer) {
    // Short replies come in one call with their header, long ones partly with it and the rest
    // straight into the buffer.
    for (const std::size_t length : {0u, 1u, 18u, 511u, 512u, 513u, 367200u}) {
        SCOPED_TRACE(length);
        const Bytes data = counting(length);
        std::thread sender = sendRaw(reply(true, 0, data));
        Bytes buffer(length + 10, 0xEE);
        const auto received = receiveReadReply(sockets[1], buffer);
        sender.join();
        ASSERT_TRUE(received);
        EXPECT_TRUE(received->ok);
        EXPECT_EQ(received->count, length);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), data);
        EXPECT_EQ(Bytes(buffer.begin() + length, buffer.end()), Bytes(10, 0xEE));
    }
}

TEST_F(SimulatorWireTest, ARefusalOrAReplyTooLongLeavesTheBufferAndTheConversationGoesOn) {
    struct Case {
        Bytes message;
        bool received;
        bool ok;
        std::uint32_t error;  // the refusal's errno, or the errno of a failed receive
    };
    const Case cases[] = {
        {reply(false, EIO, {}), true, false, EIO},
        {reply(false, EIO, counting(700)), true, false, EIO},  // data of a refusal: dropped
        {reply(true, 0, counting(65)), false, false, EOVERFLOW},
        {reply(true, 0, counting(9000)), false, false, EOVERFLOW},
    };
    for (const Case& c : cases) {
        std::thread sender = sendRaw(c.message);
        Bytes buffer(64, 0xEE);
        errno = 0;
        const auto received = receiveReadReply(sockets[1], buffer);
        sender.join();
        ASSERT_EQ(received.has_value(), c.received);
        if (received) {
            EXPECT_EQ(received->ok, c.ok);
            EXPECT_EQ(received->error, c.error);
        } else {
            EXPECT_EQ(errno, static_cast<int>(c.error));
        }
        EXPECT_EQ(buffer, Bytes(64, 0xEE));
        // The next reply is read from its start.
        std::thread next = sendRaw(reply(true, 0, {1, 2, 3}));
        const auto after = receiveReadReply(sockets[1], buffer);
        next.join();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->count, 3u);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{1, 2, 3}));
        std::fill(buffer.begin(), buffer.end(), 0xEE);
    }
}

TEST_F(SimulatorWireTest, AMalformedReplyIsRefused) {
    // Shorter than the ok byte and errno of a read reply.
    std::thread sender = sendRaw({3, 0, 0, 0, 1, 0, 0});
    Bytes buffer(16);
    errno = 0;
    EXPECT_FALSE(receiveReadReply(sockets[1], buffer));
    sender.join();
    EXPECT_EQ(errno, EPROTO);
    // Longer than any message.
    Bytes huge;
    putU32(huge, static_cast<std::uint32_t>(kMaxMessage + 1));
    std::thread second = sendRaw(huge);
    errno = 0;
    EXPECT_FALSE(receiveReadReply(sockets[1], buffer));
    second.join();
    EXPECT_EQ(errno, EMSGSIZE);
}

TEST_F(SimulatorWireTest, ADeviceThatGoesAwayMidReplyEndsTheRead) {
    const Bytes message = reply(true, 0, counting(5000));
    std::thread sender = sendRaw(Bytes(message.begin(), message.end() - 100));
    sender.join();
    closeSender();
    Bytes buffer(5000);
    EXPECT_FALSE(receiveReadReply(sockets[1], buffer));
    EXPECT_EQ(errno, ECONNRESET);
}

}  // namespace
}  // namespace mfp::platform::simwire
