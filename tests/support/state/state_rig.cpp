/*
 * Builds a State on a temporary directory and takes it through its start-up. A second rig can take
 * over the directory of the first, which is how a test plays a restart.
 */
#include "support/state/state_rig.h"

#include "db/file.h"

namespace morva::testing {

StateRig::StateRig() : directory(std::make_shared<TempDir>()) {
    Dir.Write("default-config.toml", "[system]\ntz = \"UTC\"\n");
    utils::Must(utils::MakeDirectories(State.DataDir));
}

StateRig::StateRig(StateRig& previous) : directory(previous.directory) {
    // Flushed while the database is still open.
    previous.State.Writer.Flush();
    previous.State.Database.Close();
    // Only the wall time carries over; the monotonic clock starts afresh.
    Clock.SetWall(previous.Clock.Wall());
}

void StateRig::Start() {
    utils::Must(State.Load());
    utils::Must(State.UseConfiguredTimezone());
    State.InhibitAlarms();
    State.OpenDatabase(State.DataDir / db::FileName);
    utils::Assert(!State.Database.InMemory(), "the database file could not be opened");
    // Runs what start-up has posted, without moving the clock.
    Run();
}

void StateRig::Configure(const std::function<void(dtos::GeneralConfig&)>& change) {
    dtos::GeneralConfig general = *State.Config.General();
    change(general);
    utils::Must(State.Config.SaveConfig(std::move(general)));
}

}  // namespace morva::testing
