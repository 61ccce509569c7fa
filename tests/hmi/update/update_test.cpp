/*
 * Covers the pieces around a software update: ordering versions, parsing time limits, and
 * reporting the outcome after a restart. The marker tests write files into a temporary directory,
 * let TakeUpdateRestart() read them, and then call OnControlStarted(), which records the event,
 * raises the prompt and removes the files. That order matters, as the second call reports only
 * what the first one took.
 */
#include "hmi/update/internet.h"
#include "hmi/update/markers.h"
#include "hmi/update/semver.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

TEST(Semver, VersionsAreOrderedByValueWithPreReleasesFirst) {
    // Without its "v" the first entry is invalid and sorts below everything, even with 99 in it.
    // Numeric pre-release parts compare as numbers (2 before 10) and come before words; "rc" comes
    // before "rc.1", and all of them before the release. The twenty nines don't fit in 64 bits, so
    // numbers can't simply be parsed into an integer.
    const std::vector<std::string> ascending{"1.99.0",
                                             "v1",
                                             "v1.2",
                                             "v1.16.0-2",
                                             "v1.16.0-10",
                                             "v1.16.0-rc",
                                             "v1.16.0-rc.1",
                                             "v1.16.0",
                                             "v1.16.999",
                                             "v1.16.6459",
                                             "v1.16.99999999999999999999",
                                             "v2.0.0"};
    // Every ordered pair is tried, including each version with itself, which must not be newer.
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j)
            EXPECT_EQ(hmi::semver::IsNewer(ascending[i], ascending[j]), i > j) << i << " " << j;
    }
    // Missing parts count as 0, and build metadata has no say in the order.
    EXPECT_TRUE(std::is_eq(hmi::semver::Compare("v1.16", "v1.16.0+build-7")));
    for (const auto* invalid :
         {"", "v", "v1.", "v01.2.3", "v1.2.3.4", "v1.2-rc", "v1.2.3-", "v1.2.3-01", "v1.2.3+", "v1.2.3-a/../b"}) {
        EXPECT_FALSE(hmi::semver::IsValid(invalid)) << invalid;
    }
}

TEST(TimeLimits, AreNumbersWithUnits) {
    // Parts add up, and a fraction is allowed: 1500 ms + 250 ms = 1750 ms. A bare number, a sign,
    // a space or a unit of days is refused.
    EXPECT_EQ(hmi::ParseDuration("1h30m"), 90min);
    EXPECT_EQ(hmi::ParseDuration("1.5s250ms"), 1750ms);
    for (const auto* invalid : {"", "45", "s", "-3s", "3 s", "1d", "1.2.3s"})
        EXPECT_FALSE(hmi::ParseDuration(invalid)) << invalid;
}

struct Panel : StateRig {
    hmi::UpdateMarkers Markers{Dir.Root(), Dir / "bin", State.Events, Clients.Prompts, Clock};

    // Details are strung together, so an unexpected second event would spoil the comparison, and
    // an empty string means there was none.
    std::string Events() {
        std::string details;
        for (const auto& event : utils::Must(State.Database.Events.Read(0, 10))) details += event.Details;
        return details;
    }

    std::string Prompts() {
        std::string ids;
        for (const auto& prompt : Clients.Prompts.Pending()) ids += prompt.Id;
        return ids;
    }
};

TEST(UpdateMarkers, TheOutcomeIsReportedOnceTheCabinetIsUnderControl) {
    // Columns are the marker files, the expected event and the expected prompt. With both
    // .update_info and .new_version present, the update is what gets reported, but without a
    // prompt.
    const std::tuple<std::vector<std::string>, std::string, std::string> cases[]{
        {{}, "", ""},
        {{".new_version"}, "NEW VERSION INSTALLED v2", ""},
        {{"bin/.update_info"}, "UPDATED TO VERSION v2", "update_complete"},
        {{"bin/.update_info", ".new_version"}, "UPDATED TO VERSION v2", ""},
        {{"bin/.update_failed"}, "UPDATE TO VERSION v2 DID NOT START, ROLLED BACK", "prompts.usb_update_error"},
    };
    for (const auto& [markers, event, prompt] : cases) {
        Panel panel;
        panel.Start();
        // The trailing newline must not reach the event text.
        for (const std::string& marker : markers) panel.Dir.Write(marker, "v2\n");
        EXPECT_EQ(panel.Markers.TakeUpdateRestart(), !markers.empty());
        // Reading the markers raises no prompt yet; that waits for OnControlStarted().
        EXPECT_EQ(panel.Prompts(), "");

        panel.Markers.OnControlStarted();
        EXPECT_EQ(panel.Events(), event);
        EXPECT_EQ(panel.Prompts(), prompt);
        for (const std::string& marker : markers) EXPECT_FALSE(utils::Exists(panel.Dir / marker));
    }
}

TEST(UpdateMarkers, AnUpdateInstalledMeanwhileStaysUnderGuard) {
    Panel panel;
    panel.Dir.Write("bin/.update_info", "v2");
    panel.Markers.TakeUpdateRestart();
    // Stands for an update installed after the restart was examined. OnControlStarted() may remove
    // only the marker that was taken, so the v3 file has to survive.
    panel.Dir.Write("bin/.update_info", "v3");
    panel.Markers.OnControlStarted();
    EXPECT_EQ(panel.Dir.Read("bin/.update_info"), "v3");
}

}  // namespace
}  // namespace morva::testing
