#include "state/state.h"

#include "utils/log.h"
#include "utils/text.h"

namespace morva {

State::State(const Path& workDir, platform::Clock& clock, dispatch::Dispatcher& dispatcher, Clients& clients)
    : WorkDir(workDir),
      DataDir(workDir / "data"),
      Files(DataDir, Writer),
      Alarms(DataDir, Files, Writer, dispatcher, clock),
      Config(WorkDir, DataDir, Writer, Alarms, clock),
      Database(clock),
      Persist(Database),
      Events(Database.Events, dispatcher, clients.Topics),
      clock(clock) {
    clients.Methods.HookInvoke("GetProgramDefaults", Config.Programs, &config::Programs::GetProgramDefaults);
    clients.Methods.HookInvoke("NewProgram", Config.Programs, &config::Programs::NewProgram);
}

void State::UseTimezoneEarly() {
    const std::string name = config::LoadTimezoneEarly(DataDir).value_or("");
    const auto zone = platform::Zone::Load(name);
    clock.SetZone(zone && !name.empty() ? *zone : platform::Zone::Host());
}

Result<> State::Load() {
    Alarms.Load();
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
    Persist.Migrate(DataDir);
}

}  // namespace morva
