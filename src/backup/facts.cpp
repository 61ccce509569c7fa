#include "backup/facts.h"

#include <algorithm>

#include "codec/json.h"
#include "codec/toml.h"
#include "dtos/equipment.h"

namespace morva::backup {
namespace {

/// Far above any general configuration, and small enough to read while the operator waits.
constexpr std::uint64_t maxConfigBytes = 256 << 10;
constexpr std::size_t maxCommentBytes = 1 << 10;
constexpr int undatedYear = 1980;

/// The one section of "config.toml" that names the unit.
struct Identity {
    dtos::EquipmentGeneral General;

    static constexpr auto Fields() { return std::tuple{Field(&Identity::General, "general").Inline()}; }
};

}  // namespace

std::string CommentOf(const Origin& origin) {
    return codec::ToJson(origin).value_or("");
}

Facts ReadFacts(const platform::ZipReader& archive, const Origin& here, const platform::Zone& zone) {
    Facts facts;
    for (const platform::ZipReader::Entry& entry : archive.Entries()) {
        // The first days of 1980 are what a zip archive holds for no date, as the marker has and a build writes.
        if (entry.Modified && entry.Modified->Year > undatedYear)
            facts.Written = std::max(facts.Written, platform::ToUnix(zone.FromCivil(*entry.Modified)));
    }

    Identity identity;
    const platform::ZipReader::Entry* config = archive.Find("config.toml");
    const Result<std::string> text = config ? archive.ReadAll(*config, maxConfigBytes) : Fail("no config.toml");
    if (text && codec::FromToml(*text, identity)) {
        facts.Name = identity.General.Name;
        facts.RoomType = identity.General.RoomType;
        facts.OrderNumber = identity.General.OrderNumber;
    }

    Origin origin;
    const std::string comment = archive.Comment();
    if (comment.size() <= maxCommentBytes && codec::FromJson(comment, origin)) {
        facts.Version = origin.Version;
        facts.ThisCabinet = !origin.Device.empty() && origin.Device == here.Device;
    }
    return facts;
}

}  // namespace morva::backup
