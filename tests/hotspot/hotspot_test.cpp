/*
 * Tests the panel's own access point and the DNS replies it gives to joined phones. The fixture
 * replaces system commands with scripted output and puts a temporary directory in place of the
 * root, so that the written configuration files can be read back. Time passes only through
 * After(), which alternates between the clock, the dispatcher and the worker pool. The DNS tests
 * need none of this: they compare whole packets byte by byte.
 */
#include "hotspot/hotspot.h"

#include <unistd.h>

#include "codec/json.h"
#include "hotspot/dns.h"
#include "objects/clients.h"
#include "support/machine/machine_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using namespace std::string_literals;

struct Hotspot : Test, MachineRig {
    LogCapture log;
    platform::IoThread io{Clock};
    dispatch::Dispatcher dispatcher{Clock};
    dispatch::Pool pool{"test", 1};
    Clients clients{dispatcher};
    network::Wifi wifi{Machine};
    hotspot::Hotspot hotspot{Machine, wifi, io, dispatcher, pool, clients.Objects.PhoneAccess};

    // The default answer is that of an access point that is up; a test replaces it to make the
    // start fail.
    Hotspot() { Commands.On("iw dev uap0 info", "Interface uap0\n\tssid Morva\n\ttype AP\n"); }

    /// The live object after this much time.
    std::string After(platform::Duration duration) {
        // Goes in steps of 5 seconds, so a duration should be a multiple of that. In each step the
        // dispatcher first starts the due work, the pool finishes it, and the dispatcher runs
        // again to take in the result.
        for (dispatcher.RunPending(); duration > 0s; duration -= 5s) {
            Clock.SleepFor(5s);
            dispatcher.RunPending();
            pool.Drain();
            dispatcher.RunPending();
        }
        return *codec::WriteJson(clients.Objects.PhoneAccess.AsValue());
    }

    std::string IdleFromNow() const {
        // 600 seconds are the ten minutes that the hotspot stays on without a phone.
        return fmt::format(R"({{"state":"on","stations":0,"offAt":{}}})", Clock.Unix() + 600);
    }

    void StationAt(int megahertz) {
        Commands.On("wpa_cli -i wlan0 status", fmt::format("wpa_state=COMPLETED\nfreq={}\n", megahertz));
        // Reads the scripted status now, so that the new frequency is known before the hotspot
        // asks for it.
        wifi.WifiStatusNow({});
    }
};

TEST_F(Hotspot, ItStaysOnWhileAPhoneIsJoinedAndTenMinutesMore) {
    const std::string password = hotspot.Start("DK")->Password;
    After(9min);
    // A second start while it is on keeps the password and begins the ten minutes anew.
    EXPECT_EQ(hotspot.Start("DK")->Password, password);
    const std::string extended = IdleFromNow();
    // Cleanup() must leave a running hotspot alone: 9 minutes later it is still on, with the same
    // end.
    hotspot.Cleanup();
    EXPECT_EQ(After(9min), extended);

    Commands.On("iw dev uap0 station dump",
                "Station 02:01 (on uap0)\n\tauthorized:\tyes\nStation 02:02 (on uap0)\n\tauthorized:\tno\n");
    // Only authorized stations count, so 02:02 doesn't. While one is joined there is no offAt, and
    // 15 minutes pass without a switch-off.
    EXPECT_EQ(After(15min), R"({"state":"on","stations":1})");
    EXPECT_TRUE(utils::Exists(Root / "run/morva/uap0.conf"));

    Commands.On("iw dev uap0 station dump", "");
    EXPECT_THAT(After(10min), HasSubstr("offAt"));
    // Ten minutes after the phone was last seen it is still on; one more step turns it off and
    // removes the configuration.
    EXPECT_EQ(After(5s), R"({"state":"off","stations":0})");
    EXPECT_FALSE(utils::Exists(Root / "run/morva/uap0.conf"));
    EXPECT_NE(hotspot.Start("DK")->Password, password);
}

TEST_F(Hotspot, ItFollowsTheStationsChannelAndShowsWhatWentWrong) {
    StationAt(5180);
    // The country carries a line break and a setting. Neither may end up in the file, which is
    // compared in full below.
    const std::string password = hotspot.Start("DK\nctrl_interface=/tmp")->Password;
    EXPECT_EQ(Root.Read("run/morva/uap0.conf"),
              "network={\n\tssid=\"Morva\"\n\tmode=2\n\tfrequency=5180\n\tkey_mgmt=WPA-PSK\n\tproto=RSN\n"
              "\tpairwise=CCMP\n\tgroup=CCMP\n\tpsk=\"" +
                  password + "\"\n}\n");
    // The station has moved to another channel. The next step rewrites the configuration for it
    // but keeps the password, so phones can join again.
    StationAt(2412);
    After(5s);
    EXPECT_THAT(Root.Read("run/morva/uap0.conf"), AllOf(HasSubstr("frequency=2412"), HasSubstr(password)));

    Commands.On("iw dev uap0 station dump", "No such device\n", 237);
    EXPECT_EQ(After(5s), R"({"state":"error","stations":0,"error":"No such device"})");
    // Without "type AP" in the answer the start counts as failed, and the network file it had
    // written is taken away again.
    Commands.On("iw dev uap0 info", "");
    EXPECT_EQ(Verdict(hotspot.Start("")), "the access point didn't start at 2412 MHz");
    EXPECT_FALSE(utils::Exists(Root / "run/systemd/network/10-morva-uap0.network"));

    // A non-zero exit from systemctl means that systemd-networkd isn't active.
    Commands.On("systemctl", "", 3);
    StationAt(2412);
    EXPECT_EQ(Verdict(hotspot.Start("")), "Wi-Fi configuration requires systemd-networkd");
    EXPECT_FALSE(log.Has(password));
    EXPECT_FALSE(log.Has("Starting the portal"));
}

TEST_F(Hotspot, AStalePidFileKillsNobody) {
    // The signal would end this very test.
    Root.Write("run/morva/uap0.pid", std::to_string(::getpid()));
    // The process id alone doesn't prove that the process is the access point's. The stale file is
    // removed all the same.
    hotspot.Cleanup();
    EXPECT_FALSE(utils::Exists(Root / "run/morva/uap0.pid"));
}

TEST_F(Hotspot, AUnitFileThatCannotBeRemovedIsReported) {
    const Path unit = Root / "run/systemd/network/10-morva-uap0.network";
    // Puts a directory with something in it where the unit file was, which a plain remove can't
    // delete.
    const auto undeletable = [&] {
        std::filesystem::remove(unit);
        Root.Write("run/systemd/network/10-morva-uap0.network/held", "");
    };
    ASSERT_OK(hotspot.Start("DK"));
    undeletable();
    hotspot.Stop();
    EXPECT_TRUE(log.Has("[hotspot] Stopping: remove " + unit.native()));
    hotspot.Cleanup();
    EXPECT_TRUE(log.Has("[hotspot] Cleaning up: remove " + unit.native()));
    // One reload in all: the two failed removals don't each add another.
    EXPECT_EQ(Ran("networkctl reload"), 1);
}

TEST(Portal, EveryNameIsThePanelAndNothingMalformedIsTrusted) {
    const auto reply = [](const std::string& query) {
        // An empty result means that nothing is sent back, shown here as "none".
        const auto bytes = hotspot::DnsReply(utils::StringToBytes(query), hotspot::PanelAddress);
        return bytes ? std::string(utils::BytesToString(*bytes)) : "none";
    };
    // Twelve bytes: the id, flags with recursion desired, one question and one additional record.
    // The s suffix is essential, since the strings contain zero bytes.
    const std::string header = "ID\x01\x20\0\1\0\0\0\0\0\1"s;
    const std::string address = "\4OvEn\4test\0\0\1\0\1"s;
    const std::string apple = "\1x\7CAPTIVE\5apple\3com\0\0\1\0\1"s;
    const std::string formatError = "ID\x85\1\0\0\0\0\0\0\0\0"s;
    // Four labels of 63 make a name of 255 characters, the most there may be.
    std::string longest;
    for (int i = 0; i < 4; ++i) longest += '\x3f' + std::string(63, 'a');

    // In order: an address query is answered with its question echoed, case and all, and a
    // lifetime of 0, while the bytes after the question are ignored. An IPv6 query (type 0x1c)
    // succeeds without answers. The captive-portal name is refused (code 5) and another opcode is
    // not implemented (4). Two questions, a compressed name or one that is too long are format
    // errors (1). A packet that is itself a reply gets none.
    const std::pair<std::string, std::string> cases[] = {
        {header + address + "extra",
         "ID\x85\0\0\1\0\1\0\0\0\0"s + address + "\xc0\x0c\0\1\0\1\0\0\0\0\0\4\x0a\x2a\0\1"s},
        {header + "\0\0\x1c\0\1"s, "ID\x85\0\0\1\0\0\0\0\0\0\0\0\x1c\0\1"s},
        {header + apple, "ID\x85\5\0\1\0\0\0\0\0\0"s + apple},
        {"ID\x10\0\0\1\0\0\0\0\0\0"s + address, "ID\x94\4\0\0\0\0\0\0\0\0"s},
        {"ID\x01\0\0\2\0\0\0\0\0\0"s + address, formatError},
        {header + "\xc0\x0c\0\1\0\1"s, formatError},
        {header + longest + "\1a\0\0\1\0\1"s, formatError},
        {"ID\x81\0\0\1\0\0\0\0\0\0"s + address, "none"},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(reply(query), expected);
    EXPECT_THAT(reply(header + "\x09notitools\4info\0\0\1\0\1"s), EndsWith("\x0a\x2a\0\1"s));
    EXPECT_THAT(reply(header + longest + "\0\0\1\0\1"s), EndsWith("\x0a\x2a\0\1"s));

    const std::string whole = header + address;
    // Cuts the query at each length. Below the 12 bytes of the header there is no reply; from 12
    // to 26 bytes the question is incomplete, which is a format error.
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_EQ(reply(whole.substr(0, size)), size < header.size() ? "none" : formatError);
}

}  // namespace
}  // namespace morva::testing
