#include "backup/facts.h"

#include <algorithm>

#include "codec/json.h"
#include "codec/toml.h"
#include "db/file.h"
#include "db/flushed.h"
#include "dtos/equipment.h"

namespace morva::backup {
namespace {

/// Far above any general configuration, and small enough to read while the operator waits.
constexpr std::uint64_t maxConfigBytes = 256 << 10;
constexpr std::size_t maxCommentBytes = 1 << 10;

/// The one section of "config.toml" that names the unit.
struct Identity {
    dtos::EquipmentGeneral General;

    static constexpr auto Fields() { return std::tuple{Field(&Identity::General, "general").Inline()}; }
};

}  // namespace

std::string CommentOf(const Origin& origin) {
    return codec::ToJson(origin).value_or("");
}

Facts ReadFacts(const platform::ZipReader& archive, const Origin& here) {
    Facts facts;
    // What a restore of the recorded data would put in place, whoever wrote the archive.
    facts.History = archive.Find(db::FileName) != nullptr || archive.Find(db::FlushedName) != nullptr;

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
        facts.Written = std::max<std::int64_t>(origin.Made, 0);
        facts.ThisCabinet = !origin.Device.empty() && origin.Device == here.Device;
    }
    return facts;
}

}  // namespace morva::backup
