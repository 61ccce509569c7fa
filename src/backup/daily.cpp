/*
 * Each evening at 23:55 local time a dispatcher timer posts one job to the backup worker and arms
 * itself for the next evening. On the first of a month the job copies the previous evening's
 * archive to the monthly folder. It then clears out old archives and writes the day's own under a
 * temporary name, which a rename turns into the finished one. Posted jobs use this object, so it
 * must outlive them.
 */
#include "backup/daily.h"

#include "db/errors.h"
#include "platform/file_time.h"
#include "utils/directory.h"
#include "utils/log.h"

namespace morva::backup {
namespace {

constexpr int dailyKeepDays = 31;
constexpr int monthlyKeepDays = 365;

std::string archiveName(const platform::Civil& day) {
    return fmt::format("morva-{}.zip", day.DateText());
}

}  // namespace

DailyBackups::DailyBackups(const Path& dataDir, const Archiver& archiver, Worker& worker,
                           dispatch::Dispatcher& dispatcher)
    : DailyDir(dataDir / Folder / "daily"),
      MonthlyDir(dataDir / Folder / "monthly"),
      archiver(archiver),
      worker(worker),
      dispatcher(dispatcher),
      clock(dispatcher.Clock()) {}

void DailyBackups::StartRunningBackups() {
    // A failure shows, with its cause, when the first archive is written.
    for (const Path& folder : {DailyDir, MonthlyDir}) std::ignore = utils::MakeDirectories(folder);
    scheduleNext();
}

void DailyBackups::scheduleNext() {
    const platform::Zone zone = clock.LocalZone();
    const platform::Timestamp now = clock.Wall();
    const platform::Civil today = zone.ToCivil(now);
    const platform::Civil tonight{today.Year, today.Month, today.Day, 23, 55};

    // Started at 20:00, the first backup is due at 23:55 the same day; started at 23:55 sharp or
    // later, on the next.
    platform::Timestamp due = zone.FromCivil(tonight);
    // By the calendar: the day of a clock change does not have 24 hours.
    if (due <= now) due = zone.FromCivil(tonight.AddDays(1));
    Logf("[db] Next backup at {}", zone.Format("%Y-%m-%d %H:%M:%S", due));

    // The extra 10 ms put the timer past 23:55, so that the call below finds this evening's time
    // behind it and picks tomorrow. A post that fails costs this evening's backup alone.
    evening = dispatcher.After(due - now + 10ms, [this] {
        if (const auto posted = worker.Post([this](const std::stop_token& stop) { backUp(stop); }); !posted) {
            Logf("[db] Backup failed: {}", posted.error());
        }
        scheduleNext();
    });
}

void DailyBackups::backUp(const std::stop_token& stop) const {
    const platform::Civil today = clock.Local();
    // On 1 March this keeps the archive of the last day of February; if that evening left none,
    // the month gets no copy.
    if (const std::string last = archiveName(today.AddDays(-1)); today.Day == 1 && utils::Exists(DailyDir / last)) {
        if (const auto copied = utils::CopyFile(DailyDir / last, MonthlyDir / last); !copied) {
            Logf("[db] Backup monthly failed: {}", copied.error());
        }
    }
    // It would hold no history, and yet push out of the folders the archives that have it: the cleaning too waits
    // for a start that opens the database.
    if (archiver.DatabaseIsOpen() && !archiver.HoldsHistory())
        return Logf("[db] Backup skipped: the records are in memory only, so it would hold no history");

    if (const auto cleaned = cleanDir(DailyDir, dailyKeepDays); !cleaned)
        Logf("[db] Backup cleanup daily failed: {}", cleaned.error());
    if (const auto cleaned = cleanDir(MonthlyDir, monthlyKeepDays); !cleaned)
        Logf("[db] Backup cleanup monthly failed: {}", cleaned.error());

    // An archive without the records would not be a day's backup, and would push out one that has them.
    if (!archiver.DatabaseIsOpen()) return Logf("[db] Backup failed: {}", db::ClosedError());

    // The date was read at the start, so a job that runs past midnight keeps its evening's name.
    const Path archive = DailyDir / archiveName(today);
    const Path partial = Path(archive).concat(".tmp");
    if (const auto written = archiver.BackupToZip(partial, stop); !written)
        return Logf("[db] Backup failed: {}", written.error());

    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const Result<> renamed = utils::Rename(partial, archive);
        if (renamed) return Logf("[db] Backup done to {}", archive);
        Logf("[db] Backup rename failed (attempt {}/{}): {}", attempt, attempts, renamed.error());
        if (!clock.SleepFor(1s, stop)) return;
    }
}

Result<> DailyBackups::cleanDir(const Path& folder, int days) const {
    // The age is the file's modification time, not the date in its name: on 1 August, 31 days back
    // is 1 July.
    const platform::Timestamp cutOff = clock.LocalZone().FromCivil(clock.Local().AddDays(-days));
    for (const std::string& name : TRY(utils::ListDirectory(folder))) {
        if (!name.starts_with("morva-")) continue;
        // Leftovers go whatever their age. The job cleans before it writes its own partial file,
        // so that one is not hit.
        if (name.ends_with(".zip.tmp") || name.ends_with(utils::TempSuffix)) {
            std::ignore = utils::RemoveFile(folder / name);
        } else if (name.ends_with(".zip") && platform::ModifiedAt(folder / name).value_or(cutOff) < cutOff) {
            // A file whose modification time cannot be read counts as exactly at the cut-off, and
            // so is kept.
            if (utils::RemoveFile(folder / name)) Logf("[db] Backup cleanup: {}", name);
        }
    }
    return {};
}

}  // namespace morva::backup
