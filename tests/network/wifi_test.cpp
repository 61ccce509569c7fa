/*
 * Checks the Wi-Fi code against scripted replies from wpa_cli and journalctl, with files and time
 * under the test's control. Replies are either fixed text or functions that look at the clock or
 * at what was set up so far, which lets a scan or a connection attempt unfold step by step. The
 * results are checked as JSON or as a short verdict, and the commands that were run are checked as
 * well.
 */
#include "network/wifi.h"

#include "codec/json.h"
#include "support/machine/machine_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using platform::Command;
using platform::CommandResult;
using namespace std::string_literals;

struct Wifi : Test, MachineRig {
    LogCapture log;
    network::Wifi wifi{Machine};
    const TestInterface station{"wlan0", "10.0.0.7/24"};

    void Answer(const std::string& request, std::string output, int exitCode = 0) {
        Commands.On("wpa_cli -i wlan0 " + request, std::move(output), exitCode);
    }
};

TEST_F(Wifi, TheStatusNamesTheNetworkOrWhyThereIsNone) {
    // The escaped bytes c3 a9 are decoded to "é", and the blank at the end of the name is kept.
    Answer("status", "bssid=aa:bb:cc:00:11:22\nfreq=5180\nssid=Caf\\xc3\\xa9 \nkey_mgmt=SAE\nwpa_state=COMPLETED\n");
    Answer("signal_poll", "RSSI=-61\nLINKSPEED=65\n");
    // Neither a commented line nor the longer name disable-wifi-pi5 may count as the overlay that
    // turns Wi-Fi off.
    Root.Write("boot/config.txt", "#dtoverlay=disable-wifi\ndtoverlay=disable-wifi-pi5\n");
    EXPECT_EQ(*codec::ToJson(wifi.WifiStatusNow({})),
              R"({"state":"COMPLETED","ssid":"Café ","bssid":"aa:bb:cc:00:11:22","ip":"10.0.0.7","signal":-61,)"
              R"("security":"WPA3","band":"5 GHz","disabled":false})");

    Answer("status", "Failed to connect", 255);
    Root.Write("sys/class/rfkill/rfkill1/type", "wlan\n");
    Root.Write("sys/class/rfkill/rfkill1/soft", "1\n");
    EXPECT_EQ(wifi.WifiStatusNow({}).DisabledReason, "Wi-Fi is software-blocked (rfkill)");
    // The overlay is matched despite capitals and blanks around it, and it is named ahead of the
    // rfkill block, which is still in place.
    Root.Write("boot/config.txt", " DTOverlay=disable-wifi \n");
    EXPECT_EQ(wifi.WifiStatusNow({}).DisabledReason, "dtoverlay=disable-wifi in /boot/config.txt");
    EXPECT_EQ(wifi.LastWifiStatus().State, "UNAVAILABLE");
}

TEST_F(Wifi, AScanWaitsForNewResultsAndListsEachNameOnce) {
    const platform::Time start = Clock.Now();
    Commands.On("wpa_cli -i wlan0 scan", "OK\n");
    Commands.On("wpa_cli -i wlan0 scan_results", [&](const Command&) {
        std::string table = "bssid / frequency / signal level / flags / ssid\n01\t2484\t-40\t[WPA-PSK-TKIP]\tOld\n";
        // For the first 2s the table holds only the old entry, as it does when a scan has been
        // started but is not finished.
        if (Clock.Since(start) > 2s)
            table += "02\t5925\t-50\t[SAE]\tOld\n03\t4900\t-60\t[ESS]\t\\xff\\q\n04\t2412\t-70\t[ESS]\t\\x00\\x00\n";
        return CommandResult{.Out = table};
    });
    EXPECT_EQ(*codec::ToJson(wifi.ScanWifi({})),
              R"([{"bssid":"01","ssid":"Old","signal":-40,"security":"WPA2","band":"2.4 GHz"},)"
              R"({"bssid":"03","ssid":"\\xff\\q","signal":-60,"security":"Open"}])");
    EXPECT_LT(Clock.Since(start), 3s);
    EXPECT_THAT(wifi.ScanWifi({}), SizeIs(2));
    // The table no longer changes, so the second scan waits until its own limit. The first took
    // under 3s, which leaves more than 9s for this one.
    EXPECT_GT(Clock.Since(start), 12s);
    // The known escape becomes one byte, while the unknown \q is kept as it stands.
    EXPECT_EQ(network::WpaSSIDBytes("\\xff\\q"), "\xff\\q");
}

/// A router that behaves in one way toward the first security profile and in another toward the second.
struct Router {
    // Null when the scan does not show the network at all.
    const char* Flags;
    // Null means that nothing is logged under that profile; an empty string means that an attempt
    // is logged without a reason.
    std::array<const char*, 2> Journal;  // "joined" for success
    const char* Verdict;
    std::vector<std::string> ProfilesSetUp;  // by their ieee80211w
};

TEST_F(Wifi, AConnectTellsWhyItFailedAndLeavesTheBestProfileSaved) {
    // A wrong key ends the attempt at once. An SAE rejection leads to the second profile only if
    // the router also offers PSK. When both profiles fail, the first is set up again, and a
    // rejection outweighs a later timeout.
    const Router routers[] = {
        {"[WPA2-PSK]", {"joined"}, "ok", {"1"}},
        {"[WPA2-PSK]", {"CTRL-EVENT-SSID-TEMP-DISABLED reason=WRONG_KEY"}, "wifi_wrong_password", {"1"}},
        {"[WPA2-PSK+SAE]", {"CTRL-EVENT-AUTH-REJECT auth_type=3", "joined"}, "ok", {"1", "0"}},
        {"[WPA2-SAE]", {"CTRL-EVENT-AUTH-REJECT auth_type=3"}, "wifi_rejected", {"1"}},
        {"[WPA2-PSK]", {"", ""}, "wifi_timeout", {"1", "0", "1"}},
        {"[WPA2-PSK]", {"CTRL-EVENT-ASSOC-REJECT", ""}, "wifi_rejected", {"1", "0", "1"}},
        {nullptr, {nullptr}, "wifi_not_found", {"1"}},
    };
    for (const Router& router : routers) {
        std::vector<std::string> setUp;
        std::size_t setUpWhenSaved = 0;
        // Profile "0" reads the second journal entry and "1" the first. This relies on a profile
        // having been set up before the status or the journal is asked for.
        const auto event = [&] { return router.Journal.at(setUp.back() == "0"); };
        // The network's number is on the last line, after a notice that has to be skipped.
        Answer("add_network", "Selected interface 'wlan0'\n7\n");
        Answer("scan_results", router.Flags ? fmt::format("01\t2412\t-40\t{}\tCafe\n", router.Flags) : "");
        Commands.On("wpa_cli -i wlan0 set_network 7 ieee80211w", [&](const Command& command) {
            setUp.push_back(command.Args.back());
            return CommandResult{};
        });
        Commands.On("wpa_cli -i wlan0 status", [&](const Command&) {
            // The null check must come first, and the s suffix makes this compare text instead of
            // pointers.
            return CommandResult{.Out = event() && event() == "joined"s ? "wpa_state=COMPLETED" : ""};
        });
        Commands.On("journalctl", [&](const Command&) {
            // These lines date from long before the attempt. Their WRONG_KEY must not be taken for
            // the reason of the present failure.
            std::string journal = "1.5 panel w[1]: Trying to associate\n1.6 panel w[1]: reason=WRONG_KEY\n";
            if (event())
                journal += fmt::format("{0}.9 panel w[1]: Trying to associate\n{0}.9 panel w[1]: {1}\n", Clock.Unix(),
                                       event());
            return CommandResult{.Out = journal};
        });
        Commands.On("wpa_cli -i wlan0 save_config", [&](const Command&) {
            setUpWhenSaved = setUp.size();
            return CommandResult{};
        });
        EXPECT_EQ(Verdict(wifi.ConnectWifi("Cafe", "sourdough", {})), router.Verdict);
        EXPECT_EQ(setUp, router.ProfilesSetUp) << router.Verdict;
        // Saving must come after the last profile is set up. If nothing were saved the value would
        // still be 0 and the check would fail.
        EXPECT_EQ(setUpWhenSaved, setUp.size());
    }
    // The name is sent as hex, C=43 a=61 f=66 e=65, so no character in it needs quoting.
    EXPECT_THAT(Commands.Calls(), Contains("wpa_cli -i wlan0 set_network 7 ssid 43616665"));
}

TEST_F(Wifi, ANetworkThatIsDisabledTwiceIsGivenUp) {
    Answer("add_network", "0\n");
    Answer("list_networks", "0\tCafe\tany\t[TEMP-DISABLED]\n");
    EXPECT_EQ(Verdict(wifi.ConnectWifi("Cafe", "", {})), "wifi_rejected");
    // One more try follows the first disabling. An open network has no second profile, so its
    // key_mgmt is set just once.
    EXPECT_EQ(Ran("wpa_cli -i wlan0 select_network 0"), 2);
    EXPECT_EQ(Ran("wpa_cli -i wlan0 set_network 0 key_mgmt NONE"), 1);
}

TEST_F(Wifi, ARefusalByTheSupplicantIsAFailureAndNeverShowsThePassPhrase) {
    // A WPA passphrase has 8 to 63 characters, so 7 and 64 are refused, as are line breaks and a
    // zero byte. The s suffix keeps the text after the zero byte.
    for (const std::string& bad : {"7 bytes"s, std::string(64, 'x'), "sour\ndough"s, "sour\rdough"s, "sour\0dough"s})
        EXPECT_NE(Verdict(wifi.ConnectWifi("Cafe", bad, {})), "ok");
    EXPECT_THAT(Commands.Calls(), IsEmpty());

    Answer("status", "wpa_state=COMPLETED\n");
    // The requests are listed in reverse order of their use. Earlier refusals stay in place, so
    // each new one must come sooner in the connection to be the one reported.
    for (const char* request : {"save_config", "select_network", "set_network", "add_network"}) {
        Answer(request, "FAIL\n");
        EXPECT_THAT(Verdict(wifi.ConnectWifi("Cafe", "sourdough", {})), ContainsRegex(request + ".*: rejected by"s));
    }
    EXPECT_EQ(Verdict(wifi.ForgetWifi({})), "save_config: rejected by wpa_supplicant");

    // A general answer lets the connection get past the requests refused above, as far as the psk.
    Answer("", "0\n");
    // The tool's own error text repeats the passphrase, so only the exit status may be passed on
    // or logged.
    Answer("set_network 0 psk", "'SET_NETWORK 0 psk \"sourdough\"' command timed out.\n", 254);
    EXPECT_THAT(Verdict(wifi.ConnectWifi("Cafe", "sourdough", {})),
                AllOf(StartsWith("set_network psk: exit status 254"), Not(HasSubstr("sourdough"))));
    EXPECT_FALSE(log.Has("sourdough"));
}

}  // namespace
}  // namespace morva::testing
