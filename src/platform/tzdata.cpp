#include "platform/tzdata.h"

#include "utils/file.h"
#include "utils/text.h"

namespace morva::platform {
namespace {

constexpr const char* database = "/usr/share/zoneinfo";

/// From the rule that ends a zone's file: "CET-1CEST,M3.5.0,M10.5.0/3" or "<+04>-4". Loading the zones instead would
/// keep all their histories in memory for good.
std::vector<std::string> abbreviationsOf(std::string_view zone) {
    const std::string content = utils::ReadTrimmed(Path(database) / zone);
    std::string_view rule = utils::Cut(std::string_view(content).substr(content.rfind('\n') + 1), ",").Before;

    std::vector<std::string> names;
    while (!rule.empty()) {
        const bool bracketed = rule.starts_with('<');
        const std::size_t end =
            std::min(bracketed ? rule.find('>') : rule.find_first_of("+-0123456789", 1), rule.size());
        names.emplace_back(utils::Trim(rule.substr(0, end), "<"));
        rule.remove_prefix(std::min(rule.find_first_not_of(">+-0123456789:", end), rule.size()));
    }
    return names;
}

}  // namespace

ZonesByAbbreviation GetTimezones() {
    ZonesByAbbreviation zones{{"UTC", {"UTC"}}};
    const std::string table = utils::ReadTrimmed(Path(database) / "zone.tab");
    for (const std::string_view line : utils::Split(table, "\n")) {
        const auto row = utils::Words(line);
        if (line.starts_with('#') || row.size() < 3) continue;
        for (const std::string& abbreviation : abbreviationsOf(row[2])) zones[abbreviation].emplace(row[2]);
    }
    return zones;
}

}  // namespace morva::platform
