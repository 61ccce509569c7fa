/*
 * Checks how USB modems are found and how stuck ports, power cycles and device resets are handled,
 * using a made-up /sys, /proc and /dev. Attach builds a device with its class entries, and
 * Candidates turns a port spec into the list of ports found for it. The power cycle test also
 * mounts a real tmpfs, so it needs the right to mount.
 */
#include "modem/usb.h"

#include <sys/mount.h>

#include "modem/detect.h"
#include "support/machine/machine_rig.h"
#include "support/testing.h"
#include "utils/text.h"

namespace morva::testing {
namespace {

struct Usb : Test, MachineRig {
    LogCapture log;

    void Attach(const std::string& device, const char* vendor, const char* product, std::vector<Path> entries) {
        const Path directory = Path("sys/devices/usb1") / device;
        Root.Write(directory / "idVendor", vendor);
        Root.Write(directory / "idProduct", product);
        // All entries of a device link to this one directory, which is how a serial port and a
        // network interface are known to belong together.
        Root.Write(directory / "interface/uevent", "");
        for (const Path& entry : entries) {
            Root.Write("sys/class" / entry / "uevent", "");
            std::filesystem::create_symlink(Root / directory / "interface", Root / "sys/class" / entry / "device");
        }
    }

    std::string Candidates(const std::string& port) const {
        const auto selector = modem::ParseSpec(port);
        // "invalid" means that the spec was refused; an empty result means that it was accepted
        // but matched nothing, as with "AUTO".
        if (!selector) return "invalid";
        std::vector<Path> names;
        for (const auto& found : DetectModemDevices(Machine, *selector)) names.push_back(found.Port.filename());
        return utils::Join(names, " ");
    }
};

TEST_F(Usb, TheModemsPortsAreToldFromOthersAndTheLikeliestComesFirst) {
    Attach("1-1", "2c7c\n", "0125\n", {"tty/ttyUSB2", "tty/ttyUSB9", "tty/ttyUSB10", "net/wwan0"});
    // The name 1-10 begins with 1-1, so matching devices by a bare prefix would mix up their ports
    // and interfaces.
    Attach("1-10", "0403\n", "6001\n", {"tty/ttyUSB0", "net/eth1"});
    Root.Write("dev/ttyUSB9", "");
    std::filesystem::create_symlink("ttyUSB9", Root / "dev/modem");

    EXPECT_EQ(Candidates("auto"), "ttyUSB10 ttyUSB2 ttyUSB9");
    EXPECT_EQ(Candidates("usb:*:6001"), "ttyUSB0");
    EXPECT_EQ(Candidates("AUTO"), "");
    // A usb spec needs exactly a vendor and a product; either one left out or a third part makes
    // it invalid.
    for (const char* port : {"usb:", "usb:1e0e", "usb:1e0e:", "usb:1e0e:9011:1"})
        EXPECT_EQ(Candidates(port), "invalid");

    // The link dev/modem has to be followed to ttyUSB9, whose device also carries wwan0.
    const auto named = modem::DetectModemDevices(Machine, {.Port = Root / "dev/modem"});
    EXPECT_EQ(modem::FindModemNetInterface(Machine, named.at(0).SysfsPath), "wwan0");
}

TEST_F(Usb, OnlyAnAttachedPortThatWasNeverEnabledIsStuck) {
    // Connected and Disabled together count as stuck, but not while the port is still in reset.
    const std::pair<const char*, bool> cases[] = {{"Powered Connected Disabled Link:Polling", true},
                                                  {"Powered Connected Disabled In-Reset", false},
                                                  {"Powered Connected Enabled", false},
                                                  {"Powered Disconnected Disabled", false}};
    for (const auto& [text, stuck] : cases) {
        Root.Write("sys/kernel/debug/usb/xhci/0000:01:00.0/ports/port01/portsc", text);
        EXPECT_EQ(modem::AnyUSBPortStuck(Machine), stuck) << text;
    }
}

TEST_F(Usb, DisksAreUnmountedOnlyForAPowerCycleAndABusyOneCallsItOff) {
    const TempDir disk;
    ASSERT_EQ(::mount("/dev/sda1", disk.Root().c_str(), "tmpfs", 0, nullptr), 0);
    // Written after the mount, the file lives on the tmpfs and vanishes with it. That is how the
    // end of the test can tell that the disk was unmounted.
    disk.Write("backup.zip", "");
    Root.Write("proc/mounts", fmt::format("/dev/sda1 {} tmpfs rw 0 0\n", disk.Root()));
    // With no ports to switch the disk must stay mounted; opening backup.zip below proves that it
    // did.
    EXPECT_EQ(Verdict(modem::UsbPowerCycle(Machine, {})), "no USB ports found");

    const Path rootPort = "sys/bus/usb/devices/1-0:1.0/usb1-port1/disable";
    const Path hubPort = "sys/bus/usb/devices/1-1:1.0/1-1-port2/disable";
    for (const Path& port : {rootPort, hubPort}) Root.Write(port, "untouched");
    // An open file keeps the file system busy, so the unmount fails.
    auto inUse = utils::File::Open(disk / "backup.zip", 0);
    ASSERT_OK(inUse);
    EXPECT_THAT(Verdict(modem::UsbPowerCycle(Machine, {})), StartsWith("unmount " + disk.Root().string()));
    // The unmount comes before the first write to a port, so a busy disk leaves the power as it
    // was.
    EXPECT_EQ(Root.Read(hubPort), "untouched");

    ASSERT_OK(inUse->Close());
    EXPECT_OK(modem::UsbPowerCycle(Machine, {}));
    EXPECT_FALSE(utils::Exists(disk / "backup.zip"));
    EXPECT_EQ(Root.Read(rootPort), "0");
    // The 1 shows that the hub's port was switched off too, while the root port ends switched on
    // again.
    EXPECT_EQ(Root.Read(hubPort), "1");
}

TEST_F(Usb, ADeviceResetSucceedsIfAnyOfItsMethodsDoes) {
    // No method can work here: there are no authorized, bind or unbind files, and the bus number
    // is not a number. The errors are joined in the order of the attempts.
    Root.Write("sys/devices/1-1/busnum", "x");
    EXPECT_THAT(Verdict(modem::UsbResetDevice(Machine, Root / "sys/devices/1-1", {})),
                MatchesRegex("deauthorize: .*\nunbind: .*\nparse busnum: expected integer"));
    Root.Write("sys/devices/1-1/busnum", "1 \n");
    // Only the leading digits count, so "1 \n" and "2nd" give 001/002, each padded to three
    // digits.
    Root.Write("sys/devices/1-1/devnum", "2nd");
    EXPECT_THAT(Verdict(modem::UsbResetDevice(Machine, Root / "sys/devices/1-1", {})),
                EndsWith("\nopen " + (Root / "dev/bus/usb/001/002").native() + ": no such file or directory"));

    for (const char* file : {"bind", "unbind"}) Root.Write(Path("sys/bus/usb/drivers/usb") / file, "");
    EXPECT_OK(modem::UsbResetDevice(Machine, Root / "sys/devices/1-1", {}));
    // The driver is given the last part of the device's path, not the whole path.
    EXPECT_EQ(Root.Read("sys/bus/usb/drivers/usb/bind"), "1-1");
    EXPECT_TRUE(log.Has("(method 2)"));
}

}  // namespace
}  // namespace morva::testing
