#include "hotspot/hotspot.h"

#include "network/interfaces.h"
#include "platform/crypto.h"
#include "utils/log.h"

namespace morva::hotspot {
namespace {

constexpr int channel6Megahertz = 2437;
constexpr auto pollInterval = 5s;
constexpr auto idleLimit = 10min;

std::string newPassword() {
    // Without the characters that are mistaken for each other on a screen.
    constexpr std::string_view alphabet = "abcdefghjkmnpqrstuvwxyz23456789";
    constexpr std::size_t length = 12;
    constexpr std::size_t evenlySpreadBelow = 256 - 256 % alphabet.size();
    std::string password;
    while (password.size() < length) {
        const std::uint8_t byte = platform::RandomBytes(1).front();
        if (byte < evenlySpreadBelow) password += alphabet[byte % alphabet.size()];
    }
    return password;
}

std::string ssidFor(const Result<std::string>& mac) {
    if (!mac) Logf("[hotspot] Reading wlan0's address: {}", mac.error());
    const std::string digits = utils::ToUpper(utils::ReplaceAll(mac.value_or(""), ":", ""));
    return digits.size() == 12 ? "Morva-" + digits.substr(8) : "Morva";
}

}  // namespace

Hotspot::Hotspot(const platform::Machine& machine, const network::Wifi& wifi, platform::IoThread& io,
                 dispatch::Dispatcher& dispatcher, dispatch::Pool& pool, objects::Object& phoneAccess)
    : machine(machine),
      wifi(wifi),
      dispatcher(dispatcher),
      phoneAccess(phoneAccess),
      stop(pool.StopToken()),
      accessPoint(machine, io),
      polls(pool) {}

Result<Credentials> Hotspot::Start(const std::string& country) {
    const std::scoped_lock lock(mutex);
    if (!config) {
        const ApConfig wanted{.Country = country,
                              .SSID = ssidFor(network::GetNetworkMAC(machine, network::WifiInterface)),
                              .Password = newPassword(),
                              .Freq = stationFrequency().value_or(channel6Megahertz)};
        Logf("[hotspot] Starting {} at {} MHz", utils::Quote(wanted.SSID), wanted.Freq);
        if (const Result<> opened = open(wanted); !opened) {
            switchOff("starting", opened);
            return Fail(opened.error());
        }
    }
    if (stations == 0) beginIdle();
    publishOn();
    return Credentials{config->SSID, config->Password, PortalURL()};
}

void Hotspot::Stop() {
    const std::scoped_lock lock(mutex);
    if (config) switchOff("stopped");
}

void Hotspot::Cleanup() {
    const std::scoped_lock lock(mutex);
    if (config) return;
    if (const Result<> removed = accessPoint.Stop(); !removed) Logf("[hotspot] Cleaning up: {}", removed.error());
}

Result<> Hotspot::open(const ApConfig& wanted) {
    if (const network::WifiStatus station = wifi.LastWifiStatus(); station.Disabled)
        return Fail("{}", station.DisabledReason);
    TRY(accessPoint.Start(wanted, stop));
    config = wanted;
    return {};
}

void Hotspot::close() {
    if (const Result<> stopped = accessPoint.Stop(); !stopped) Logf("[hotspot] Stopping: {}", stopped.error());
}

void Hotspot::poll() {
    const std::scoped_lock lock(mutex);
    if (!config) return;

    // One radio cannot be on two channels.
    if (const int frequency = stationFrequency().value_or(config->Freq); frequency != config->Freq) {
        Logf("[hotspot] Wi-Fi moved to {} MHz, restarting the access point there", frequency);
        close();
        ApConfig moved = *config;
        moved.Freq = frequency;
        if (const Result<> opened = open(moved); !opened)
            return switchOff(fmt::format("restarting at {} MHz", frequency), opened);
    }

    const Result<int> count = accessPoint.CountStations(stop);
    if (!count) return switchOff("listing phones", Fail(count.error()));
    if (*count > 0) {
        idle.reset();
    } else if (!idle) {
        beginIdle();
    } else if (machine.Clock.Now() >= idle->Until) {
        return switchOff("no phone joined");
    }
    if (std::exchange(stations, *count) != *count) Logf("[hotspot] {} phone(s) joined", stations);
    publishOn();
}

void Hotspot::beginIdle() {
    idle = Idle{machine.Clock.Now() + idleLimit, machine.Clock.Wall() + idleLimit};
}

void Hotspot::switchOff(std::string_view reason, const Result<>& cause) {
    if (cause) {
        Logf("[hotspot] Stopping ({})", reason);
    } else {
        Logf("[hotspot] {}: {}", reason, cause.error());
    }
    close();
    config.reset();
    stations = 0;
    idle.reset();
    publish(cause ? Status{.State = "off"} : Status{.State = "error", .Error = cause.error().Text});
}

void Hotspot::publishOn() {
    publish({.State = "on", .Stations = stations, .OffAt = idle ? platform::ToUnix(idle->ShownUntil) : 0});
}

void Hotspot::publish(Status status) {
    dispatcher.Post([this, status = std::move(status)] {
        phoneAccess.Set(status);
        if (status.State != "on") {
            pollTimer.Stop();
        } else if (!pollTimer.Active()) {
            pollTimer = dispatcher.Periodic(pollInterval, [this] { polls.PostIfIdle([this] { poll(); }); });
        }
    });
}

std::optional<int> Hotspot::stationFrequency() const {
    const network::WifiStatus station = wifi.LastWifiStatus();
    return station.Connected() && station.Freq != 0 ? std::optional(station.Freq) : std::nullopt;
}

}  // namespace morva::hotspot
