#include "backup/archive.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

#include "db/file.h"
#include "db/flushed.h"
#include "files/corrupt.h"
#include "files/file.h"
#include "platform/zip_writer.h"
#include "utils/directory.h"
#include "utils/log.h"

namespace morva::backup {
namespace {

using platform::ZipReader;

constexpr int replaceContent = O_WRONLY | O_CREAT | O_TRUNC;

/// The sink, until the stop request.
utils::Sink stoppable(utils::Sink sink, const std::stop_token& stop) {
    return [sink = std::move(sink), stop](std::string_view piece) -> Result<> {
        if (stop.stop_requested()) return Fail("the service is stopping");
        return sink(piece);
    };
}

Result<> writeSynced(const Path& path, mode_t mode, const std::function<Result<>(const utils::Sink&)>& produce) {
    utils::File file = TRY(utils::File::Open(path, replaceContent, mode));
    TRY(produce([&](std::string_view piece) { return file.Write(piece); }));
    TRY(file.Sync());
    return file.Close();
}

/// Damaged files kept aside and the last good copies are this card's own: an archive neither takes them away nor
/// puts another card's in their place.
bool isCardsOwn(std::string_view name) {
    return utils::Contains(name, files::CorruptMark) || utils::Contains(name, files::LastGoodMark);
}

bool isLeftOut(std::string_view name) {
    return name.ends_with(utils::TempSuffix) || name.ends_with(".$") || name.starts_with("website-copy-v") ||
           isCardsOwn(name) || name == db::FlushedName || db::IsCompanion(name);
}

/// Whether the top-level name belongs to a group that was chosen, or to none.
bool isChosen(std::string_view top, const dtos::RestoreOptions& options) {
    const auto isOneOf = [top](std::initializer_list<std::string_view> names) {
        return std::ranges::count(names, top) > 0;
    };

    if (isOneOf({"config.toml", "alarm-settings.toml", "_run-state.toml", "timers.toml", "alarms.toml"}))
        return options.General;
    if (isOneOf({"equipment-config.toml", "io-bus-devices.toml"})) return options.EqC;
    if (isOneOf({"simple-auto-schedule.toml", "auto-schedule.toml", "auto-start.toml"})) return options.AutoSchedule;
    if (isOneOf({db::FileName, db::FlushedName})) return options.Logdata;
    if (top == "programs") return options.Programs;
    if (top == "presets") return options.Presets;
    // A log from elsewhere would be played into the database that is here.
    return !isOneOf({"persist-values.toml", "switchboard_state.toml", "profiles"}) &&
           !db::IsCompanion(utils::ToLower(top));
}

/// The entry's place below the destination.
Result<Path> cleanName(const std::string& stored) {
    std::string name = utils::ReplaceAll(stored, "\\", "/");
    if (name.starts_with('/')) name.erase(0, 1);
    const Path cleaned = Path(name.empty() ? "." : name).lexically_normal();
    if (cleaned.is_absolute() || *cleaned.begin() == "..")
        return Fail("invalid path in backup: {}", utils::Quote(stored));
    return cleaned;
}

/// Far above what a cabinet writes in its life, and far below what would fill its disk.
Result<> checkSize(const ZipReader& archive) {
    constexpr std::size_t maxEntries = 10'000;
    constexpr std::uint64_t maxBytes = 512 << 20;

    if (archive.Entries().size() > maxEntries) return Fail("backup has more than {} entries", maxEntries);
    std::uint64_t room = maxBytes;
    for (const ZipReader::Entry& entry : archive.Entries()) {
        if (entry.Size > room) return Fail("backup unpacks to more than {} bytes", maxBytes);
        room -= entry.Size;
    }
    return {};
}

}  // namespace

Result<> Archiver::WriteBackup(const utils::Sink& sink, const std::stop_token& stop, utils::CountedLog* crowd) const {
    state.Writer.Flush();

    platform::ZipWriter zip(sink);
    const utils::Sink toEntry = stoppable([&](std::string_view piece) { return zip.Write(piece); }, stop);
    const auto addDatabase = [&](const platform::Civil& modified, unsigned permissions) -> Result<> {
        utils::LogCounted(crowd, "database snapshots", "[backup] Snapshotting live database {}", db::FileName);
        TRY(zip.Begin(db::FileName, modified, permissions));
        return state.Database.WriteSnapshot(toEntry);
    };

    TRY(zip.Begin(Marker));
    // Records in memory never take the place of the file that could not be opened.
    bool databaseIsDue = HoldsHistory();
    if (state.Database.InMemory()) {
        utils::LogCounted(crowd, "backups without history",
                          "[backup] The records are in memory only: this backup holds no history");
    }
    const auto isNotOurs = [](const Path& folder) { return folder != Folder; };
    for (const Path& name : TRY(utils::ListTree(state.DataDir, utils::OnUnreadable::Fail, isNotOurs))) {
        const Path path = state.DataDir / name;
        struct stat about{};
        if (isLeftOut(name.native()) || ::lstat(path.c_str(), &about) != 0) continue;
        if (!S_ISREG(about.st_mode)) return Fail("zip: cannot add non-regular file");

        const platform::Civil modified = clock.LocalZone().ToCivil(platform::FromUnix(about.st_mtime));
        if (name == db::FileName) {
            // Only as a snapshot: a file that is not open may be held by another process, or be what could not be
            // opened, and is no sound copy either way.
            if (std::exchange(databaseIsDue, false)) TRY(addDatabase(modified, about.st_mode & 0777));
            continue;
        }
        // While the cabinet runs on the last good copy of its wiring, that copy is the wiring that the backup holds.
        const std::optional<Path> inUse = state.Config.StandsInFor(name);
        if (inUse) Logf("[backup] {} is damaged: the backup holds the wiring in use, {}", name, inUse->filename());
        if (auto file = utils::File::Open(inUse.value_or(path), O_RDONLY)) {
            TRY(zip.Begin(name.native(), modified, about.st_mode & 0777));
            TRY(file->CopyTo(toEntry));
        } else {
            utils::LogCounted(crowd, "files left out", "[backup] Error opening {}: {}", name, file.error());
        }
    }
    // On a RAM disk, the walk has not met it.
    if (databaseIsDue) TRY(addDatabase(clock.Local(), 0644));
    Origin stamped = origin;
    stamped.Made = clock.Unix();
    return zip.Finish(CommentOf(stamped));
}

Result<> Archiver::BackupToZip(const Path& destination, const std::stop_token& stop, utils::CountedLog* crowd) const {
    Result<> written =
        writeSynced(destination, 0666, [&](const utils::Sink& sink) { return WriteBackup(sink, stop, crowd); });
    if (!written) std::ignore = utils::RemoveFile(destination);
    return written;
}

Result<ZipReader> Validate(Result<ZipReader> archive, const Path& name) {
    if (archive && !archive->Find(Marker)) return Fail("{} is not a morva backup", utils::Quote(name.native()));
    return archive;
}

Result<> RestoreFromZip(const ZipReader& archive, const Path& destination, const dtos::RestoreOptions& options,
                        const std::stop_token& stop) {
    TRY(checkSize(archive));
    TRY(utils::MakeDirectories(destination));

    // No entry can make a link, so a name that stays inside as text stays inside on the disk.
    for (const ZipReader::Entry& entry : archive.Entries()) {
        const Path name = TRY(cleanName(entry.Name));
        const mode_t type = entry.Mode & S_IFMT;
        if (type == S_IFDIR || !name.has_filename()) {
            TRY(utils::MakeDirectories(destination / name));
            continue;
        }
        if (type != 0 && type != S_IFREG) return Fail("non-regular file in backup: {}", utils::Quote(entry.Name));
        if (name.native().starts_with('.')) continue;
        if (!isChosen(name.begin()->native(), options) || isCardsOwn(name.native())) {
            Logf("[restore] Skipping {}", name);
            continue;
        }

        const mode_t permissions = entry.Mode & 0777;
        TRY(utils::MakeDirectories((destination / name).parent_path()));
        TRY(writeSynced(destination / name, permissions != 0 ? permissions : 0644,
                        [&](const utils::Sink& sink) { return archive.Read(entry, stoppable(sink, stop)); }));
        Logf("[backup] Restored {}", name);
    }
    return {};
}

}  // namespace morva::backup
