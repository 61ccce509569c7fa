/*
 * Runs a storage controller by hand on a clock that the test moves. The constructor prepares a
 * cold room, and Enter creates the controller, so it must come before SaveSettings and before time
 * passes. Pass, PassUntil and CrossHour then let the seconds go by through tick, which lets the
 * devices and the controller state their wishes in a fixed order and commits the outcome.
 */
#include "sm/storage/rig.h"

namespace morva::sm::storage {

StorageTest::StorageTest() {
    Start();
    Configure([](dtos::GeneralConfig& general) { general.General.EvaporatorCount = 2; });
    Data.WriteStartValues();
    Data.NumEvaps = 2;
    Data.Setpoints.Mode.Set(switchboard::ModeStorage);
    Data.T.Set(-19);
    SetEvaps(-22, -22);
    Settings.DefrostSchedule.clear();
}

void StorageTest::Wire(std::initializer_list<std::string_view> ids) {
    std::vector<dtos::EquipmentMapping> mappings;
    for (const std::string_view id : ids) mappings.push_back({.Id = std::string(id)});
    Data.ApplyMappings(mappings);
}

void StorageTest::Enter(double t, double h, StorageOptions options) {
    if (Storage) Storage->Leaving();
    // The old controller was given the devices and the Experience that are reset and replaced
    // below, so it has to be gone first.
    Storage.reset();
    Devices.Reset("test");
    Experience.emplace(Env, Reads, Reads);

    options.Slot = "slot";
    // A copy, so later changes to Settings reach the controller only through SaveSettings.
    options.Program = running = std::make_shared<dtos::StorageProgram>(Settings);
    Storage = std::make_unique<Controller>(Env, Devices, *Experience, options);
    Storage->Setpoints(t, h);
    Data.Setpoints.Storage.TSet.Set(t);
    Data.Setpoints.Storage.HSet.Set(h);
    Storage->Entering();
    Reads.RunPending();
}

void StorageTest::SaveSettings() {
    const auto old = std::exchange(running, std::make_shared<dtos::StorageProgram>(Settings));
    Storage->ReplaceConfig(old, running);
}

void StorageTest::Pass(platform::Duration duration) {
    PassUntil([] { return false; }, duration);
}

bool StorageTest::PassUntil(const std::function<bool()>& done, platform::Duration limit) {
    // Checks before each tick, so no time passes if the condition holds already. The check after
    // the loop counts a success on the last tick.
    for (; !done() && limit > 0s; limit -= 1s) tick();
    return done();
}

void StorageTest::CrossHour(int hour) {
    Clock.SetWall(At(hour) - 15s);
    Pass(30s);
}

void StorageTest::SetEvaps(double first, double second) {
    Data.Evaporators[0].Temp.Set(first);
    Data.Evaporators[1].Temp.Set(second);
}

int StorageTest::Events(std::string_view text) const {
    return static_cast<int>(
        std::ranges::count_if(EventLog, [&](const std::string& event) { return utils::Contains(event, text); }));
}

void StorageTest::StoreLastDefrost(platform::Duration ago) {
    ASSERT_OK(State.Persist.Set("slot.LastDefrost", platform::ToUnix(platform::Add(Clock.Wall(), -ago))));
}

void StorageTest::StoreTimings(std::string_view series, platform::Timestamp end, int minutes, std::uint8_t count,
                               std::uint8_t seconds) {
    const platform::Timestamp now = Clock.Wall();
    for (int minute = 0; minute < minutes; ++minute) {
        // Add is given no time, so the wall clock itself is moved to each minute and put back
        // afterwards.
        Clock.SetWall(end - std::chrono::minutes(minute));
        ASSERT_OK(State.Database.Timings.Add(series, {.Count = count, .Seconds = seconds}));
    }
    Clock.SetWall(now);
}

void StorageTest::tick() {
    Clock.Advance(1s);
    // Each tick starts afresh from Given, so what the last one asked for does not linger. The
    // commit comes after all visits, as it needs the finished wishes.
    Wanted = Given;
    Devices.Door.Visit(1, Wanted);
    Storage->Visit(1, Wanted);
    Devices.System.Visit(1, Wanted);
    Devices.Cooler.Visit(1, Wanted);
    Outputs.Commit(Wanted, 1);
    // The rig's cooling, unlike the commit's, goes on with the door open, so that a test can see what the controller
    // itself does about the door.
    Switches.SetBool(Data.CoolingOn, Wanted.Cooling && !Wanted.Meta.WorkmodeActive);
    Reads.RunPending();
}

void StorageTest::AddEvent(std::string_view type, std::string_view details) {
    EventLog.push_back(details.empty() ? std::string(type) : fmt::format("{}: {}", type, details));
}

Program StorageTest::FindProgram(std::string_view kind, const std::string& /*slot*/) {
    // Both returns share the rig's own objects, so what a test changes in them shows at once,
    // without SaveSettings.
    if (kind == dtos::DefrostProgram::Kind) return std::shared_ptr<const dtos::DefrostProgram>(DefrostSettings);
    return std::shared_ptr<const dtos::ProofingProgram>(SteamSettings);
}

}  // namespace morva::sm::storage
