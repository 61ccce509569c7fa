/*
 * Tests the Modbus slave at two levels. The image tests hand raw requests to Image::Answer and
 * compare the reply bytes. The service tests start the real TCP server on loopback port 502, save
 * configurations through the state rig and talk to it over sockets. The server works on its own
 * socket thread, so a test waits for that thread after a save before it judges the outcome.
 */
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "modbus/slave/service.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

// The number of accept calls still to fail. It is atomic because the test sets it while the socket
// thread counts it down.
static std::atomic<int> failingAccepts = 0;

/// In place of the C library's. Really running out of descriptors would starve the sanitizers too.
extern "C" int accept(int listener, sockaddr* peer, socklen_t* size) {
    // Goes to the kernel directly, since calling accept here would call this function again. With
    // 2 set, the calls see 2, 1 and 0: two fail and the third accepts.
    if (failingAccepts-- <= 0) return static_cast<int>(::syscall(SYS_accept4, listener, peer, size, 0));
    errno = EMFILE;
    return -1;
}

namespace morva::testing {
namespace {

using modbus::slave::Image;
using utils::Bytes;

int readRegister(const Image& image, std::uint8_t address) {
    // The reply holds the id, the function and a byte count before the value, which therefore
    // starts at byte 3.
    return utils::ReadBigEndian<std::uint16_t>(image.Answer(Bytes{1, 4, 0, address, 0, 1}).value(), 3);
}

TEST(SlaveImage, ShowsTheCabinetInWholeTenths) {
    switchboard::TheData data;
    const switchboard::OutputWriter outputs = data.TakeOutputWriter();
    data.T.Set(-5.37);
    data.H.Set(75.59);
    data.EffectiveTSet.Set(switchboard::NoValue);
    data.EffectiveHSet.Set(80);
    outputs.Set(data.FanRegulated, 45.9);
    Image image(1);
    image.Refresh(data, {.Slot = "P12", .PhaseIndex = 2, .Progress = 0.5F}, 4);

    std::uint8_t address = 0;
    // Registers 0 to 10 in order. Tenths are cut, not rounded: 75.59 gives 755, and -5.37 gives
    // -53, which is 65483 in 16 bits. A missing set point reads 0, phase index 2 shows as 3, and a
    // progress of 0.5 as 50.
    for (const int expected : {0, 12, 3, 50, 65483, 755, 0, 800, 45, 4, 0})
        EXPECT_EQ(readRegister(image, address++), expected);
    for (const auto& [slot, number] : {std::pair{"", 0}, {"A", 1}, {"Z", 26}, {"Pxy", 0}}) {
        // The same image is refreshed each time, so a slot without a number must overwrite the one
        // before it with 0.
        image.Refresh(data, {.Slot = slot}, 0);
        EXPECT_EQ(readRegister(image, 1), number) << slot;
    }
}

TEST(SlaveImage, RefusesWhatItCannotServeAndIgnoresWhatIsNotForIt) {
    // Register 99 is the last: 95 plus 10 runs past it, and 0xFFFF plus 2 must not wrap round to
    // 1. An error sets the top bit of the function, so 3 becomes 0x83. Another slave's id and the
    // broadcast id 0 get no reply at all.
    const std::vector<std::pair<Bytes, std::optional<Bytes>>> cases{
        {{1, 3, 0, 99, 0, 1}, Bytes{1, 3, 2, 0, 0}},
        {{1, 3, 0, 95, 0, 10}, Bytes{1, 0x83, 2}},
        {{1, 3, 0xFF, 0xFF, 0, 2}, Bytes{1, 0x83, 2}},
        {{1, 4, 0, 0, 0, 126}, Bytes{1, 0x84, 3}},
        {{1, 3, 0, 0, 0, 0}, Bytes{1, 0x83, 3}},
        {{1, 3, 0}, Bytes{1, 0x83, 3}},
        {{1, 6, 0, 0, 0, 1}, Bytes{1, 0x86, 1}},
        {{2, 3, 0, 0, 0, 1}, std::nullopt},
        {{0, 3, 0, 0, 0, 1}, std::nullopt},
    };
    for (const auto& [request, reply] : cases) EXPECT_EQ(Image(1).Answer(request), reply) << utils::ToHex(request);
}

struct SlaveService : Test {
    static utils::File connect() {
        utils::Descriptor socket(::socket(AF_INET, SOCK_STREAM, 0));
        const sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(502), .sin_addr = {htonl(INADDR_LOOPBACK)}};
        // A refused connection is not reported here; it shows as an empty reply in exchange().
        std::ignore = ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return {std::move(socket), "socket"};
    }

    /// Empty when the connection is refused or closed.
    static Bytes exchange(utils::File& socket, const Bytes& frame) {
        ::send(socket.Fd(), frame.data(), frame.size(), MSG_NOSIGNAL);
        std::array<char, 300> buffer{};
        return {buffer.begin(), buffer.begin() + socket.Read(buffer).value_or(0)};
    }

    static bool answers(utils::File socket, std::uint8_t id) {
        // The sixth byte counts what follows it: 6 in the request, 5 in the reply.
        return exchange(socket, {7, 9, 0, 0, 0, 6, id, 3, 0, 0, 0, 1}) == Bytes{7, 9, 0, 0, 0, 5, id, 3, 2, 0, 0};
    }

    void save(const dtos::ModbusServerConfig& config) {
        utils::Must(rig.State.Files.Save(config));
        rig.Run();
    }

    void awaitSocketThread() {
        std::atomic<bool> reached = false;
        io.Post([&] { reached = true; });
        ASSERT_TRUE(Eventually([&] { return reached.load(); }));
    }

    void SetUp() override {
        rig.Start();
        service.Start();
        awaitSocketThread();
    }

    // The service comes last, so it is destroyed before the thread, files and data it refers to.
    LogCapture log;
    StateRig rig;
    platform::IoThread io{rig.Clock};
    switchboard::TheData data;
    modbus::slave::Service service{rig.Dispatcher, io, rig.State.Files, data, rig.State.Alarms};
};

TEST_F(SlaveService, DropsAConnectionThatDoesNotSpeakModbus) {
    // In turn a wrong protocol number, a length too short for a request and one too long for a
    // frame.
    for (const Bytes& header : {Bytes{0, 1, 0, 1, 0, 6}, Bytes{0, 1, 0, 0, 0, 1}, Bytes{0, 1, 0, 0, 0, 255}}) {
        utils::File socket = connect();
        EXPECT_THAT(exchange(socket, header), IsEmpty());
    }
    EXPECT_TRUE(answers(connect(), 1));
}

TEST_F(SlaveService, QuickSavesLeaveExactlyTheLastServerRunning) {
    utils::File earlier = connect();
    // Nineteen saves without waiting for the socket thread, so server changes can pile up there.
    // Each tries the serial port once, hence the 19 errors counted below.
    for (int id = 2; id <= 20; ++id) save({.SlaveID = id, .EnableRS232 = true});
    awaitSocketThread();
    EXPECT_TRUE(answers(connect(), 20));
    EXPECT_FALSE(answers(std::move(earlier), 1));
    EXPECT_FALSE(log.Has("Error serving"));

    save({.SlaveID = 0});
    awaitSocketThread();
    EXPECT_FALSE(answers(connect(), 20));
    EXPECT_TRUE(log.Has("Failed to start modbus server: failed to create modbus server: invalid slave ID"));
    EXPECT_EQ(log.Count("Error opening serial port \"/dev/ttyAMA0\""), 19);
}

TEST_F(SlaveService, AnIdBeyond247IsRefusedRatherThanCutToEightBits) {
    // 257 cut to eight bits would be 1, the id asked for below.
    save({.SlaveID = 257});
    awaitSocketThread();
    EXPECT_FALSE(answers(connect(), 1));
    EXPECT_TRUE(log.Has("Failed to start modbus server: failed to create modbus server: invalid slave ID"));
}

TEST_F(SlaveService, ThePeerQuietLongestMakesRoomAndOneQuietTooLongIsClosed) {
    using modbus::slave::TCPServer;
    // Takes the socket by reference and leaves it open, whereas answers() closes its own on
    // return.
    const auto answered = [](utils::File& socket) {
        return exchange(socket, {7, 9, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}).size() == 11;
    };
    std::vector<utils::File> peers;
    for (std::size_t i = 0; i < TCPServer::MaxConnections; ++i) {
        // Gives each peer its own time of last use, so that it is clear which has been quiet
        // longest.
        rig.Clock.Advance(1s);
        peers.push_back(connect());
        ASSERT_TRUE(answered(peers.back()));
    }
    // Peer 0 is now the most recently heard, which leaves peer 1 to make room.
    ASSERT_TRUE(answered(peers[0]));
    utils::File newcomer = connect();
    EXPECT_TRUE(answered(newcomer));
    EXPECT_FALSE(answered(peers[1]));
    EXPECT_TRUE(answered(peers[0]) && answered(peers[2]));
    EXPECT_TRUE(log.Has("Modbus TCP clients are crowding, the latest from 127.0.0.1:"));

    rig.Clock.Advance(TCPServer::IdleLimit - 1s);
    EXPECT_TRUE(answered(peers[0]));
    // Peer 0 has now been quiet for 2 s, but peer 2 and the newcomer for a second more than the
    // limit.
    rig.Clock.Advance(2s);
    EXPECT_TRUE(answers(connect(), 1));
    EXPECT_FALSE(answered(peers[2]));
    EXPECT_FALSE(answered(newcomer));
    EXPECT_TRUE(answered(peers[0]));
}

TEST_F(SlaveService, GoesOnAcceptingAfterRunningOutOfDescriptors) {
    failingAccepts = 2;
    EXPECT_TRUE(answers(connect(), 1));
    // The count goes on falling below 0 with further accepts; above 0 the failures would not all
    // have happened.
    EXPECT_LE(failingAccepts, 0);
}

}  // namespace
}  // namespace morva::testing
