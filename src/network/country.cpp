/*
 * Finds a country for a time zone in tzdata's tables, and hands country codes to the kernel
 * through iw. A requested code is normalised on the caller's thread and left in a single slot; a
 * job on the lane empties the slot and runs iw. A newer request therefore replaces one that is
 * still waiting.
 */
#include "network/country.h"

#include <algorithm>

#include "utils/file.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::network {
namespace {

/// They get "US", whose channels are allowed nearly everywhere.
constexpr std::string_view fallbackZones[] = {"GMT",        "UTC",           "Etc/GMT",    "Etc/UCT",   "Etc/UTC",
                                              "Etc/Zulu",   "Etc/Universal", "US/Alaska",  "US/Hawaii", "US/Central",
                                              "US/Eastern", "US/Pacific",    "US/Mountain"};

/// A line of one of tzdata's tables that has the zone in its third column.
std::vector<std::string> rowOf(std::string_view table, std::string_view zone, std::string_view prefix = {}) {
    const std::string text = utils::ReadTrimmed(Path("/usr/share/zoneinfo") / table);
    for (const std::string_view line : utils::Split(text, "\n")) {
        if (line.starts_with('#') || !line.starts_with(prefix)) continue;
        if (const auto row = utils::Words(line); row.size() >= 3 && row[2] == zone) return {row.begin(), row.end()};
    }
    return {};
}

std::string countryCodeFromTimezone(std::string_view zone) {
    if (const auto row = rowOf("zone.tab", zone); !row.empty()) return row[0];
    // An alias that zone.tab does not list is followed for one step. A link line reads "L target
    // alias", so Asia/Calcutta leads through "L Asia/Kolkata Asia/Calcutta" to the row of
    // Asia/Kolkata, and to "IN".
    if (const auto link = rowOf("tzdata.zi", zone, "L "); !link.empty()) {
        if (const auto row = rowOf("zone.tab", link[1]); !row.empty()) return row[0];
    }
    return std::ranges::count(fallbackZones, zone) > 0 ? "US" : "";
}

}  // namespace

Result<std::string> NormalizeCountryCode(std::string_view code) {
    const std::string upper = utils::ToUpper(utils::Trim(code));
    if (upper.size() != 2 || !std::ranges::all_of(upper, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return Fail("invalid country code {}: expected two letters", utils::Quote(upper));
    return upper;
}

std::string WifiCountryCode(std::string_view zone, std::string_view configured) {
    const std::string ofZone = countryCodeFromTimezone(utils::Trim(zone));
    return NormalizeCountryCode(ofZone.empty() ? configured : ofZone).value_or("");
}

Result<> CountryCodeApplier::RequestWifiCountryCode(std::string_view code) {
    std::string normalised = TRY(NormalizeCountryCode(code));
    if (stop.stop_requested()) return Fail("WiFi country code applier is stopped");
    const std::scoped_lock lock(mutex);
    // A filled slot means that a job is already queued, which will take the newer value. A new job
    // may start before the next line has run, but it waits for the lock held here and so finds the
    // slot filled.
    if (!desired) lane.Post([this] { applyLatest(); });
    desired = std::move(normalised);
    return {};
}

void CountryCodeApplier::applyLatest() {
    std::unique_lock lock(mutex);
    const std::string code = *std::exchange(desired, std::nullopt);
    // iw runs without the lock, so that requesters need not wait for it. A request that comes
    // meanwhile finds the slot empty and queues another job.
    lock.unlock();
    if (const auto applied = commands.Output({"iw", "reg", "set", code}, stop); !applied) {
        Logf("[network] Failed to apply WiFi country code {}: iw reg set {}: {}", utils::Quote(code), code,
             applied.error());
    }
}

}  // namespace morva::network
