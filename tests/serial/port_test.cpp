#include <future>

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "serial/port_error.h"
#include "serial/unix_port.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using serial::Mode;

struct SerialPort : Test {
    static Path unlock(const utils::File& master) {
        ::unlockpt(master.Fd());
        return ::ptsname(master.Fd());
    }

    std::string readFrom(auto& end) {
        std::array<char, 64> buffer{};
        const Result<std::size_t> count = end.Read(buffer);
        return count ? std::string(buffer.data(), *count) : Verdict(count);
    }

    utils::File peer = utils::Must(utils::File::Open("/dev/ptmx", O_RDWR | O_NOCTTY));
    const Path device = unlock(peer);
};

TEST_F(SerialPort, CarriesControlCharactersUnchangedAndWithoutEcho) {
    const auto port = utils::Must(serial::Open(device, {}));
    const std::string bytes("\r\n\x03\x11\x13\x7f\xff\0", 8);
    ASSERT_OK(peer.Write(bytes));
    EXPECT_EQ(readFrom(*port), bytes);
    ASSERT_OK(port->Write("a\nb"));
    EXPECT_EQ(readFrom(peer), "a\nb");
}

TEST_F(SerialPort, RunsAtStandardAndOtherRates) {
    for (const auto& [asked, rate, code] :
         {std::tuple{0, 9600U, B9600}, {250000, 250000U, BOTHER}, {19200, 19200U, B19200}}) {
        const auto port = utils::Must(serial::Open(device, {.BaudRate = asked, .StopBits = serial::StopBits::Two}));
        termios2 settings{};
        ASSERT_EQ(::ioctl(peer.Fd(), TCGETS2, &settings), 0);
        EXPECT_EQ(settings.c_ospeed, rate);
        EXPECT_EQ(settings.c_cflag & (CBAUD | CSTOPB), static_cast<tcflag_t>(code | CSTOPB));
    }
}

TEST_F(SerialPort, RefusesWhatTheDeviceCannotDo) {
    const std::string configuring = "Invalid serial port: error configuring port: Port ";
    EXPECT_EQ(Verdict(serial::Open(device, {.BaudRate = -1})), configuring + "speed invalid or not supported");
    EXPECT_EQ(Verdict(serial::Open(device, {.DataBits = 9})), configuring + "data bits invalid or not supported");
    EXPECT_EQ(Verdict(serial::Open(device, {.StopBits = serial::StopBits::OnePointFive})),
              configuring + "stop bits invalid or not supported");
    EXPECT_THAT(Verdict(serial::Open(device, {.InitialStatusBits = serial::ModemOutputBits{}})),
                HasSubstr("error getting modem bits status"));
    EXPECT_THAT(Verdict(serial::Open("/dev/null", {})), HasSubstr("error getting term settings"));
    EXPECT_TRUE(
        serial::Open(device, {.RS485 = serial::PanelRS485}).error().Is(std::errc::inappropriate_io_control_operation));
    EXPECT_TRUE(serial::Open("/dev/ttyNone", {}).error().IsNotFound());
}

TEST_F(SerialPort, AQuietLineTimesOutButOneThatHasGoneFails) {
    const auto port = utils::Must(serial::Open(device, {}));
    EXPECT_EQ(port->SetReadTimeout(-2ns).error().Code, ToCode(serial::PortError::InvalidTimeout));
    ASSERT_OK(port->SetReadTimeout(1ms));
    EXPECT_EQ(readFrom(*port), "");
    ASSERT_OK(peer.Close());
    EXPECT_EQ(readFrom(*port), "Port has been closed");
}

TEST_F(SerialPort, AWriteThatTheLineDoesNotTakeTimesOut) {
    const auto port = utils::Must(serial::Open(device, {}));
    EXPECT_EQ(port->SetWriteTimeout(-2ns).error().Code, ToCode(serial::PortError::InvalidTimeout));
    ASSERT_OK(port->SetWriteTimeout(20ms));
    // Nobody reads the other end, so the line fills up and then takes nothing.
    const Result<> written = port->Write(std::string(1 << 20, 'x'));
    EXPECT_TRUE(written.error().Is(std::errc::timed_out)) << Verdict(written);
    EXPECT_THAT(readFrom(peer), StartsWith("x"));
}

TEST_F(SerialPort, AShortageOfDescriptorsIsToldApartWhereverItStrikes) {
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // None for the device, or one for the device and none for what wakes its reader.
    for (const int spare : {0, 1}) {
        rlimit tight = saved;
        tight.rlim_cur = lowestFree + spare;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        const auto opened = serial::Open(device, {});
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        ASSERT_FALSE(opened) << spare;
        EXPECT_TRUE(serial::IsOutOfDescriptors(opened.error())) << Verdict(opened);
    }
    EXPECT_FALSE(serial::IsOutOfDescriptors(serial::Open("/dev/ttyNone", {}).error()));
    EXPECT_OK(serial::Open(device, {}));
}

TEST_F(SerialPort, CloseReleasesABlockedReaderAndWriter) {
    const auto port = utils::Must(serial::Open(device, {}));
    auto reader = std::async(std::launch::async, [&] { return readFrom(*port); });
    auto writer = std::async(std::launch::async, [&] { return Verdict(port->Write(std::string(1 << 20, 'x'))); });
    EXPECT_THAT(readFrom(peer), StartsWith("x"));
    EXPECT_EQ(reader.wait_for(20ms), std::future_status::timeout);

    port->Close();
    port->Close();
    EXPECT_EQ(reader.get(), "Port has been closed");
    EXPECT_EQ(writer.get(), "Port has been closed");
    EXPECT_EQ(Verdict(port->Drain()), "Port has been closed");
}

TEST_F(SerialPort, OnBoardPortsAreListedOnlyIfTheyOpen) {
    const TempDir dev;
    for (const char* name : {"ttyUSB0", "ttyS3", "tty10", "console", "ttyACM", "ttyAMA1/inside"}) dev.Write(name, "");
    std::filesystem::create_symlink(device, dev / "ttyS0");
    EXPECT_THAT(utils::Must(serial::GetPortsList(dev.Root())), ElementsAre(dev / "ttyS0", dev / "ttyUSB0"));
}

}  // namespace
}  // namespace morva::testing
