#include "platform/zone.h"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include "utils/text.h"

namespace morva::platform {
namespace {

constexpr cctz::civil_second epoch{1970, 1, 1, 0, 0, 0};

cctz::civil_second normalised(const Civil& c) {
    return cctz::civil_second(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second);
}

Civil fieldsOf(const cctz::civil_second& c) {
    return {static_cast<int>(c.year()), c.month(), c.day(), c.hour(), c.minute(), c.second()};
}

Timestamp asUtc(const Civil& reading) {
    return FromUnix(normalised(reading) - epoch);
}

bool isPlainName(std::string_view name) {
    constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_+-";
    return !name.starts_with('/') && name.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

int Civil::Weekday() const {
    const int fromMonday = static_cast<int>(cctz::get_weekday(cctz::civil_day(normalised(*this))));
    return (fromMonday + 1) % 7;
}

Civil Civil::AddDays(int days) const {
    return fieldsOf(normalised(*this) + std::int64_t{days} * 86400);
}

std::string Civil::DateText() const {
    const Civil date = fieldsOf(normalised(*this));
    return fmt::format("{:04}-{:02}-{:02}", date.Year, date.Month, date.Day);
}

struct Zone::Rules {
    std::string Name;
    cctz::time_zone Table;
};

Zone::Zone() : Zone(Rules{"UTC", cctz::utc_time_zone()}) {}

Zone::Zone(Rules loaded) : rules(std::make_shared<const Rules>(std::move(loaded))) {}

Result<Zone> Zone::Load(std::string_view name) {
    if (name.empty()) return Zone();
    if (name == "Local") return Host();
    Rules loaded{std::string(name)};
    if (!isPlainName(name) || !cctz::load_time_zone(loaded.Name, &loaded.Table)) {
        return Fail("unknown time zone {}", name);
    }
    return Zone(std::move(loaded));
}

Zone Zone::Host() {
    return Zone(Rules{"Local", cctz::local_time_zone()});
}

const std::string& Zone::Name() const {
    return rules->Name;
}

std::chrono::seconds Zone::Offset(Timestamp at) const {
    return std::chrono::seconds(rules->Table.lookup(std::chrono::floor<std::chrono::seconds>(at)).offset);
}

Civil Zone::ToCivil(Timestamp at) const {
    return fieldsOf(rules->Table.lookup(std::chrono::floor<std::chrono::seconds>(at)).cs);
}

Timestamp Zone::FromCivil(const Civil& reading) const {
    const Timestamp utc = asUtc(reading);
    return utc - Offset(utc - Offset(utc));
}

Zone::Resolved Zone::WallTime(const Civil& reading) const {
    const Timestamp at = FromCivil(reading);
    const auto ahead = at + Offset(at) - asUtc(reading);
    return {ahead > 0s ? at - ahead : at, ahead != 0s};
}

std::string Zone::Format(const std::string& pattern, Timestamp at) const {
    return cctz::format(pattern, at, rules->Table);
}

Result<Timestamp> Zone::Parse(const std::string& pattern, std::string_view text) const {
    std::chrono::sys_seconds at;
    if (!cctz::parse(pattern, std::string(text), rules->Table, &at)) {
        return Fail("cannot read {} as a time", utils::Quote(text));
    }
    return FromUnix(at.time_since_epoch().count());
}

}  // namespace morva::platform
