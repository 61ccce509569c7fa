/*
 * Runs the modem service against a scripted AT port, a made-up file tree and a clock that the test
 * moves, and checks its status, its log, the programs it ran and the AT orders it sent. The
 * fixture wires these together; a test scripts the peer, starts the modem and then lets time pass,
 * while the modem works on its own thread. Orders pile up in the peer until TakeOrders empties the
 * list, so the place of that call decides which stretch of the run is checked. The restart gate is
 * tested by itself, without port or clock.
 */
#include "modem/modem.h"

#include "codec/json.h"
#include "modem/scripted_modem.h"
#include "objects/clients.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

constexpr const char* rootPort = "sys/bus/usb/devices/1-0:1.0/usb1-port1/disable";

// Members are destroyed in reverse order. The modem holds an opener that points into peer and also
// uses the dispatcher and the status object, so it has to be declared after them.
struct Modem : Test, MachineRig {
    LogCapture log;
    ScriptedModem peer{*this};
    dispatch::Dispatcher dispatcher{Clock};
    Clients clients{dispatcher};
    modem::Modem modem{Machine, dispatcher, clients.Objects.ModemStatus, peer.Opener()};

    Modem() {
        // Time may move on only when the peer's output has been read and the reader waits for
        // more. Otherwise a step of the clock could overtake a reply, and the timings below would
        // depend on thread scheduling.
        Clock.Hold([this] { return peer.Settled(); });
        // In this sysfs file 0 means that the port is on and 1 that it is off.
        Root.Write(rootPort, "0");
        Root.Write("proc/mounts", "");
    }

    void Start() {
        peer.Plug();
        modem.Init("auto", [] {});
    }

    /// The sandbox has no route out, so the check's last resort decides.
    void SetInternet(bool reachable) { Commands.On("ping", "", reachable ? 0 : 1); }

    std::string Activity() const {
        const modem::ModemStatus status = modem.Status().value();
        return status.Activity + (status.ActivityDetail.empty() ? "" : ": " + status.ActivityDetail);
    }

    std::string ActivityAfter(platform::Duration duration) {
        Clock.RunFor(duration);
        return Activity();
    }

    /// How long it took, to the second.
    platform::Duration RunUntilLogged(std::string_view text, platform::Duration limit = 10min) {
        // The count is taken before the clock moves, so an older line with the same text does not
        // end the wait.
        return RunUntilLoggedAgain(text, log.Count(text), limit);
    }
    /// The same, for a line that the modem's thread may already have logged since it was counted, `before`.
    platform::Duration RunUntilLoggedAgain(std::string_view text, int before, platform::Duration limit = 10min) {
        const platform::Time start = Clock.Now();
        while (log.Count(text) == before && Clock.Since(start) < limit) Clock.RunFor(1s);
        // When the limit runs out the loop ends and this names the text that did not come, so a
        // test fails instead of hanging.
        EXPECT_GT(log.Count(text), before) << text;
        return Clock.Since(start);
    }
};

TEST_F(Modem, ItIsFoundSetUpAndShownOnline) {
    Start();
    Root.Write("sys/class/net/usb0/statistics/rx_bytes", "1000\n");
    EXPECT_EQ(ActivityAfter(5s), "registering");
    EXPECT_THAT(peer.TakeOrders(), ElementsAre("AT", "ATE0V1", "ATI", "AT+CPSMS=0", "AT+CEDRXS=0", "AT+CREG=1",
                                               "AT+CEREG=1", "AT+CGREG=1", "AT+CGEREP=2,0", "AT+COPS=3,0"));
    // The counter grows by 500 bytes. The 30000 bytes_per_hour expected below is 60 times that,
    // the rate of 500 bytes a minute.
    Root.Write("sys/class/net/usb0/statistics/rx_bytes", "1500\n");
    Clock.RunFor(15s);
    dispatcher.RunPending();
    EXPECT_EQ(*codec::WriteJson(clients.Objects.ModemStatus.AsValue()),
              R"({"sim_ready":true,"rssi":20,"rat":7,"operator":"Alpha","connected":true,"registered":true,)"
              R"("iface":"usb0","last_recovery":"","recovery_count":0,"activity":"online","present":true,)"
              R"("rx_bytes":1500,"tx_bytes":0,"bytes_per_hour":30000})");

    // Three poor replies at once: an empty operator name, a SIM that is not ready, and a signal
    // query answered with a stray report, invalid bytes and an error. The session has to stay
    // online through them.
    peer.Answer("AT+COPS?", "+COPS: 0,0,\"\",7\nOK");
    peer.Answer("AT+CPIN?", "+CPIN: NOT READY\nOK");
    peer.Answer("AT+CSQ", "+CREG: 1\n\xff\xfe\n+CME ERROR: 10");
    EXPECT_EQ(ActivityAfter(1min), "online");
    // Mode 3 of AT+COPS sets only the format of the operator's name. After the empty long name
    // (3,0) the short (3,1) and the numeric one (3,2) are tried, once each within the minute.
    EXPECT_THAT(peer.TakeOrders(), ElementsAre("AT+COPS=3,1", "AT+COPS=3,2"));
    EXPECT_TRUE(modem.Status()->SIMReady);
}

struct Misconfigured {
    std::map<std::string, std::string> Answers;
    std::vector<std::string> LastOrders;
};

struct MisconfiguredModem : Modem, WithParamInterface<Misconfigured> {};

TEST_P(MisconfiguredModem, ItIsPutRightAndRebootedButNotForEver) {
    // The answers stay the same after a reset, so each new session meets the same wrong setting.
    // This is what brings out the limit on reconfiguring.
    for (const auto& [command, lines] : GetParam().Answers) peer.Answer(command, lines);
    Start();
    RunUntilLogged("Module reconfigured, restarting session");
    const std::vector<std::string> orders = peer.TakeOrders();
    EXPECT_THAT(std::span(orders).last(GetParam().LastOrders.size()), ElementsAreArray(GetParam().LastOrders));
    RunUntilLogged("Attempt 1/3");
    EXPECT_EQ(log.Count("Module reconfigured"), 4);
}

// The first module gives only blank lines to the switch command. The second refuses AT+CRESET, so
// AT+CFUN=1,1 has to follow. In the third only context 1 is rewritten; the "ims" context 2 is left
// alone.
INSTANTIATE_TEST_SUITE_P(
    , MisconfiguredModem,
    Values(Misconfigured{{{"AT+CUSBPIDSWITCH?", "+CUSBPIDSWITCH: 9001\nOK"}, {"AT+CUSBPIDSWITCH=9011,1,1", ""}},
                         {"ATI", "AT+CUSBPIDSWITCH=9011,1,1"}},
           Misconfigured{{{"ATI", "Model: SIM7670G\nOK"},
                          {"AT$MYCONFIG?", "$MYCONFIG:\"usbnetmode\",0\nOK"},
                          {"AT+CRESET", "ERROR"}},
                         {"ATI", "AT+DIALMODE=0", "AT+CRESET", "AT+CFUN=1,1"}},
           Misconfigured{{{"AT+CGDCONT?", "+CGDCONT: 1,\"IP\",\"m2m\"\n+CGDCONT: 2,\"IP\",\"ims\"\nOK"}},
                         {"AT+COPS=3,0", R"(AT+CGDCONT=1,"IPV4V6","internet")", "AT+CFUN=0", "AT+CFUN=1"}}));

TEST_F(Modem, AnOutageIsMetWithEverHeavierMeansUntilOneHelps) {
    SetInternet(false);
    Start();
    EXPECT_GE(RunUntilLogged("Recovery T0 link/DHCP"), 60s);
    peer.TakeOrders();
    RunUntilLogged("Recovery T3 module reset");
    // The orders show the rungs between T0 and T3: detach and attach, then radio off and on, then
    // the module reset.
    EXPECT_THAT(peer.TakeOrders(), ElementsAre("AT+CGATT=0", "AT+CGATT=1", "AT+CFUN=4", "AT+CFUN=1", "AT+CRESET"));
    EXPECT_EQ(Ran("ip link set usb0 up"), 3);
    EXPECT_EQ(Ran("networkctl renew usb0"), 3);

    EXPECT_GE(RunUntilLogged("Recovery T4 USB reset"), 60s);
    RunUntilLogged("USB reset succeeded (method 1)");
    RunUntilLogged("Recovery T0 link/DHCP");
    SetInternet(true);
    RunUntilLogged("Connection restored by T0 link/DHCP");
    EXPECT_EQ(ActivityAfter(5s), "online");
    // T0 to T4 make five recoveries, and the T0 after the USB reset is the sixth.
    EXPECT_EQ(modem.Status()->RecoveryCount, 6);

    // The next outage begins at the bottom again, or one rung up when the network has dropped us.
    SetInternet(false);
    // With systemctl failing and dhclient gone, the DHCP renewal has to fall through to udhcpc.
    Commands.On("systemctl", "", 3);
    Commands.Uninstall("dhclient");
    peer.Answer("AT+CGATT?", "+CGATT: 0\nOK");
    peer.Report("+CGEV: NW PDN DEACT 1");
    EXPECT_EQ(RunUntilLogged("Recovery T1 PDP/attach"), 2s);
    RunUntilLogged("Forcing DHCP renewal");
    Clock.RunFor(1s);
    EXPECT_THAT(peer.TakeOrders(), Contains("AT+COPS=0"));
    EXPECT_EQ(Ran("udhcpc -i usb0 -q -n"), 1);
}

TEST_F(Modem, TheSessionIsRebuiltWhenTheModuleRestartsFallsSilentOrIsAskedTo) {
    EXPECT_EQ(Verdict(modem.RequestRestart()), "the modem is not running");
    Start();
    Clock.RunFor(3min);
    peer.Report("RDY");
    EXPECT_EQ(ActivityAfter(1s), "waiting: retrying in 5s");
    EXPECT_TRUE(log.Has("Session ended after 3m0s, restarting in 5s"));
    // A restart is refused during the wait between two sessions, just as before Init.
    EXPECT_EQ(Verdict(modem.RequestRestart()), "the modem is not running");
    EXPECT_EQ(modem.Interface(), "");

    EXPECT_EQ(ActivityAfter(30s), "online");
    peer.SetMute(true);
    RunUntilLogged("No AT response 3 times in a row");
    peer.SetMute(false);

    EXPECT_EQ(ActivityAfter(30s), "online");
    // The reset command now gets no OK, which keeps the first restart busy long enough for the
    // second request to arrive during it.
    peer.Answer("AT+CRESET", "");
    // The modem's thread takes the request at once, without waiting for the clock.
    const int resets = log.Count("Resetting module");
    EXPECT_OK(modem.RequestRestart());
    RunUntilLoggedAgain("Resetting module", resets);
    EXPECT_OK(modem.RequestRestart());
    EXPECT_EQ(ActivityAfter(1min), "online");
    EXPECT_EQ(modem.Status()->LastRecovery, "manual restart");
    EXPECT_EQ(modem.Status()->RecoveryCount, 1);
    // The second request was accepted, yet it led to no second reset and did not raise the
    // recovery count.
    EXPECT_EQ(log.Count("Resetting module"), 1);
}

TEST(ModemRestartGate, OneRequestWaitsAndOneLeftOverFromAnEarlierPhaseIsDropped) {
    modem::RestartGate gate;
    const std::stop_source shutdown;
    EXPECT_EQ(Verdict(gate.Request()), "the modem is not running");
    {
        const modem::RestartGate::Opening session(gate, shutdown.get_token());
        EXPECT_OK(gate.Request());
        EXPECT_TRUE(session.Interruption().stop_requested());
        EXPECT_EQ(Verdict(gate.Request()), "a restart is already in progress");
        EXPECT_TRUE(session.Take());
        EXPECT_FALSE(session.Take());
        // This request is never taken. It must end with its Opening, or the next phase would begin
        // with a restart that nobody asked of it.
        EXPECT_OK(gate.Request());
    }
    const modem::RestartGate::Opening wait(gate, shutdown.get_token());
    EXPECT_FALSE(wait.Take());
}

TEST_F(Modem, APortThatNeverFallsQuietIsStillSetUp) {
    Start();
    // A sentence arrives each second for 32 seconds, so a setup that waits for silence has to stop
    // waiting at some point.
    for (int second = 0; second < 32; ++second) {
        Clock.RunFor(1s);
        peer.Report("$GPGGA,,,,,,0");
    }
    EXPECT_TRUE(log.Has("Module initialized"));
}

TEST_F(Modem, WithoutAModemItGivesUpAndLeavesTheUSBPortsAlone) {
    // ParseSpec turns this spec down, as usb_test.cpp shows, yet the search goes on and finds the
    // modem once it is plugged in.
    modem.Init("usb:1e0e", [] {});
    EXPECT_EQ(RunUntilLogged("Giving up after 3 attempts"), 30s);
    EXPECT_EQ(ActivityAfter(100h), "gave_up: gave up after 3 attempts");
    EXPECT_FALSE(log.Has("power-cycling"));

    peer.Plug();
    // Unlike the wait between sessions, the state after giving up accepts a restart request.
    EXPECT_OK(modem.RequestRestart());
    EXPECT_EQ(ActivityAfter(20s), "online");
}

TEST_F(Modem, ALostModemGetsPowerCyclesAtEverLongerIntervals) {
    Start();
    Clock.RunFor(3min);
    peer.Unplug();
    RunUntilLogged("power-cycling");
    EXPECT_EQ(Root.Read(rootPort), "1");

    int cycles = 1;
    // The interval grows from 15 to 60 to 360 minutes and then stays there.
    for (const platform::Duration delay : {15min, 60min, 360min, 360min}) {
        EXPECT_GE(RunUntilLogged("next USB power cycle"), 90s);
        // RunUntilLogged moves in steps of 1s and may return up to a second late. Checking 2s
        // before the end and again 2s later leaves room for that.
        EXPECT_EQ(ActivityAfter(delay - 2s), "lost: next USB power cycle in " + utils::FormatDuration(delay));
        EXPECT_EQ(Root.Read(rootPort), "0");
        Clock.RunFor(2s);
        EXPECT_EQ(log.Count("power-cycling"), ++cycles);
    }

    // Shutting down while the ports are off.
    EXPECT_EQ(Root.Read(rootPort), "1");
    // Stop has to turn the port on again itself, since the clock does not move after it.
    modem.Stop();
    EXPECT_EQ(Root.Read(rootPort), "0");
}

TEST_F(Modem, ItStopsWithoutWaitingInEveryState) {
    SetInternet(false);
    peer.Answer("AT+CGATT?", "");
    peer.Plug();
    // The clock stands still while it stops, so a wait that does not end on the stop request never ends.
    for (platform::Duration lived = 100ms; lived < 12min; lived = lived * 9 / 8 + 300ms) {
        modem::Modem another(Machine, dispatcher, clients.Objects.ModemStatus, peer.Opener());
        another.Init("auto", [] {});
        Clock.RunFor(lived);
        another.Stop();
        dispatcher.RunPending();
    }
    EXPECT_TRUE(log.Has("Recovery T4"));
    // Equal counts mean that no stop left the interface down halfway through a recovery; the file
    // below shows the same for the USB reset.
    EXPECT_EQ(Ran("ip link set usb0 down"), Ran("ip link set usb0 up"));
    EXPECT_EQ(Root.Read("sys/devices/usb1/1-1/authorized"), "1");
}

}  // namespace
}  // namespace morva::testing
