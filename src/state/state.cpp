#include "state/state.h"

#include "utils/log.h"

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
    clock.SetZone(TRY(platform::Zone::Load(Config.General()->System.Tz)));
    return {};
}

void State::InhibitAlarms() {
    Alarms.SetInhibitedCodes(Alarms.GetSettings()->Inhibit);
}

Result<> State::OpenDatabase(const Path& path) {
    TRY(Database.Open(path));

    if (const Result<int> migrated = Database.PointLog.MigrateMultiLogToUnified(); !migrated) {
        Logf("Failed to migrate multilog data: {}", migrated.error());
    } else if (*migrated > 0) {
        Logf("Migrated {} multilog records from old tables", *migrated);
    }
    Persist.Migrate(DataDir);

    Alarms.OnAlarmRaised([this](sm::alarm::Code code, const std::string&) {
        Events.Add("alarm", std::to_string(static_cast<int>(code)));
    });
    return {};
}

}  // namespace morva
