#pragma once

#include <functional>
#include <initializer_list>

#include "sm/commit.h"
#include "sm/storage/controller.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::sm::storage {

using namespace testing;

/// A storage controller with its devices and its database, in a room whose readings the test sets by hand. It starts on
/// a Monday at noon, in a freezer with two evaporators that is just cold enough, and ticks once a second.
class StorageTest : public Test, protected StateRig, private MainCallback {
protected:
    StorageTest();

    void Wire(std::initializer_list<std::string_view> ids);
    /// Enters storage mode with `Settings`, after leaving it if it was running.
    void Enter(double t = -18, double h = 80, StorageOptions options = {});
    /// Saves `Settings` while the controller runs.
    void SaveSettings();

    void Pass(platform::Duration duration);
    /// False when `limit` passed first.
    bool PassUntil(const std::function<bool()>& done, platform::Duration limit);
    /// Moves the wall clock to shortly before that hour of the first day, and ticks until shortly after it.
    void CrossHour(int hour);

    void SetEvaps(double first, double second);
    std::string Command(std::string_view text) { return Verdict(Storage->Command(text)); }
    const dtos::DefrostStatus* Defrosting() const { return Env.Objects.DefrostStatus.Get<dtos::DefrostStatus>(); }
    /// 0 while no defrost with phases runs.
    int Phase() const { return Defrosting() ? Defrosting()->Phase.value_or(0) : 0; }
    bool Raised(alarm::Code code) const { return State.Alarms.Has(code); }
    /// The number of events whose "type: details" contains the text.
    int Events(std::string_view text) const;

    static platform::Timestamp At(int hour) { return platform::FromUnix(1767571200) + std::chrono::hours(hour); }
    static double UnixAt(int hour) { return static_cast<double>(platform::ToUnix(At(hour))); }
    void StoreLastDefrost(platform::Duration ago);
    /// One timing record for each of `minutes` minutes up to `end`.
    void StoreTimings(std::string_view series, platform::Timestamp end, int minutes, std::uint8_t count,
                      std::uint8_t seconds);

    LogCapture Log;
    dtos::StorageProgram Settings{.Type = "CK"};
    std::shared_ptr<dtos::ProofingProgram> SteamSettings = std::make_shared<dtos::ProofingProgram>();
    std::shared_ptr<dtos::DefrostProgram> DefrostSettings = std::make_shared<dtos::DefrostProgram>();

    switchboard::TheData Data;
    std::mt19937_64 Random;
    const Context Env{Clock,           Data,  State.Config, State.Alarms, State.Persist, Clients.Objects,
                      Clients.Prompts, *this, Random,       State.DataDir};
    sm::Devices Devices{Env};
    /// The rig switches the cooling itself, after the commit.
    const switchboard::OutputWriter Switches = Data.TakeOutputWriter();
    /// As the engine's, at the end of each tick.
    OutputCommit Outputs{Env, Devices.Steampot, Switches};
    /// The reads of past weeks, and their answers, run at the end of Enter and of each tick.
    dispatch::Dispatcher Reads{Clock};
    std::optional<defrost::Experience> Experience;
    std::unique_ptr<Controller> Storage;

    /// What every tick starts from, and what the last one ended with.
    Visitor Given;
    Visitor Wanted;
    std::vector<std::string> EventLog;
    std::optional<ModeSwitch> Switched;

private:
    void tick();

    void AddEvent(std::string_view type, std::string_view details) override;
    void SwitchMode(ModeSwitch request) override { Switched = request; }
    Program FindProgram(std::string_view kind, const std::string& slot) override;
    Program StandIn(std::string_view kind, const std::string& slot) override { return FindProgram(kind, slot); }

    std::shared_ptr<const dtos::StorageProgram> running;
};

}  // namespace morva::sm::storage
