/*
 * Answers the interface's calls for finding, inspecting, writing and restoring backups. The
 * constructor registers the calls; listings and facts are worked out on the task executor, writing
 * to a drive is posted to the backup worker, and a restore opens its archive first and then hands
 * it to the Restorer. A source word ("usb", "local", "upload" or "factory") chooses where a name
 * is looked up, and the names that a listing gives are the ones that the lookups take back. The
 * registered calls hold `this`, so the service must outlive their use.
 */
#include "hmi/backup/backup_service.h"

#include <set>

#include "backup/drives.h"
#include "platform/crypto.h"
#include "utils/directory.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

using platform::ZipReader;

constexpr std::string_view extension = ".zip";

}  // namespace

BackupService::BackupService(Sources sources, const backup::Archiver& archiver, Restorer& restorer,
                             backup::Worker& worker, dispatch::Executor& tasks, ws::Methods& methods, Hooks hooks)
    : sources(std::move(sources)),
      archiver(archiver),
      restorer(restorer),
      worker(worker),
      tasks(tasks),
      hooks(std::move(hooks)) {
    // `this->` picks the members here: the constructor's parameters of the same names hide them,
    // and `sources` has been moved from.
    methods.HookInvoke("FindBackupTargets", [this] {
        return ws::DeferLong<Names>(this->tasks, [this] { return backup::FindBackupTargets(this->sources.MediaDir); });
    });
    // The source is copied into the task, which may run after the caller's string is gone.
    methods.HookInvoke("GetAvailableBackups", [this](const std::string& source) {
        return ws::DeferLong<Names>(this->tasks, [this, source] { return availableBackups(source); });
    });
    methods.HookInvoke("GetBackupFacts", [this](const std::string& source, const std::string& name) {
        return ws::DeferLong<backup::Facts>(this->tasks, [this, source, name] { return backupFacts(source, name); });
    });
    methods.HookInvoke("GetWebsiteContentZip", [this] {
        return ws::Defer<std::string>(
            this->tasks, [this]() -> Result<std::string> { return platform::ToBase64(TRY(this->hooks.ZipWebsite())); });
    });
    methods.HookInvoke("BackupToFile", *this, &BackupService::backupToFile);
    methods.HookInvoke("RestoreBackup", *this, &BackupService::restoreBackup);
    // Answered at once, since the embedded tree needs no drive.
    methods.HookInvoke("GetFactoryDefaults", *this, &BackupService::factoryDefaults);
    methods.HookInvoke("CreateRemoteBackup", [this](const ws::HookContext& caller) {
        const ws::Roles& client = caller.Client;
        // Requests from the panel all go under PanelAddress, so a newer one there replaces the
        // older, as it does for a network peer.
        return this->sources.Transfers.CreateRemoteBackup(
            {.From = client.ViaNetwork ? client.Peer : std::string(PanelAddress), .FromPanel = !client.ViaNetwork});
    });
    methods.HookInvoke("GetBackupJobStatus", this->sources.Transfers, &BackupTransfers::GetBackupJobStatus);
}

// The job holds a copy of `answer` and resolves it when the writing ends. If the worker does not
// take the job, the caller gets that error at once and nothing is left waiting.
Result<ws::Deferred<>> BackupService::backupToFile(const std::string& target, const std::string& name) {
    const ws::Deferred<> answer;
    TRY(worker.Post([this, target, name, answer](const std::stop_token& stop) {
        answer.Resolve(backup::WriteToDrive(archiver, sources.MediaDir, target, name, stop));
    }));
    return answer;
}

Result<BackupService::Names> BackupService::availableBackups(const std::string& source) const {
    if (source == "usb") return backup::FindBackups(sources.MediaDir);
    if (source == "local") return localBackups();
    if (source == "upload") return sources.Transfers.ListUploadedBackups();
    if (source == "factory") return factoryDefaults();
    return Fail("invalid source");
}

// Sorted by name, descending, so the newest comes first where names begin with a sortable date. A
// name that is in several folders is listed once, and a directory that cannot be read gives an
// empty list.
BackupService::Names BackupService::localBackups() const {
    std::set<std::string, std::greater<>> newestFirst;
    for (const Path& path :
         utils::ListTree(sources.LocalDir, utils::OnUnreadable::Skip).value_or(std::vector<Path>())) {
        if (path.native().ends_with(extension)) newestFirst.insert(path.filename());
    }
    return {newestFirst.begin(), newestFirst.end()};
}

// The extension is cut off here, and restoreFactoryPreset puts it back.
BackupService::Names BackupService::factoryDefaults() const {
    std::set<std::string> names;
    for (const utils::EmbeddedFile& bundle : sources.FactoryDefaults)
        names.insert(Path(bundle.Path).replace_extension());
    return {names.begin(), names.end()};
}

Result<backup::Facts> BackupService::backupFacts(const std::string& source, const std::string& name) const {
    if (source == "factory") return Fail("invalid source");
    backup::Facts facts = archiver.FactsOf(TRY(open(source, name)).Archive);
    // The daily backups are the cabinet's own, whichever program wrote them.
    if (source == "local") facts.ThisCabinet = true;
    return facts;
}

// The answer tells whether the restore was queued, not how it ended. A factory preset is handled
// right here rather than on `tasks`, because ClearServiceCertificate belongs on the dispatcher;
// the caller's options do not apply to it.
Result<ws::Deferred<>> BackupService::restoreBackup(const std::string& source, const std::string& name,
                                                    const dtos::RestoreOptions& options) {
    Logf("[backup] restoring {} from {}", utils::Quote(name), utils::Quote(source));
    const ws::Deferred<> answer;
    if (source == "factory") {
        answer.Resolve(restoreFactoryPreset(name));
    } else {
        // Source, name and options are captured by value, as the task can outlast this call.
        answer.ResolveOn(tasks, [=, this]() -> Result<> {
            Opened opened = TRY(open(source, name));
            Logf("[backup] restoring from {}", opened.From);
            return restorer.Start(std::move(opened.Archive), options);
        });
    }
    return answer;
}

// Opens an archive for both facts and restore. The normalised path serves the log text only;
// OpenFromDrive gets the name as it came.
Result<BackupService::Opened> BackupService::open(const std::string& source, const std::string& name) const {
    if (source == "usb") {
        ZipReader archive = TRY(backup::OpenFromDrive(sources.MediaDir, name));
        return Opened{std::move(archive), utils::Quote((sources.MediaDir / Path(name).lexically_normal()).native())};
    }
    // This has to come before the choice below, which takes whatever is not "local" for an upload.
    if (source != "local" && source != "upload") return Fail("invalid source");
    const Path path = TRY(source == "local" ? findLocal(name) : findUpload(name));
    // Validate takes the Result of Open, so a file that does not open ends here as well.
    ZipReader archive = TRY(backup::Validate(ZipReader::Open(path), path));
    const std::string quoted = utils::Quote(path.native());
    return Opened{std::move(archive), source == "local" ? quoted : "uploaded file " + quoted};
}

Result<Path> BackupService::findLocal(const std::string& name) const {
    using namespace std::string_view_literals;
    // The name is appended to a folder and must be a single component. The sv suffix keeps the
    // zero byte in the set; a plain literal would end before it.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/:\0"sv) != name.npos)
        return Fail("invalid backup path");
    // A name that is in both folders opens the daily one.
    for (const std::string_view folder : {"daily", "monthly"}) {
        const Path path = sources.LocalDir / folder / name;
        if (utils::Exists(path)) return path;
    }
    return Fail("backup not found");
}

// The listing gives "id:original name". Only the part before the first colon is used, so
// "a1:site.zip" looks up "a1".
Result<Path> BackupService::findUpload(const std::string& name) const {
    const utils::Halves halves = utils::Cut(name, ":");
    if (!halves.Found) return Fail("invalid uploaded backup name format");
    return sources.Transfers.GetUploadedBackup(std::string(halves.Before));
}

Result<> BackupService::restoreFactoryPreset(const std::string& name) {
    const std::string file = name + std::string(extension);
    const auto bundle = std::ranges::find(sources.FactoryDefaults, file, &utils::EmbeddedFile::Path);
    if (bundle == sources.FactoryDefaults.end()) return Fail("open factory-defaults/{}: file does not exist", file);

    // A preset replaces everything. RemoveSource also makes the Restorer delete the copy made
    // below.
    constexpr dtos::RestoreOptions everything{.EqC = true,
                                              .Presets = true,
                                              .Programs = true,
                                              .Logdata = true,
                                              .AutoSchedule = true,
                                              .General = true,
                                              .ClearDirectory = true,
                                              .RemoveSource = true,
                                              .ForceDeleteDB = true};
    // ZipReader opens a path, so the embedded bytes go to a file first. Eight random bytes give 16
    // hex digits, which keeps two copies apart.
    const Path copy =
        (sources.TempDir / "factory-preset-").concat(utils::ToHex(platform::RandomBytes(8))).concat(extension);
    const Result<> copied = utils::WriteViaTemp(copy, 0600, bundle->Content);
    // A failed write becomes a failed archive, so one branch cleans up after either.
    auto archive = copied ? backup::Validate(ZipReader::Open(copy), copy) : Result<ZipReader>(Fail(copied.error()));
    if (!archive) {
        std::ignore = utils::RemoveFile(copy);
        return Fail(archive.error());
    }
    // From here the copy is the Restorer's to delete, even when Start fails. In that case the
    // certificate stays, too.
    TRY(restorer.Start(std::move(*archive), everything, copy));
    hooks.ClearServiceCertificate();
    return {};
}

}  // namespace morva::hmi
