/*
 * Checks that stored values survive a restart with their types, that writes which change nothing
 * are skipped, and that an older TOML file is taken over once. A restart is played by building a
 * second StateRig from the first, which closes the first one's database, and then starting it.
 */
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

struct Persist : Test, StateRig {
    LogCapture log;
    persist::Store& persist = State.Persist;
};

TEST_F(Persist, ValuesComeBackAfterARestartAsWhatTheyWere) {
    // Before Start a write reports success but is not kept.
    EXPECT_OK(persist.Set("early", 1));
    Start();
    EXPECT_FALSE(persist.Get<int>("early"));

    ASSERT_OK(persist.Set("history", std::vector{0.1, 2.0}));
    ASSERT_OK(persist.Set("gone", 1));
    ASSERT_OK(persist.Delete("gone"));

    StateRig next(*this);
    EXPECT_EQ(Verdict(persist.Set("late", 1)), "database closed");
    next.Start();
    EXPECT_EQ(next.State.Persist.Get<std::vector<double>>("history"), (std::vector{0.1, 2.0}));
    // Asking for another type gives nothing rather than a converted value.
    EXPECT_FALSE(next.State.Persist.Get<std::string>("history"));
    EXPECT_FALSE(next.State.Persist.Get<int>("gone"));
}

TEST_F(Persist, AnUnchangedValueIsNotWrittenAgain) {
    Start();
    ASSERT_OK(persist.Set("factor", 1.25));
    // A commit appends to the write-ahead log, so an unchanged size shows that nothing was
    // written.
    const auto logSize = std::filesystem::file_size(Dir / "data/morva.db-wal");
    ASSERT_OK(persist.Set("factor", 1.25));
    ASSERT_OK(persist.Delete("absent"));
    EXPECT_EQ(std::filesystem::file_size(Dir / "data/morva.db-wal"), logSize);
    EXPECT_EQ(State.Database.GetWriteStats(), 1);
}

TEST_F(Persist, TheOlderFileReplacesWhatIsStoredUnlessItIsDamaged) {
    Start();
    ASSERT_OK(persist.Set("old", 1));

    Dir.Write("data/persist-values.toml", "a = \n");
    persist.Migrate(State.FileOf("persist-values.toml"));
    EXPECT_EQ(persist.Get<int>("old"), 1);
    EXPECT_TRUE(utils::Exists(Dir / "data/persist-values.toml"));

    // The quotes keep the dot inside the key; bare, TOML would read S1 as a table.
    Dir.Write("data/persist-values.toml", "'S1.LastDefrost' = 1700000000\nfactor = 1.5\n");
    persist.Migrate(State.FileOf("persist-values.toml"));
    EXPECT_FALSE(persist.Get<int>("old"));
    EXPECT_EQ(persist.Get<std::int64_t>("S1.LastDefrost"), 1700000000);
    EXPECT_FALSE(utils::Exists(Dir / "data/persist-values.toml"));

    int triggers = 0;
    // Registering after the writes still runs the callback, once, before the call returns.
    State.Database.OnPersistTrigger([&] { ++triggers; });
    EXPECT_EQ(triggers, 1);
}

TEST_F(Persist, AnOlderFileLeftAfterItsMigrationNeverBringsBackItsValues) {
    Start();
    const std::string older = "factor = 1.5\n";
    Dir.Write("data/persist-values.toml", older);
    persist.Migrate(State.FileOf("persist-values.toml"));
    ASSERT_OK(persist.Set("factor", 2.5));

    // As it is when the values were saved but the file could not be deleted.
    Dir.Write("data/persist-values.toml", older);
    StateRig next(*this);
    // Start runs the migration itself: it must keep 2.5 and only delete the leftover file.
    next.Start();
    EXPECT_EQ(next.State.Persist.Get<double>("factor"), 2.5);
    EXPECT_FALSE(utils::Exists(Dir / "data/persist-values.toml"));
}

}  // namespace
}  // namespace morva::testing
