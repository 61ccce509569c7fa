#include "state/state.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "files/corrupt.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva {
namespace {

constexpr std::string_view saveFailedGroup = "storage";
constexpr std::string_view saveFailedId = "prompts.save_failed";

/// What each file holds, in the words that the screens have for it, in the order in which they name them.
constexpr std::pair<std::string_view, std::string_view> contents[] = {
    {"config.toml", "settings"},
    {"server-settings.toml", "settings"},
    {"modbus-server.toml", "settings"},
    {"firewall.toml", "settings"},
    {"_run-state.toml", "setpoints"},
    {"switchboard_state.toml", "setpoints"},
    {"timers.toml", "timers"},
    {"auto-schedule.toml", "schedule"},
    {"simple-auto-schedule.toml", "schedule"},
    {"auto-start.toml", "schedule"},
    {"equipment-config.toml", "equipment"},
    {"io-bus-devices.toml", "equipment"},
    {"alarm-settings.toml", "alarmSettings"},
    {"alarms.toml", "alarms"},
    {"service-certificate.toml", "service"},
    {"service-pin-tries.toml", "service"},
    {"service-pin-tries-network.toml", "service"},
    {"simulation_state.toml", "simulation"},
};
constexpr std::string_view programsFolder = "programs";
constexpr std::string_view otherContent = "other";

std::size_t rankOf(const Path& file) {
    const auto found =
        std::ranges::find_if(contents, [&](const auto& entry) { return file.filename() == entry.first; });
    if (found != std::end(contents)) return found - std::begin(contents);
    // A program lies in the folder of its type.
    return file.parent_path().parent_path().filename() == programsFolder ? std::size(contents)
                                                                         : std::size(contents) + 1;
}

std::string_view contentOf(std::size_t rank) {
    if (rank < std::size(contents)) return contents[rank].second;
    return rank == std::size(contents) ? programsFolder : otherContent;
}

/// Why, as a code that each screen says in its own language.
std::string_view causeOf(const std::error_code& code) {
    if (code == std::errc::no_space_on_device || code == std::error_code(EDQUOT, std::generic_category()))
        return "full";
    if (code == std::errc::read_only_file_system) return "readOnly";
    return "fault";
}

/// A card that takes no save at all until someone sees to it, rather than one that fails a write now and then: full,
/// or refusing every write.
bool refusesWrites(const std::error_code& code) {
    return causeOf(code) != "fault" || code == std::errc::permission_denied ||
           code == std::errc::operation_not_permitted;
}

/// The cause in the alarm's words, where the screens have one for it.
std::string_view cardIs(std::string_view cause) {
    if (cause == "full") return ", the card is full";
    if (cause == "readOnly") return ", the card is read-only";
    return "";
}

/// On every screen until each file is written: what was answered as saved is lost if the cabinet restarts before.
/// The screens are told what waits to be saved and why, each in the words of its own language; the files and the
/// operating system's English are for the log.
void showSaveFailures(ws::ui::Prompts& prompts, const std::vector<diskwrite::Writer::Failure>& failing) {
    if (failing.empty()) {
        prompts.Dismiss(saveFailedGroup, saveFailedId);
        return;
    }
    std::vector<std::size_t> ranks;
    for (const diskwrite::Writer::Failure& failure : failing) ranks.push_back(rankOf(failure.File));
    const auto first = std::ranges::min_element(ranks) - ranks.begin();
    std::ranges::sort(ranks);
    codec::Value::Array waiting;
    std::string_view last;
    for (const std::size_t rank : ranks) {
        if (contentOf(rank) != last) waiting.emplace_back(std::string(last = contentOf(rank)));
    }
    codec::Value::Array args{codec::Value(std::move(waiting)), std::string(causeOf(failing[first].Cause))};
    // One change of what waits is one change on the screens, so that a page never takes it for a save that was made.
    if (!prompts.Update(saveFailedGroup, saveFailedId, args)) {
        prompts.Prompt({.Group = std::string(saveFailedGroup), .Id = std::string(saveFailedId), .Args = args});
    }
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
    Files.WatchLosses([this](const files::File& file, bool lost) {
        Alarms.HoldFile(file, lost, "the cabinet runs on its defaults for what it could not read");
    });
    Writer.Watch(
        [this, &dispatcher, &prompts = clients.Prompts](const std::vector<diskwrite::Writer::Failure>& failing) {
            dispatcher.Post([this, &prompts, failing] {
                showSaveFailures(prompts, failing);
                superviseDataDir(failing);
            });
        });
    // Posted, since the reader may be the alarm store itself.
    Writer.WatchDamage([this, &dispatcher](const Path& file, const Error& cause) {
        const Path relative = file.lexically_normal().lexically_relative(DataDir.lexically_normal());
        const std::string name = relative.empty() || *relative.begin() == ".." ? file.native() : relative.native();
        // The program store names its files in the alarm of each program's kind, with what runs in their place.
        if (!relative.empty() && *relative.begin() == "programs") return;
        dispatcher.Post([this, name, text = fmt::format("{} is damaged: {}", name, cause)] {
            Alarms.Set(sm::alarm::Code::DatabaseCorruptAlarm, {.Device = name, .Text = text});
        });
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
    // Also ends the alarm of an earlier start on a card that could not be written then.
    refusedSave = unwritable;
    holdUnwritable();
    return Config.Load();
}

void State::superviseDataDir(const std::vector<diskwrite::Writer::Failure>& failing) {
    const auto refused =
        std::ranges::find_if(failing, [](const auto& failure) { return refusesWrites(failure.Cause); });
    refusedSave = refused != failing.end() ? std::optional<Error>({refused->Reason, refused->Cause}) : std::nullopt;
    holdUnwritable();
}

bool State::TellRecordsCopied(const Result<>& copied) {
    refusedCopy = copied || !refusesWrites(copied.error().Code) ? std::nullopt : std::optional(copied.error());
    holdUnwritable();
    return refusedCopy.has_value();
}

void State::holdUnwritable() {
    const std::optional<Error>& cause = refusedSave ? refusedSave : refusedCopy;
    std::string text;
    if (cause) {
        // The records lie on a RAM disk, which a restart of the service leaves as it is.
        text = fmt::format("{} cannot be written{} ({}): {}", DataDir, cardIs(causeOf(cause->Code)), cause->Text,
                           refusedSave ? "changes are kept only until the cabinet restarts"
                                       : "the records are kept only until the panel loses power");
    }
    Alarms.Hold(sm::alarm::Code::DatabaseCorruptAlarm, cause.has_value(),
                {.Device = DataDir.lexically_normal().native(), .Text = std::move(text)});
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
        Alarms.Hold(sm::alarm::Code::DatabaseCorruptAlarm, true);
        // What older versions have left is not taken over into records that will not last.
        return;
    }
    // The alarm of an earlier start, when the records were in memory.
    Alarms.Hold(sm::alarm::Code::DatabaseCorruptAlarm, false);

    if (const Result<int> migrated = Database.PointLog.MigrateMultiLogToUnified(); !migrated) {
        Logf("Failed to migrate multilog data: {}", migrated.error());
    } else if (*migrated > 0) {
        Logf("Migrated {} multilog records from old tables", *migrated);
    }
    Persist.Migrate(FileOf("persist-values.toml"));
}

}  // namespace morva
