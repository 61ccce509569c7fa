// The link itself: whether there is one, how good it is, and whether it has held for the length of the test.

#include "hmi/nettest/probes.h"
#include "host/host.h"
#include "network/eee.h"
#include "utils/duration.h"
#include "utils/properties.h"

namespace morva::hmi::nettest {
namespace {

// Both Wi-Fi limits are compared with "less than": -85 dBm is still weak and not very weak, and
// -75 dBm is not weak.
constexpr int veryWeakWifiDbm = -85;
constexpr int weakWifiDbm = -75;
constexpr int weakCsq = 8;
// Modems report signal quality as 0 to 31, and as 99 when they do not know it.
constexpr int maxCsq = 31;
constexpr int unknownCsq = 99;
constexpr int unstableSpreadDb = 15;
constexpr auto iwLimit = 3s;

std::string dbmText(int dbm) {
    return fmt::format("{} dBm", dbm);
}

int csqToDbm(int csq) {
    // The usual scale of 2 dB a step: 0 is -113 dBm, the weak limit of 8 is -97 dBm and 31 is -51
    // dBm.
    return 2 * csq - 113;
}

std::string signalText(int csq) {
    // Also catches 99, which would otherwise come out as 85 dBm. A value of 15 gives "-83 dBm
    // (48%)", the percentage being rounded down.
    if (csq < 0 || csq > maxCsq) return "unknown";
    return fmt::format("{} dBm ({}%)", csqToDbm(csq), csq * 100 / maxCsq);
}

std::string ratName(int technology) {
    constexpr std::array names{"no service", "GSM", "UMTS", "EDGE", "HSDPA", "HSUPA", "HSPA", "LTE"};
    // The number is the index into the names, so their order matters. One beyond the table is
    // shown as the bare number, 8 as "8".
    return technology >= 0 && technology < std::ssize(names) ? names[technology] : std::to_string(technology);
}

// Channels lie 5 MHz apart from a base for each band: 2437 is channel 6, 5180 is channel 36 and
// 5975 is channel 5 of the 6 GHz band. Channel 14 does not fit that grid. 0 stands for a frequency
// outside the bands, and describeRadio then shows no channel.
int channelOf(int megahertz) {
    if (megahertz == 2484) return 14;
    if (megahertz >= 2412 && megahertz <= 2483) return (megahertz - 2407) / 5;
    if (megahertz >= 5160 && megahertz <= 5885) return (megahertz - 5000) / 5;
    if (megahertz >= 5955 && megahertz <= 7115) return (megahertz - 5950) / 5;
    return 0;
}

Outcome ethernetLink(Run& run, Values& values) {
    // The kernel may give -1 or nothing for an unknown speed. Neither is shown, and neither can
    // raise the slow link warning.
    const int speed = utils::ParseInt(run.ReadSysNet("speed")).value_or(0);
    if (speed > 0) values["speed"] = fmt::format("{} Mb/s", speed);
    const std::string duplex = run.ReadSysNet("duplex");
    if (duplex != "unknown") ShowUnlessEmpty(values, "duplex", duplex);

    // These are totals for display and bring no verdict here; CheckStability judges what was added
    // during the test.
    if (const auto counters = SnapshotCounters(run).Link) {
        values["carrierChanges"] = std::to_string(counters->CarrierChanges);
        values["rxErrors"] = std::to_string(counters->RxErrors);
        values["txErrors"] = std::to_string(counters->TxErrors);
        values["counters"] = "since boot";
    }
    if (const auto eee = network::ReadEEE(run.Machine, run.Iface, run.Stop()); eee && eee->Supported) {
        values["eee"] = !eee->Enabled ? "off" : eee->Active ? "on (active)" : "on (inactive)";
        run.Facts.EEEActive = eee->Active;
    }

    // Half duplex comes first, as it hurts more than a low speed and both point to the same cable.
    if (duplex == "half") return Warning("eth_half_duplex", "replace_cable");
    if (speed == 10) return Warning("eth_slow_link", "replace_cable", {{"speed", values["speed"]}});
    return {};
}

/// What iw answers, or nothing once the deadline has passed.
std::string askIw(const Run& run, std::vector<std::string> question, platform::Time deadline) {
    // Each question gets what the previous one has left of the limit. If the first used up all 3
    // s, the second is not asked.
    const platform::Duration left = deadline - run.Machine.Clock.Now();
    if (left <= 0s) return {};
    question.insert(question.begin(), {"iw", "dev", run.Iface});
    const auto ran = run.Command({.Args = std::move(question), .Timeout = left});
    // Output of a failed command is dropped, so that an error text is not searched for properties.
    return ran.Status ? ran.Out : "";
}

/// "Power save: on", in any letter case; empty when it says neither on nor off.
std::string powerSaveOf(std::string_view answer) {
    constexpr std::string_view label = "power save:";
    const std::string lower = utils::ToLower(answer);
    const std::size_t at = lower.find(label);
    if (at == std::string::npos) return {};
    const std::string_view state = utils::Trim(std::string_view(lower).substr(at + label.size()));
    if (state.starts_with("on")) return "on";
    if (state.starts_with("off")) return "off";
    return {};
}

void describeRadio(Run& run, Values& values) {
    // One limit for both questions, so a radio that hangs holds the test up 3 s and not 6.
    const platform::Time deadline = run.Machine.Clock.Now() + iwLimit;
    const utils::Properties link(askIw(run, {"link"}, deadline), ":");
    if (const auto frequency = utils::ParseDouble(link["freq"])) {
        // Some versions of iw write the frequency with a fraction, as in 5180.0, so it is parsed
        // as a double and then made whole.
        const int megahertz = utils::ToInt(*frequency);
        values["frequency"] = fmt::format("{} MHz", megahertz);
        if (const int channel = channelOf(megahertz)) values["channel"] = std::to_string(channel);
    }
    for (const std::string direction : {"tx", "rx"}) {
        const std::string rate = link[direction + " bitrate"];
        // The rate is followed by details of the modulation: "866.7 MBit/s VHT-MCS 9" is cut to
        // "866.7 MBit/s". A second word that is no unit, as in "unknown" texts, leaves the value
        // out.
        if (const auto words = utils::Words(rate); words.size() >= 2 && words[1].ends_with("/s"))
            values[direction + "Bitrate"] = fmt::format("{} {}", words[0], words[1]);
    }

    const std::string saving = powerSaveOf(askIw(run, {"get", "power_save"}, deadline));
    // Without a clear answer the fact is left as it was, instead of claiming that power saving is
    // off.
    if (saving.empty()) return;
    values["powerSave"] = saving;
    run.Facts.WifiPowerSave = saving == "on";
}

// Reads the supplicant's view of the station. A station that is disabled or not associated returns
// early without being marked usable; from there on the link is usable however weak its signal.
LinkVerdict wifiLink(Run& run, Values& values) {
    const network::WifiStatus station = run.Host.Wifi.WifiStatusNow(run.Stop());
    values["state"] = station.State;
    values["ssid"] = station.SSID;
    values["bssid"] = station.BSSID;
    values["signal"] = dbmText(station.Signal);
    ShowUnlessEmpty(values, "band", station.Band);
    ShowUnlessEmpty(values, "security", station.Security);
    if (station.Disabled) return {Failing("wifi_disabled", "wifi_enable", {}, station.DisabledReason)};
    if (!station.Connected()) return {Failing("wifi_not_associated", "wifi_credentials", {{"state", station.State}})};

    describeRadio(run, values);
    // A signal of 0 means no reading. As a sample it would look like a huge swing to
    // CheckStability.
    if (station.Signal != 0) run.Facts.Signals.push_back(station.Signal);
    const Values signal{{"signal", values["signal"]}};
    // A very weak signal fails, but the link stays usable, so the verdict does not stop what
    // depends on a link. At -80 dBm the first limit is passed and the second gives the warning.
    if (station.Signal < veryWeakWifiDbm) return {Failing("wifi_signal_very_weak", "improve_wifi", signal), true};
    if (station.Signal < weakWifiDbm) return {Warning("wifi_signal_weak", "improve_wifi", signal), true};
    return {{}, true};
}

/// Empty when the kernel has a link, or does not tell.
std::optional<Outcome> missingCarrier(const Run& run, Values& values) {
    const std::string state = run.ReadSysNet("operstate");
    ShowUnlessEmpty(values, "operstate", state);
    // Some drivers report "unknown" for a link that works, so that state and an empty one are no
    // proof of a missing link, and the carrier file decides.
    const bool down = !state.empty() && state != "up" && state != "unknown";
    if (!down && run.ReadSysNet("carrier") != "0") return std::nullopt;
    if (run.Kind == Kind::Ethernet) return Failing("no_carrier", "check_cable");
    return down ? Failing("link_down", "restart_unit", {{"state", state}}) : Failing("no_carrier", "restart_unit");
}

/// A counter that has fallen belongs to an interface that was made anew meanwhile, and has counted from zero.
std::int64_t growth(std::int64_t before, std::int64_t after) {
    // From 5 to 8 the growth is 3. From 120 to 2 it is 2, what the new interface has counted, and
    // not -118.
    return after >= before ? after - before : after;
}

}  // namespace

// Shows what the modem reports and names the most basic obstacle: no modem, then the SIM, the
// signal, the registration, work in progress and last a weak signal. CheckLink also uses it to
// explain a missing mobile interface.
Outcome ModemOutcome(const std::optional<modem::ModemStatus>& modem, Values& values) {
    if (!modem) return Failing("lte_no_modem", "restart_unit");
    values["operator"] = modem->Operator;
    values["rat"] = ratName(modem->RAT);
    values["signal"] = signalText(modem->RSSI);
    values["registered"] = fmt::format("{}", modem->Registered);
    values["connected"] = fmt::format("{}", modem->Connected);
    values["sim"] = modem->SIMReady ? "ready" : "not ready";
    ShowUnlessEmpty(values, "activity", modem->Activity);
    if (modem->RecoveryCount > 0) {
        values["recoveries"] = std::to_string(modem->RecoveryCount);
        values["last recovery"] = modem->LastRecovery;
    }

    if (!modem->SIMReady) return Failing("lte_sim_not_ready", "check_sim");
    // Both ends of the scale that carry no usable reading are tested before the weak limit, which
    // 0 would also meet.
    if (modem->RSSI == 0 || modem->RSSI == unknownCsq) return Failing("lte_no_signal", "check_antenna");
    if (!modem->Registered) return Warning("lte_not_registered", "check_subscription");
    if (!modem->Activity.empty() && modem->Activity != "online") return Warning("lte_busy", "wait_retry");
    if (modem->RSSI < weakCsq) return Warning("lte_signal_weak", "check_antenna", {{"signal", values["signal"]}});
    return {};
}

// Decides whether there is a link and whether it can be used for further tests. It goes from the
// outside in: the interface exists, it is up, it has a carrier, and then what is particular to its
// kind.
LinkVerdict CheckLink(Run& run, Values& values) {
    const Values named{{"iface", run.Iface}};
    const bool mobile = run.Kind == Kind::Mobile;
    if (mobile) values["interface"] = run.Iface;

    const auto interface = platform::FindInterface(run.Iface);
    if (!interface) {
        // The network pages of a development machine show sample data for the panel's own adapters.
        if (run.Machine.Dev && !mobile) return {Warning("iface_sample", "", named, interface.error().Text)};
        if (!mobile) return {Failing("iface_missing", "restart_unit", named, interface.error().Text)};
        // A modem that is gone or has no SIM explains why its interface is missing, so a failing
        // modem is reported first. A mere warning from it is not enough, and the missing interface
        // is reported instead.
        const Outcome modem = ModemOutcome(run.Host.Modem.Status(), values);
        return {modem.Failed() ? modem : Failing("lte_iface_missing", "restart_unit", named)};
    }
    values["mac"] = platform::FormatMac(interface->HardwareAddress);
    values["mtu"] = std::to_string(interface->Mtu);
    if (!interface->Up) return {Failing("iface_down", "restart_unit", named)};

    // A station that has not joined has no carrier either, but the supplicant knows why.
    if (run.Kind == Kind::Wifi) {
        const LinkVerdict station = wifiLink(run, values);
        // The kernel is asked about the carrier only after the station has joined. If the carrier
        // is missing even so, that replaces the verdict on the station.
        const auto missing = station.Usable ? missingCarrier(run, values) : std::nullopt;
        return missing ? LinkVerdict{*missing} : station;
    }
    if (const auto missing = missingCarrier(run, values)) return {*missing};
    const Outcome outcome = mobile ? ModemOutcome(run.Host.Modem.Status(), values) : ethernetLink(run, values);
    // A warning, such as half duplex, leaves the link usable; a failure does not.
    return {outcome, !outcome.Failed()};
}

// Takes the counters as they stand now. CheckStability compares such a snapshot with the baseline,
// and ethernetLink shows its totals.
LinkCounters SnapshotCounters(const Run& run) {
    const auto read = [&](std::string_view name) { return utils::ParseInt<std::int64_t>(run.ReadSysNet(name)); };
    const auto changes = read("carrier_changes");
    const auto received = read("statistics/rx_errors");
    const auto sent = read("statistics/tx_errors");

    LinkCounters counters;
    // All three or none: with one file unreadable Link stays empty, and nobody compares real
    // counts with made-up zeros.
    if (changes && received && sent) counters.Link = {*changes, *received, *sent};
    if (const auto modem = run.Host.Modem.Status()) counters.ModemRecoveries = modem->RecoveryCount;
    return counters;
}

// Adds one reading in dBm to the samples whose spread CheckStability judges. Ethernet has no
// signal and adds nothing.
void SampleSignal(Run& run) {
    int dbm = 0;
    if (run.Kind == Kind::Wifi) dbm = run.Host.Wifi.WifiStatusNow(run.Stop()).Signal;
    if (run.Kind == Kind::Mobile) {
        const auto modem = run.Host.Modem.Status();
        // Leaves out 0 and 99, so -111 to -51 dBm can come of it, and 0 dBm can stand for no
        // reading.
        if (modem && modem->RSSI >= 1 && modem->RSSI <= maxCsq) dbm = csqToDbm(modem->RSSI);
    }
    if (dbm != 0) run.Facts.Signals.push_back(dbm);
}

// Judges what happened between the baseline and now, so Facts.Baseline must have been taken before
// the other tests ran. Carrier changes, errors, modem recoveries and the spread of the signal each
// give a warning of their own, and the worst is returned.
Outcome CheckStability(Run& run, Values& values) {
    values["duration"] = utils::FormatRounded(run.Machine.Clock.Since(run.Started), 1s);
    const LinkCounters& start = run.Facts.Baseline;
    const LinkCounters end = SnapshotCounters(run);
    const std::string advice = LinkAdvice(run.Kind);
    std::vector<Outcome> verdicts;

    // Without both snapshots there is nothing to compare, and no change or error is claimed.
    if (start.Link && end.Link) {
        const std::int64_t changes = growth(start.Link->CarrierChanges, end.Link->CarrierChanges);
        const std::int64_t errors =
            growth(start.Link->RxErrors, end.Link->RxErrors) + growth(start.Link->TxErrors, end.Link->TxErrors);
        values["carrierChanges"] = std::to_string(changes);
        values["errors"] = std::to_string(errors);
        if (changes > 0) verdicts.push_back(Warning("link_flapped", advice, {{"count", values["carrierChanges"]}}));
        if (errors > 0) {
            // Errors on a cable that holds its link point to the cable itself, so the advice is to
            // replace it and not merely to check it.
            verdicts.push_back(Warning("link_errors", run.Kind == Kind::Ethernet ? "replace_cable" : advice,
                                       {{"count", values["errors"]}}));
        }
    }
    if (run.Kind == Kind::Mobile) {
        const int recoveries = end.ModemRecoveries - start.ModemRecoveries;
        values["modemRecoveries"] = std::to_string(recoveries);
        if (recoveries > 0) verdicts.push_back(Warning("lte_recovered", advice));
    }
    // The test for empty is needed, because minmax must not be called on an empty range.
    if (const std::vector<int>& signals = run.Facts.Signals; !signals.empty()) {
        const auto [weakest, strongest] = std::ranges::minmax(signals);
        values["signal"] = fmt::format("min {} / max {} dBm, {} samples", weakest, strongest, signals.size());
        // The wider type keeps the subtraction from overflowing. The limit itself counts: -60 and
        // -75 dBm are 15 dB apart and give the warning, -60 and -74 dBm do not.
        if (std::int64_t{strongest} - weakest >= unstableSpreadDb)
            verdicts.push_back(
                Warning("signal_unstable", advice, {{"min", dbmText(weakest)}, {"max", dbmText(strongest)}}));
    }
    return Worst(verdicts);
}

// The advice for trouble with the link in general, by kind; whatever is neither Ethernet nor Wi-Fi
// is sent to the antenna.
std::string LinkAdvice(Kind kind) {
    return kind == Kind::Ethernet ? "check_cable" : kind == Kind::Wifi ? "improve_wifi" : "check_antenna";
}

}  // namespace morva::hmi::nettest
