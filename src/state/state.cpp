#include "state/state.h"

#include <sys/stat.h>

#include "utils/log.h"
#include "utils/text.h"

namespace morva {
namespace {

constexpr std::string_view saveFailedGroup = "storage";
constexpr std::string_view saveFailedId = "prompts.save_failed";

/// On every screen until each file is written: what was answered as saved is lost if the cabinet restarts before.
void showSaveFailures(ws::ui::Prompts& prompts, const std::vector<diskwrite::Writer::Failure>& failing) {
    prompts.Dismiss(saveFailedGroup, saveFailedId);
    if (failing.empty()) return;
    std::vector<std::string> names;
    for (const diskwrite::Writer::Failure& failure : failing) names.push_back(failure.File.filename());
    prompts.Prompt({.Group = std::string(saveFailedGroup),
                    .Id = std::string(saveFailedId),
                    .Args = {utils::Join(names, ", "), failing.front().Reason}});
}

}  // namespace

State::State(const Path& workDir, platform::Clock& clock, dispatch::Dispatcher& dispatcher, Clients& clients)
    : WorkDir(workDir),
      DataDir(workDir / "data"),
      Files(DataDir, Writer, clock),
      Alarms(DataDir, Files, Writer, dispatcher, clock),
      Config(WorkDir, DataDir, Writer, Alarms, clock),
      Database(clock),
      Persist(Database),
      Events(Database.Events, dispatcher, clients.Topics),
      clock(clock) {
    Writer.Watch([&dispatcher, &prompts = clients.Prompts](const std::vector<diskwrite::Writer::Failure>& failing) {
        dispatcher.Post([&prompts, failing] { showSaveFailures(prompts, failing); });
    });
    clients.Methods.HookInvoke("GetProgramDefaults", Config.Programs, &config::Programs::GetProgramDefaults);
    clients.Methods.HookInvoke("NewProgram", Config.Programs, &config::Programs::NewProgram);
}

void State::UseTimezoneEarly() {
    const std::string name = config::LoadTimezoneEarly(DataDir).value_or("");
    const auto zone = platform::Zone::Load(name);
    clock.SetZone(zone && !name.empty() ? *zone : platform::Zone::Host());
}

void State::PrepareDataDir() {
    Result<> made = utils::MakeDirectories(DataDir);
    if (made && ::chmod(DataDir.c_str(), 0755) != 0) made = FailErrno("chmod", DataDir.native());
    if (made) return;
    Logf(
        "[main] The data folder cannot be written: {} - running on what can be read, and keeping every change in "
        "memory",
        made.error());
    unwritable = made.error();
}

Result<> State::Load() {
    Alarms.Load();
    if (unwritable) {
        Alarms.Set(
            sm::alarm::Code::DatabaseCorruptAlarm,
            sm::alarm::WithText(fmt::format(
                "{} cannot be written ({}): changes are kept only until the cabinet restarts", DataDir, *unwritable)));
    }
    return Config.Load();
}

Result<> State::UseConfiguredTimezone() {
    const std::string& name = Config.General()->System.Tz;
    const Result<platform::Zone> zone = platform::Zone::Load(name);
    if (!zone) {
        return Wrap(zone.error(), "the time zone {} is not known, {} stays in force", utils::Quote(name),
                    utils::Quote(clock.LocalZone().Name()));
    }
    clock.SetZone(*zone);
    return {};
}

void State::InhibitAlarms() {
    Alarms.SetInhibitedCodes(Alarms.GetSettings()->Inhibit);
}

void State::OpenDatabase(const Path& path) {
    Alarms.OnAlarmRaised([this](sm::alarm::Code code, const std::string&) {
        Events.Add("alarm", std::to_string(static_cast<int>(code)));
    });
    if (const Result<> opened = Database.Open(path); !opened) {
        Logf("[main] Failed to open the database {}: {}", path, opened.error());
        Logf("[main] Recording in memory instead: what is recorded until the next start is lost then");
        utils::Must(Database.OpenInMemory());
        Alarms.Set(sm::alarm::Code::DatabaseCorruptAlarm);
        // What older versions have left is not taken over into records that will not last.
        return;
    }

    if (const Result<int> migrated = Database.PointLog.MigrateMultiLogToUnified(); !migrated) {
        Logf("Failed to migrate multilog data: {}", migrated.error());
    } else if (*migrated > 0) {
        Logf("Migrated {} multilog records from old tables", *migrated);
    }
    Persist.Migrate(FileOf("persist-values.toml"));
}

}  // namespace morva
