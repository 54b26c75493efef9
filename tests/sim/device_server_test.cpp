// The simulator behind its sockets: exchanges over device-file connections, control commands
// at every moment of an exchange, and clients that are slow, idle, greedy or hostile.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "platform/device_file_sim.h"
#include "platform/device_file_sim_protocol.h"
#include "sim/control_commands.h"
#include "sim/device_factory.h"
#include "sim/device_server.h"
#include "tests/support/temporary_folder.h"

namespace mfp::sim {
namespace {

namespace simwire = platform::simwire;

// Pads the given leading bytes with zeros to a ten-byte command block, so block({0x12, 0, 0, 0,
// 96, 0}) is those six bytes and four zeros. In the send and read blocks below, bytes 6 to 8 carry
// the data length: 0, 0, 8 announces 8 bytes and 0, 0, 16 announces 16.
std::vector<std::uint8_t> block(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> full(bytes);
    full.resize(10, 0);
    return full;
}

// A raw connection to a socket in the folder, for clients that do not follow the protocol.
int connectTo(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most sizeof sun_path minus one bytes are copied, so the
    // path always ends in a zero byte; a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket >= 0 &&
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    const timeval timeout{30, 0};  // a broken server fails the test instead of hanging it
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return socket;
}

// Reads until the peer closes; what it sent.
std::string readToEnd(int socket) {
    std::string text;
    char buffer[4096];
    // recv returns 0 when the peer closes and -1 on error, which includes the 30-second receive
    // timeout set by connectTo; either ends the loop, and the text is whatever arrived before.
    for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Each test gets its own temporary folder holding the "usbscan0" device socket and the
// "mfpsim.ctl" control socket, a server started with default limits, and a device-file client for
// that folder.
class DeviceServerTest : public ::testing::Test {
protected:
    void SetUp() override { startServer({}); }

    // The limits and control commands are given before start, and the device-file client is made
    // only once start has succeeded. ASSERT_TRUE in this helper returns from the helper alone, so
    // after a failed add or start the test goes on with files still unset.
    void startServer(const DeviceServer::Limits& limits) {
        server = std::make_unique<DeviceServer>(folder.path() / "devices");
        server->setLimits(limits);
        installControlCommands(*server);
        std::string error;
        ASSERT_TRUE(server->add(device, error)) << error;
        ASSERT_TRUE(server->start(error)) << error;
        files = std::make_unique<platform::SimulatorDeviceFiles>(folder.path() / "devices");
    }

    // Stops the running server before destroying it, so the new server binds the same socket paths
    // afresh. The same device object is added again, so its handlers and exchange log carry over.
    void restartServer(const DeviceServer::Limits& limits) {
        server->stop();
        server.reset();
        startServer(limits);
    }

    std::filesystem::path devicePath() const { return folder.path() / "devices" / "usbscan0"; }
    std::filesystem::path controlPath() const { return folder.path() / "devices" / "mfpsim.ctl"; }

    // TEST UNIT READY on a fresh connection: its status byte, or 0xEE when it went wrong.
    std::uint8_t testUnitReady() {
        auto file = files->open(0);
        if (!file || !file->write(block({0x00})).ok) {
            return 0xEE;
        }
        std::uint8_t status = 0xEE;
        const auto result = file->read({&status, 1});
        return result.ok && result.count == 1 ? status : 0xEE;
    }

    // A missing answer becomes "no answer", which starts with neither "ok\n" nor "error: ", so the
    // prefix checks in the tests fail on it.
    std::string control(const std::string& line) {
        return sendControl(folder.path() / "devices", line).value_or("no answer");
    }

    // Declared before server and files; members are destroyed in reverse order, so the client and
    // server go before the folder is removed.
    testing::TemporaryFolder folder;
    // Created once for each test and kept across restartServer, so its handlers and exchange log
    // belong to the test, not to one server.
    std::shared_ptr<DeviceModel> device = makeDevice(0x0336, 0);
    std::unique_ptr<DeviceServer> server;
    std::unique_ptr<platform::SimulatorDeviceFiles> files;
};

TEST_F(DeviceServerTest, ServesAnExchangeOverItsSocket) {
    auto file = files->open(0);
    ASSERT_TRUE(file);
    platform::UsbDeviceDescriptor descriptor;
    ASSERT_TRUE(file->descriptor(descriptor));
    EXPECT_EQ(descriptor.productId, 0x0336);
    ASSERT_TRUE(file->write(block({0x12, 0, 0, 0, 96, 0})).ok);
    std::vector<std::uint8_t> inquiry(200);
    // The buffer holds 200 bytes, but only 96 come back, the 96 in byte 4 of the block. The status
    // byte does not come with the data; it needs a read of its own.
    const auto result = file->read(inquiry);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.count, 96u);
    // Bytes 16 to 22 of the INQUIRY data hold the seven-character model text.
    EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 23), "HX5500Z");
    std::uint8_t status = 0xEE;
    EXPECT_TRUE(file->read({&status, 1}).ok);
    EXPECT_EQ(status, 0);
}

// Where an exchange can stand when a control command arrives.
enum class Moment { Idle, SendBlockWritten, SendHalfWritten, ReadBlockWritten, ReadHalfDone,
                    StatusDue };

TEST_F(DeviceServerTest, EveryControlCommandAtEveryMomentOfAnExchangeLeavesTheServerServing) {
    // Arguments that make each command do its work; a command not named here gets the
    // device number alone.
    const std::string dump = (folder.path() / "region.bin").string();
    // The dump target is an absolute path inside the test folder, because dump-region refuses
    // relative ones; "stop" gets no arguments at all.
    const std::map<std::string, std::vector<std::string>> arguments = {
        {"help", {}},
        {"list", {}},
        {"stop", {}},
        {"fault", {"0", "status,value=1"}},
        {"dump-region", {"0", "2", dump}},
        {"set-setting", {"0", "Language", "15"}},
    };
    const std::vector<Moment> moments = {Moment::Idle, Moment::SendBlockWritten,
                                         Moment::SendHalfWritten, Moment::ReadBlockWritten,
                                         Moment::ReadHalfDone, Moment::StatusDue};
    // A handler for data type 0x86, the type that byte 2 of the send block below names, so the two
    // send moments stand part-way through a real data phase.
    device->onSend(0x86, [](const CommandBlock&, std::span<const std::uint8_t>) {
        return Reply::good();
    });
    // Six moments for every command name. Each pass opens a fresh connection and closes it at the
    // end, so no exchange carries over into the next pass.
    for (const std::string& name : server->controlCommandNames()) {
        for (const Moment moment : moments) {
            SCOPED_TRACE(name + " at moment " + std::to_string(static_cast<int>(moment)));
            auto file = files->open(0);
            ASSERT_TRUE(file);
            std::vector<std::uint8_t> buffer(48);
            if (moment == Moment::SendBlockWritten || moment == Moment::SendHalfWritten) {
                // Announces 8 data bytes; SendHalfWritten then writes 4 of them and leaves 4 owed.
                ASSERT_TRUE(file->write(block({0x2A, 0, 0x86, 0, 0, 2, 0, 0, 8, 0})).ok);
                if (moment == Moment::SendHalfWritten) {
                    ASSERT_TRUE(file->write(std::vector<std::uint8_t>(4, 0x55)).ok);
                }
            } else if (moment != Moment::Idle) {
                // ReadHalfDone takes 48 of the 96 bytes, the size of buffer. StatusDue takes all
                // 96, so only the status byte is left.
                ASSERT_TRUE(file->write(block({0x12, 0, 0, 0, 96, 0})).ok);
                if (moment == Moment::ReadHalfDone) {
                    ASSERT_TRUE(file->read(buffer).ok);
                } else if (moment == Moment::StatusDue) {
                    std::vector<std::uint8_t> all(96);
                    ASSERT_TRUE(file->read(all).ok);
                }
            }

            // Joins the name and its arguments with single spaces, giving for example "fault 0
            // status,value=1".
            std::vector<std::string> words{name};
            const auto it = arguments.find(name);
            const std::vector<std::string> extra =
                it != arguments.end() ? it->second : std::vector<std::string>{"0"};
            words.insert(words.end(), extra.begin(), extra.end());
            std::string line;
            for (const auto& word : words) {
                line += (line.empty() ? "" : " ") + word;
            }
            const std::string answer = control(line);
            // rfind from position 0 matches only at the start, so this checks that the answer
            // begins with one of the two prefixes.
            EXPECT_TRUE(answer.rfind("ok\n", 0) == 0 || answer.rfind("error: ", 0) == 0)
                << line << ": " << answer;

            // The exchange goes on or fails, as the command made it; the server serves on.
            (void)file->write(std::vector<std::uint8_t>(4, 0x66));
            (void)file->read(buffer);
            (void)file->read(buffer);
            // Closing the connection ends any exchange still open. clear-faults and appear then
            // undo any fault or disappearance the command left, so the check below tests the
            // server and not a leftover fault.
            file.reset();
            EXPECT_EQ(control("clear-faults 0"), "ok\n");
            EXPECT_EQ(control("appear 0"), "ok\n");
            EXPECT_EQ(testUnitReady(), 0) << "after " << line;
        }
    }
}

TEST_F(DeviceServerTest, AnExchangeLeftUnfinishedEndsWithItsConnection) {
    device->onSend(0x86, [](const CommandBlock&, std::span<const std::uint8_t>) {
        return Reply::good();
    });
    {
        auto file = files->open(0);
        ASSERT_TRUE(file);
        // The block announces 8 data bytes, and only 3 follow before the connection closes.
        ASSERT_TRUE(file->write(block({0x2A, 0, 0x86, 0, 0, 2, 0, 0, 8, 0})).ok);
        ASSERT_TRUE(file->write(std::vector<std::uint8_t>(3, 0x11)).ok);
    }  // closed with five bytes owed
    EXPECT_EQ(testUnitReady(), 0) << "the next command is a command, not data";

    // Two exchanges are logged. The first is the abandoned send, with the 3 bytes that arrived and
    // no status. The second is the TEST UNIT READY, opcode 0x00.
    const auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].dataOutLength, 3u);
    EXPECT_FALSE(exchanges[0].status);
    EXPECT_EQ(exchanges[0].notes,
              (std::vector<std::string>{"abandoned: the host closed the device file"}));
    EXPECT_EQ(exchanges[1].block.opcode(), 0x00);
    EXPECT_EQ(exchanges[1].status, 0);
}

TEST_F(DeviceServerTest, AnotherConnectionClosingLeavesTheExchangeInProgressAlone) {
    // Two connections to one device: closing the idle one while the other still waits for its
    // INQUIRY data must not end that exchange.
    auto working = files->open(0);
    auto idle = files->open(0);
    ASSERT_TRUE(working && idle);
    ASSERT_TRUE(working->write(block({0x12, 0, 0, 0, 96, 0})).ok);
    idle.reset();
    std::vector<std::uint8_t> inquiry(96);
    const auto result = working->read(inquiry);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.count, 96u);
}

// A command whose answer is slow: the device serves its operator and its other hosts meanwhile;
// the slow answer arrives when it is due; a watched read ends when its flag is set, and the
// answer it left goes with its device file.
TEST_F(DeviceServerTest, ASlowAnswerHoldsUpNeitherTheOperatorNorTheOtherHosts) {
    // A delay of sixty seconds, far longer than the test waits, so the first read can end only
    // through the cancel flag.
    device->onRead(0x9B, [](const CommandBlock& block) {
        Reply reply = Reply::good(std::vector<std::uint8_t>(block.length24(), 0x5A));
        reply.delayMs = 60000;
        return reply;
    });
    // Announces 16 bytes in bytes 6 to 8, the length that length24 gives the handler, which fills
    // that many bytes with 0x5A.
    const auto slowBlock = block({0x28, 0, 0x9B, 0, 0, 0, 0, 0, 16, 0});
    {
        auto slow = files->open(0);
        ASSERT_TRUE(slow);
        ASSERT_TRUE(slow->write(slowBlock).ok);
        platform::CancelFlag cancel{0};
        // The flag is watched before the read starts, so storing 1 from this thread wakes the
        // reader thread, whose read then fails with ECANCELED.
        slow->watchCancel(&cancel);
        std::thread reader([&] {
            std::vector<std::uint8_t> data(16);
            const auto result = slow->read(data);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.systemError, ECANCELED);
        });
        // Meanwhile the operator is answered, and so is another host that asks the descriptor.
        EXPECT_NE(control("list").find("0x0336"), std::string::npos);
        auto other = files->open(0);
        platform::UsbDeviceDescriptor descriptor;
        ASSERT_TRUE(other && other->descriptor(descriptor));
        EXPECT_EQ(descriptor.productId, 0x0336);
        // While the delayed reply is still pending, answerDueAt holds a value; this shows the slow
        // command is waiting and has not finished.
        EXPECT_TRUE(device->answerDueAt());
        cancel.store(1);
        reader.join();
    }
    EXPECT_EQ(testUnitReady(), 0);
    // Only two exchanges: the slow read, abandoned when its file closed at the end of the block,
    // and the TEST UNIT READY. The list and descriptor requests add none.
    const auto exchanges = device->exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].notes,
              (std::vector<std::string>{"abandoned: the host closed the device file"}));
    EXPECT_EQ(exchanges[1].status, 0);

    // A short delay: the answer comes when it is due.
    device->onRead(0x9B, [](const CommandBlock& block) {
        Reply reply = Reply::good(std::vector<std::uint8_t>(block.length24(), 0x5A));
        reply.delayMs = 200;
        return reply;
    });
    auto file = files->open(0);
    ASSERT_TRUE(file->write(slowBlock).ok);
    std::vector<std::uint8_t> data(16);
    const auto result = file->read(data);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(data, std::vector<std::uint8_t>(16, 0x5A));
}

// Two hosts that talk over each other: the log says so.
TEST_F(DeviceServerTest, AnotherHostsCommandOrReadInAnExchangeIsNoted) {
    // The first connection starts an INQUIRY. The second reads its data and then sends a command
    // of its own, and the first's exchange notes both, in that order.
    auto first = files->open(0);
    auto second = files->open(0);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->write(block({0x12, 0, 0, 0, 96, 0})).ok);
    std::vector<std::uint8_t> inquiry(96);
    EXPECT_TRUE(second->read(inquiry).ok);
    ASSERT_TRUE(second->write(block({0x00})).ok);
    const auto exchanges = device->exchanges();
    ASSERT_GE(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].notes,
              (std::vector<std::string>{"read through another device file",
                                        "abandoned: another device file sent a command"}));
}

TEST_F(DeviceServerTest, AReadLongerThanAnyReplyIsRefusedAndTheServerServesOn) {
    const int socket = connectTo(devicePath());
    ASSERT_GE(socket, 0);
    // Raw protocol: the kWrite byte followed by the ten-byte block. Its reply is taken and not
    // checked, so the read requests below meet an INQUIRY whose data is waiting.
    std::vector<std::uint8_t> write{simwire::kWrite};
    const auto inquiry = block({0x12, 0, 0, 0, 96, 0});
    write.insert(write.end(), inquiry.begin(), inquiry.end());
    ASSERT_TRUE(simwire::sendMessage(socket, write));
    ASSERT_TRUE(simwire::receiveMessage(socket));

    // Both lengths exceed kMaxReadLength, the first by the most a u32 allows. Each gets a
    // five-byte reply, 0 followed by EINVAL as a 32-bit number, and the connection stays open for
    // the next request.
    for (const std::uint32_t length : {0xFFFFFFFFu, std::uint32_t(simwire::kMaxReadLength + 1)}) {
        std::vector<std::uint8_t> read{simwire::kRead};
        simwire::putU32(read, length);
        ASSERT_TRUE(simwire::sendMessage(socket, read));
        const auto reply = simwire::receiveMessage(socket);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->size(), 5u);
        EXPECT_EQ((*reply)[0], 0) << "refused";
        EXPECT_EQ(simwire::getU32(*reply, 1), std::uint32_t(EINVAL));
    }

    // The longest read there is gets what the device has: the 96 bytes of the INQUIRY.
    std::vector<std::uint8_t> read{simwire::kRead};
    // Exactly kMaxReadLength is accepted. The reply is 1 and four more header bytes, then the
    // data, so 5 + 96 bytes in all.
    simwire::putU32(read, std::uint32_t(simwire::kMaxReadLength));
    ASSERT_TRUE(simwire::sendMessage(socket, read));
    const auto reply = simwire::receiveMessage(socket);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[0], 1);
    EXPECT_EQ(reply->size(), 5u + 96u);
    ::close(socket);
    EXPECT_EQ(testUnitReady(), 0);
}

TEST_F(DeviceServerTest, HostileClientsEndOnlyTheirOwnConnections) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // A raw message starts with a four-byte length, least significant byte first, that counts the
    // operation byte and all that follows. {1,0,0,0,'Q'} is one byte long; the read carries only
    // two of its four length bytes; this one promises 16 bytes and delivers 4.
    std::vector<std::uint8_t> halfSend{16, 0, 0, 0, simwire::kWrite, 0x2A, 0, 0x86};
    std::vector<std::uint8_t> unknownOperation{1, 0, 0, 0, 'Q'};
    std::vector<std::uint8_t> shortRead{3, 0, 0, 0, simwire::kRead, 1, 2};
    std::vector<std::uint8_t> emptyMessage{0, 0, 0, 0};
    std::vector<std::uint8_t> tooLong{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    // A fixed arithmetic pattern, so every run sends the same 5000 bytes.
    std::vector<std::uint8_t> garbage(5000);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    const std::vector<Case> cases = {
        {"garbage", garbage},          {"a length beyond any message", tooLong},
        {"an unknown request", unknownOperation}, {"an empty message", emptyMessage},
        {"a read without its length", shortRead}, {"half a message, then gone", halfSend},
        {"nothing at all, then gone", {}},
    };
    for (const Case& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        const int socket = connectTo(devicePath());
        ASSERT_GE(socket, 0);
        // The empty case sends nothing. In every case the write side is then shut, so the server
        // meets end of input and must give up on any message still incomplete.
        if (!hostile.bytes.empty()) {
            ASSERT_EQ(::send(socket, hostile.bytes.data(), hostile.bytes.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(hostile.bytes.size()));
        }
        ::shutdown(socket, SHUT_WR);
        (void)readToEnd(socket);  // the server ends the connection
        ::close(socket);
        // Each hostile connection is gone before this fresh exchange, which must still succeed.
        EXPECT_EQ(testUnitReady(), 0);
    }

    // A client gone in the middle of a firmware-sized write.
    const int socket = connectTo(devicePath());
    ASSERT_GE(socket, 0);
    std::vector<std::uint8_t> write{simwire::kWrite};
    // Bytes 6 to 8 announce 0x08, 0, 4 = 0x080004 = 524292 data bytes of type 0x90. The header's
    // length {4,0,8,0}, least significant first, is the same 0x00080004, but only 65536 bytes
    // follow before the close.
    const auto send = block({0x2A, 0, 0x90, 0, 0, 0, 0x08, 0, 4, 0});
    write.insert(write.end(), send.begin(), send.end());
    ASSERT_TRUE(simwire::sendMessage(socket, write));
    ASSERT_TRUE(simwire::receiveMessage(socket));
    std::vector<std::uint8_t> header{4, 0, 8, 0, simwire::kWrite};
    std::vector<std::uint8_t> part(0x10000, 0xA5);
    ASSERT_GT(::send(socket, header.data(), header.size(), MSG_NOSIGNAL), 0);
    ASSERT_GT(::send(socket, part.data(), part.size(), MSG_NOSIGNAL), 0);
    ::close(socket);
    EXPECT_EQ(testUnitReady(), 0);
}

TEST_F(DeviceServerTest, AClientThatAsksWithoutReadingTheAnswersHoldsNoOneElseUp) {
    const int greedy = connectTo(devicePath());
    ASSERT_GE(greedy, 0);
    // Thousands of descriptor requests in one go, none of the answers read.
    std::vector<std::uint8_t> requests;
    // 20000 five-byte requests, 100000 bytes in all, each a length of 1 followed by kDescriptor.
    for (int i = 0; i < 20000; ++i) {
        requests.insert(requests.end(), {1, 0, 0, 0, simwire::kDescriptor});
    }
    std::size_t sent = 0;
    while (sent < requests.size()) {
        // With MSG_DONTWAIT, send fails once the socket buffers are full instead of blocking this
        // thread, since nothing ever reads the answers.
        const ssize_t n = ::send(greedy, requests.data() + sent, requests.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            break;  // the server stopped taking requests: its answers wait to be read
        }
        sent += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(testUnitReady(), 0);
    // The answer must begin with "ok\n" and then the first device line.
    EXPECT_EQ(control("list").rfind("ok\nusbscan0 0x", 0), 0u);
    ::close(greedy);
    EXPECT_EQ(testUnitReady(), 0);
}

TEST_F(DeviceServerTest, ManyIdleConnectionsNeitherEndNorBlockTheServer) {
    constexpr std::size_t kConnections = 1500;
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // Server and clients share this process, so each connection costs two descriptors here: 1500
    // connections need 3000, plus 100 to spare. The soft limit is raised no higher than the hard
    // limit, then read back, because setrlimit can fail or stop short.
    if (files.rlim_cur < 2 * kConnections + 100) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * kConnections + 100);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2 * kConnections + 100) {
        GTEST_SKIP() << "this process may not open enough files";
    }
    std::vector<int> idle;
    for (std::size_t i = 0; i < kConnections; ++i) {
        const int socket = connectTo(devicePath());
        ASSERT_GE(socket, 0) << "connection " << i;
        idle.push_back(socket);
    }
    EXPECT_EQ(testUnitReady(), 0);
    EXPECT_GE(server->connectionCount(0), kConnections) << "every idle one is still served";
    for (int socket : idle) {
        ::close(socket);
    }
    EXPECT_EQ(testUnitReady(), 0);
    server->stop();
}

TEST_F(DeviceServerTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    DeviceServer::Limits limits;
    // Three connections per device, so a fourth is over the limit.
    limits.connectionsPerDevice = 3;
    restartServer(limits);
    std::vector<std::unique_ptr<platform::DeviceFile>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(files->open(0));
        ASSERT_TRUE(open.back());
    }
    platform::UsbDeviceDescriptor descriptor;
    EXPECT_TRUE(open[2]->descriptor(descriptor)) << "the third is served";
    auto fourth = files->open(0);
    // The listening socket still accepts the fourth connection, so open succeeds; only its first
    // request shows that the server closed it.
    ASSERT_TRUE(fourth) << "the socket takes the connection";
    EXPECT_FALSE(fourth->descriptor(descriptor)) << "and the server ends it";
    // Destroying the third file closes its connection, leaving two open, so a new one fits under
    // the limit.
    open.pop_back();
    EXPECT_EQ(testUnitReady(), 0) << "a place came free";
}

TEST_F(DeviceServerTest, AnIdleControlClientNeitherBlocksCommandsNorTheStop) {
    const int idle = connectTo(controlPath());
    ASSERT_GE(idle, 0);
    EXPECT_EQ(control("list").rfind("ok\nusbscan0 0x", 0), 0u);
    server->stop();  // returns although the idle client never sent its line
    // Empty text means the server closed the idle control connection without writing anything.
    EXPECT_EQ(readToEnd(idle), "");
    ::close(idle);
    // stop also removes both socket files.
    EXPECT_FALSE(std::filesystem::exists(controlPath()));
    EXPECT_FALSE(std::filesystem::exists(devicePath()));
}

TEST_F(DeviceServerTest, AControlClientTooSlowToSendItsLineIsLetGo) {
    DeviceServer::Limits limits;
    // With a 50 ms timeout, the two bytes "li", sent with no line break, soon run out of time.
    limits.controlTimeoutMs = 50;
    restartServer(limits);
    const int slow = connectTo(controlPath());
    ASSERT_GE(slow, 0);
    ASSERT_EQ(::send(slow, "li", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(readToEnd(slow), "") << "closed without an answer";
    ::close(slow);
    // The timeout ends only that client; the next control command is served as usual.
    EXPECT_EQ(control("list").rfind("ok\nusbscan0 0x", 0), 0u);
}

TEST_F(DeviceServerTest, AControlLineWithoutALineBreakIsBounded) {
    const int client = connectTo(controlPath());
    ASSERT_GE(client, 0);
    // One mebibyte of 'a' and no line break. The server answers and closes before taking it all,
    // so send fails and the loop stops early; MSG_NOSIGNAL keeps the broken pipe from raising
    // SIGPIPE.
    const std::string endless(1 << 20, 'a');
    std::size_t sent = 0;
    while (sent < endless.size()) {
        const ssize_t n = ::send(client, endless.data() + sent, endless.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;  // the server has answered and closed
        }
        sent += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(readToEnd(client), "error: control line too long\n");
    ::close(client);
    EXPECT_EQ(control("list").rfind("ok\nusbscan0 0x", 0), 0u);
}

TEST_F(DeviceServerTest, DumpRegionWritesOnlyARegularFileNamedByAnAbsolutePath) {
    const auto target = folder.path() / "region.bin";
    // 524288 bytes, 0x80000, the size of region 2.
    EXPECT_EQ(control("dump-region 0 2 " + target.string()), "ok\n524288 bytes\n");
    EXPECT_EQ(std::filesystem::file_size(target), 524288u);

    EXPECT_EQ(control("dump-region 0 2 region.bin"),
              "error: give FILE as an absolute path\n");

    const auto precious = folder.write("precious.txt", "keep me");
    const auto link = folder.path() / "link.bin";
    // A symlink to an existing file: the dump is refused instead of going through the link, and
    // the file's text stays as it was.
    std::filesystem::create_symlink(precious, link);
    EXPECT_EQ(control("dump-region 0 2 " + link.string()).rfind("error: ", 0), 0u);
    std::ifstream kept(precious);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");

    const auto pipe = folder.path() / "pipe";
    // A FIFO is not a regular file; the answer names the path and that reason.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(control("dump-region 0 2 " + pipe.string()),
              "error: cannot write " + pipe.string() + ": not a regular file\n");
}

TEST_F(DeviceServerTest, DisappearingEndsTheConnectionsAndAppearingServesAgain) {
    auto file = files->open(0);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(block({0x12, 0, 0, 0, 96, 0})).ok);
    // disappear removes the device socket and ends open connections. The INQUIRY data already
    // asked for never arrives, and new opens fail until appear.
    EXPECT_EQ(control("disappear 0"), "ok\n");
    EXPECT_FALSE(std::filesystem::exists(devicePath()));
    std::vector<std::uint8_t> buffer(96);
    EXPECT_FALSE(file->read(buffer).ok);
    EXPECT_FALSE(files->open(0));
    EXPECT_EQ(control("appear 0"), "ok\n");
    EXPECT_EQ(testUnitReady(), 0);
}

TEST_F(DeviceServerTest, StopsWhileADeviceWaitsOutAnInjectedDelay) {
    EXPECT_EQ(control("fault 0 delay,ms=600000,repeat").rfind("ok\n", 0), 0u);
    std::thread client([&] { (void)testUnitReady(); });
    // Waits until the client's connection is counted, so stop meets a live connection.
    while (server->connectionCount(0) == 0) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the delay, most likely
    std::thread controller([&] { (void)control("log 0"); });    // waits for the device
    server->stop();  // returns without waiting ten minutes
    // Both threads finish only because stop ended the delayed command and the control command
    // waiting on the device.
    client.join();
    controller.join();
    EXPECT_FALSE(std::filesystem::exists(devicePath()));
}

// The operator is answered whatever the device does: a device command held by an injected
// delay keeps neither "list" nor "faults" waiting, and "clear-faults" ends the delay.
TEST_F(DeviceServerTest, ControlCommandsAnswerWhileADeviceCommandWaitsOutADelay) {
    // A delay of 20 seconds, long enough to hold the TEST UNIT READY while the control commands
    // below run.
    ASSERT_EQ(control("fault 0 delay,ms=20000,repeat").rfind("ok\n", 0), 0u);
    std::atomic<bool> exchanged{false};
    std::uint8_t status = 0xEE;
    std::thread client([&] {
        status = testUnitReady();
        exchanged = true;
    });
    // The command has begun (its block is in the log) and waits in its delay.
    while (control("log 0").find("TEST UNIT READY") == std::string::npos && !exchanged) {
        std::this_thread::yield();
    }
    const std::string list = control("list");
    EXPECT_EQ(list.rfind("ok\n", 0), 0u) << list;
    EXPECT_NE(list.find("0336"), std::string::npos) << list;
    EXPECT_NE(control("faults 0").find("delay"), std::string::npos);
    EXPECT_FALSE(exchanged) << "the control commands waited for the delayed device command";

    EXPECT_EQ(control("clear-faults 0"), "ok\n");
    client.join();
    EXPECT_EQ(status, 0) << "the command goes on once its delay is cleared";
    EXPECT_EQ(testUnitReady(), 0);
}

// A device that vanishes while a command waits out a delay ends that command at once.
TEST_F(DeviceServerTest, DisappearingEndsACommandThatWaitsOutADelay) {
    ASSERT_EQ(control("fault 0 delay,ms=20000,repeat").rfind("ok\n", 0), 0u);
    std::atomic<bool> exchanged{false};
    // status starts at 0, so only a failed testUnitReady can make it 0xEE.
    std::uint8_t status = 0;
    std::thread client([&] {
        status = testUnitReady();
        exchanged = true;
    });
    while (control("log 0").find("TEST UNIT READY") == std::string::npos && !exchanged) {
        std::this_thread::yield();
    }
    EXPECT_EQ(control("disappear 0"), "ok\n");
    client.join();
    EXPECT_EQ(status, 0xEE) << "the command failed with the device";
    // The repeating delay is cleared before appear, so the TEST UNIT READY below is not held for
    // 20 seconds.
    EXPECT_EQ(control("clear-faults 0"), "ok\n");
    EXPECT_EQ(control("appear 0"), "ok\n");
    EXPECT_EQ(testUnitReady(), 0);
}

TEST_F(DeviceServerTest, StopsWhileClientsExchangeAndCommandsRun) {
    std::atomic<bool> done{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back([&] {
            while (!done) {
                (void)testUnitReady();
            }
        });
    }
    std::thread controller([&] {
        while (!done) {
            (void)control("log 0");
            (void)control("clear-log 0");
            (void)control("disappear 0");
            (void)control("appear 0");
        }
    });
    // Fifty exchanges on this thread, with three clients and a controller running, so that stop
    // lands in the middle of traffic.
    for (int i = 0; i < 50; ++i) {
        (void)testUnitReady();
    }
    // stop comes before done is set, so the client and control loops are still calling when the
    // server goes. Those calls must fail and return, and each loop ends at its next check of done.
    server->stop();
    done = true;
    for (auto& client : clients) {
        client.join();
    }
    controller.join();
    EXPECT_FALSE(std::filesystem::exists(devicePath()));
}

}  // namespace
}  // namespace mfp::sim
