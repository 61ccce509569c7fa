// Whole nights on the simulation.

#include "sm/auto/night.h"

#include "curves/curves.h"
#include "sm/auto/plan.h"

namespace morva::testing {
namespace {

// One night: the automatic mode is begun at Start, and proofing must end at Bake. Both are local
// times in Copenhagen, parsed by Night::At.
struct Scenario {
    const char* Name;
    const char* Start;
    const char* Bake;
    /// Happens a quarter of an hour into each phase.
    std::function<void(Night&)> Disturb = [](Night&) {};
};

// PrintToStringParamName builds the test's name from this output, so a Name must be unique and
// made of letters, digits and underscores.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.Name;
}

// Saves the running program again with small changes. Called once in each of the seven phases, it
// takes seven points off each humidity by the end of the night. The program must have a second
// storage climate, as its humidity is reached through the optional.
void edit(Night& night) {
    dtos::AutoProgram program = *utils::Must(night->State.Config.Programs.LoadProgram<dtos::AutoProgram>("A1"));
    for (double* h : {&program.PreCooling.H, &program.Retarding.H, &program.Storage1.H, &program.Storage2->H,
                      &program.Thawing.H, &program.Proofing.H, &program.Cooling.H}) {
        *h -= 1;
    }
    // These two comparisons go by the order of the Phase enumerators. With the phases declared in
    // running order, the factor is lowered five times, from 7 to 6, the last time during the thaw
    // itself.
    if (night.RunningPhase() <= Phase::Thawing) program.Thawing.Factor -= 0.2;
    // A longer proofing makes the thaw end earlier for the same bake, so this changes only while
    // the thaw is still ahead: four times 60 seconds, from 3600 to 3840.
    if (night.RunningPhase() <= Phase::Storage2) program.Proofing.Duration += 60;
    night->SaveProgram("A1", program);
}

using WholeNight = TestWithParam<Scenario>;

// Follows the program phase by phase on a simulated room. Each phase is reached, left to run for a
// quarter of an hour, disturbed, and then checked to be the same phase with the same start.
TEST_P(WholeNight, ProofingEndsAtTheBakingTime) {
    const Scenario& scenario = GetParam();
    Night night(scenario.Start, NightProgram(), Cabinet::Climate::Simulated);
    night.Begin();

    // Begins with Low above High, so a thaw from which no sample was taken fails the check after
    // the loop instead of passing it.
    Band offCurve;
    for (const Phase phase : {Phase::PreCooling, Phase::Retarding, Phase::Storage1, Phase::Storage2, Phase::Thawing,
                              Phase::Proofing, Phase::Cooling}) {
        SCOPED_TRACE(dtos::String(phase));
        ASSERT_TRUE(night.Reaches(phase));
        if (phase == Phase::Cooling) {
            // Cooling begins at the moment proofing ends, so the clock must show the baking time
            // to the second. The room is then still at the proofing climate.
            EXPECT_EQ(platform::ToUnix(Night::At(scenario.Bake)), night->Clock.Unix()) << night.Now();
            EXPECT_NEAR(night->Data.T.Get(), 30, 1);
            EXPECT_NEAR(night->Data.HReal.Get(), 72, 10);
        }
        night->Run(15min);
        // Read before the disturbance and compared after it: neither a restart nor a saved edit
        // may begin the phase anew.
        const std::int64_t start = night.Update().Start;
        // A power cut replaces the cabinet, so nothing reached through night-> may be held across
        // this call.
        scenario.Disturb(night);
        ASSERT_EQ(night.RunningPhase(), phase);
        EXPECT_EQ(night.Update().Start, start);

        if (phase == Phase::PreCooling) {
            // Pre-cooling lasts until the door closes, so the dough is loaded once the program
            // reports that it is waiting for that.
            ASSERT_TRUE(night->RunUntil([&] { return night.Update().WaitingOnDoor; }, 1h));
            night.Load();
        }
        // Gives the room time to get back to the curve after the disturbance, before its distance
        // from it is measured.
        if (phase == Phase::Thawing) night->Run(5min);
        while (night.RunningPhase() == Phase::Thawing) {
            // The thaw is linear from 2 to 30 °C, so at a progress of 0.5 the curve stands at 16,
            // and a room at 17 is 1 degree off.
            offCurve.Add(night->Data.T.Get() - std::lerp(2, 30, night->Control.Engine.Status().Progress));
            night->Run(10s);
        }
    }
    EXPECT_THAT((std::array{offCurve.Low, offCurve.High}), Each(AllOf(Ge(-1), Le(1.5))));

    // A quarter of an hour of the two hours' cooling has passed in the loop, so this runs well
    // into the storage at 8 °C that follows.
    night->Run(2h);
    EXPECT_EQ(night.RunningMode(), Mode::Storage);
    EXPECT_EQ(night->Data.EffectiveTSet.Get(), 8);
    EXPECT_TRUE(night->HasPrompt("prompts.program_completed"));
    EXPECT_THAT(night->Events("auto.baking"), SizeIs(1));
    EXPECT_THAT(night->Alarms.Active(), IsEmpty());
    EXPECT_FALSE(night.Log.Has("Panic"));
}

// From 17:00 to 06:00 is 13 hours on the plain night, 12 when the clocks go forward and 14 when
// they go back. The power cuts are tried on the short night and the edits on the long one.
INSTANTIATE_TEST_SUITE_P(, WholeNight,
                         Values(Scenario{"Plain", "2026-01-05 17:00", "2026-01-06 06:00"},
                                Scenario{"ClocksGoForward", "2026-03-28 17:00", "2026-03-29 06:00"},
                                Scenario{"ClocksGoBack", "2026-10-24 17:00", "2026-10-25 06:00"},
                                Scenario{"PowerCutInEachPhase", "2026-03-28 17:00", "2026-03-29 06:00",
                                         [](Night& night) { night.CutPower(90s); }},
                                Scenario{"EditedInEachPhase", "2026-10-24 17:00", "2026-10-25 06:00", edit}),
                         PrintToStringParamName());

TEST(Demo, BakesOnScheduleWithoutAnAlarm) {
    LogCapture log;
    Cabinet demo;
    using Options = std::filesystem::copy_options;
    // The order matters: files of the demo replace factory defaults of the same name. Both must be
    // in place before the cabinet starts.
    for (const char* folder : {"factory-defaults/retarder-proofer", "scripts/demo-data"}) {
        std::filesystem::copy(folder, demo.State.DataDir, Options::recursive | Options::overwrite_existing);
    }
    demo.Start();
    demo.Set("set.MODE", 0);
    ASSERT_TRUE(demo.RunUntil([&] { return demo.HasPrompt("prompts.program_completed"); }, 24h));
    EXPECT_EQ(demo.Clock.LocalZone().Format("%a %H:%M:%S", demo.Clock.Wall()), "Tue 05:30:00");
    // The prompt comes while the room is still at the proofing temperature.
    EXPECT_NEAR(demo.Data.T.Get(), 30, 1.5);
    EXPECT_THAT(demo.Events("alarm"), IsEmpty());
}

/// The demo's rolls, put into the automatic mode at 02:49 on a Tuesday: the thaw, planned back from the bake at 05:30,
/// began before midnight, so the room is brought up to where the curve stands by then and follows it from there,
/// also after a restart, as the program editor's preview of that curve draws it.
TEST(Demo, AThawStartedLateFollowsItsCurveByTheClock) {
    // Held by pointer, because the restart further down puts a new cabinet in its place.
    auto demo = std::make_unique<Cabinet>();
    using Options = std::filesystem::copy_options;
    for (const char* folder : {"factory-defaults/retarder-proofer", "scripts/demo-data"}) {
        std::filesystem::copy(folder, demo->State.DataDir, Options::recursive | Options::overwrite_existing);
    }
    const platform::Zone zone = utils::Must(platform::Zone::Load("Europe/Copenhagen"));
    const auto at = [&](const char* local) { return utils::Must(zone.Parse("%Y-%m-%d %H:%M", local)); };
    demo->Clock.SetWall(at("2026-12-29 02:49"));
    demo->Start();
    demo->Set("set.MODE", 0);
    // Long enough for the start prompt to fall back to its default without an answer.
    demo->Run(11s);
    ASSERT_EQ(demo->Control.Engine.Status().Phase, Phase::Thawing);

    const auto program = utils::Must(demo->State.Config.Programs.LoadProgram<dtos::AutoProgram>("A1"));
    // The calculator and the preview are fed the same thaw, so the setpoint is held against both.
    const curves::Thaw thaw = sm::automatic::ThawOf(*program);
    const auto curve = utils::Must(curves::NewCalculator(thaw));
    const auto preview = utils::Must(curves::GetCurvePoints(thaw, 0)).Points;
    // Planned backwards: proofing must end at 05:30, so the thaw ends one proofing earlier, and
    // starts one curve's length before that. With an hour of proofing it would end at 04:30.
    const platform::Timestamp end = at("2026-12-29 05:30") - std::chrono::seconds(program->Proofing.Duration);
    const platform::Timestamp start = platform::Add(end, -curve->Duration());
    // Keeps the premise true: the curve must be more than two hours old when the automatic mode is
    // entered at 02:49.
    ASSERT_LT(start, at("2026-12-29 00:30"));
    EXPECT_EQ(demo->Clients.Objects.AutoUpdate.Get<dtos::AutoUpdate>()->End, platform::ToUnix(end));

    // Interpolates between the two preview points around the progress, which must lie above the
    // first X and not beyond the last. Between (0.4, 0.3) and (0.5, 0.4), a progress of 0.45 gives
    // 0.35; on a thaw from 2 to 30 °C that is 11.8 °C.
    const auto previewAt = [&](double progress) {
        const auto next = std::ranges::find_if(preview, [&](const auto& point) { return point.X >= progress; });
        const auto& [x0, y0] = *std::prev(next);
        const double y = y0 + (next->Y - y0) * (progress - x0) / (next->X - x0);
        return std::lerp(thaw.StartTemp, thaw.EndTemp, y);
    };
    // The room starts away from the curve and needs this time to be brought up to it.
    demo->Run(20min);
    for (int tenMinutes = 0; demo->Control.Engine.Status().Phase == Phase::Thawing; ++tenMinutes) {
        // Taken from the clock and the planned times, not from the engine, so a curve begun afresh
        // on entry or after the restart would show up as a wrong setpoint.
        const double progress = platform::ToSeconds(demo->Clock.Wall() - start) / platform::ToSeconds(end - start);
        const double setpoint = demo->Data.EffectiveTSet.Get();
        EXPECT_NEAR(setpoint, curve->Setpoint(progress), 0.06) << progress;
        EXPECT_NEAR(setpoint, previewAt(progress), 0.06) << progress;
        EXPECT_NEAR(demo->Data.T.Get(), setpoint, 1.5) << progress;
        // One restart in mid-curve, after 50 minutes. The new cabinet is made from the old one
        // before that is destroyed, and gets five minutes to settle.
        if (tenMinutes == 3) {
            demo->Shutdown();
            demo = std::make_unique<Cabinet>(*demo);
            demo->Start();
            demo->Run(5min);
        }
        demo->Run(10min);
    }
    EXPECT_EQ(demo->Clients.Objects.AutoUpdate.Get<dtos::AutoUpdate>()->EndTimes.at("thawing"), platform::ToUnix(end));
}

// The expected times carry their UTC offset, which tells the two 02:30s of an autumn night apart.
// Their number also decides how long the tests go on.
struct Week {
    const char* Name;
    /// A Friday noon.
    const char* Start;
    const char* ExcludedTuesday;
    std::vector<std::string> Times;
};

void PrintTo(const Week& week, std::ostream* out) {
    *out << week.Name;
}

/// Something is due at 02:30 from Saturday to Wednesday, but Monday is skipped and Tuesday excluded.
using HalfPastTwo = TestWithParam<Week>;
// Seconds after local midnight: 2.5 times 3600.
constexpr int halfPastTwo = 9000;

TEST_P(HalfPastTwo, EachScheduledBakeHappensOnce) {
    dtos::AutoProgram program = NightProgram();
    // With nothing to do after the bake the cabinet goes to Off, which is what the loop below
    // waits for.
    program.After.reset();
    Night night(GetParam().Start, program);
    night.Schedule([](auto& schedule) {
        for (auto& day : schedule.Days) day.Time = halfPastTwo;
        // Days counts from Sunday as 0, so this is Monday.
        schedule.Days[1].Skip = true;
        schedule.Exclusions = {GetParam().ExcludedTuesday};
    });

    std::vector<std::string> bakes;
    while (bakes.size() < GetParam().Times.size()) {
        night.Begin();
        // The longest wait is from Sunday to Wednesday, about 72 hours, which fits into the limit.
        ASSERT_TRUE(night->RunUntil([&] { return night.RunningMode() == Mode::Off; }, 96h));
        bakes.push_back(night->Clock.LocalZone().Format("%m-%d %H:%M%z", night->Clock.Wall()));
    }
    EXPECT_EQ(bakes, GetParam().Times);
    EXPECT_THAT(night->Events("mode.auto"), SizeIs(bakes.size())) << "using up the skip mark restarts nothing";
    // A skip mark is used up by the one Monday it was set for.
    EXPECT_FALSE(night->State.Config.SimpleSchedule()->Days[1].Skip);
}

TEST_P(HalfPastTwo, EachAutoStartEntryFiresOnce) {
    Night night(GetParam().Start);
    dtos::AutoStartConfig config{.Exclusions = {GetParam().ExcludedTuesday}};
    // Saturday to Wednesday, with Sunday as 0.
    for (const int day : {6, 0, 1, 2, 3}) {
        config.Entries.push_back({.DayOfWeek = day,
                                  .StartTime = halfPastTwo,
                                  .Func = dtos::StartFunc::Proofing,
                                  .Program = "P1",
                                  .TSet = 20,
                                  .HSet = 40,
                                  .Skip = day == 1});
    }
    ASSERT_OK(night->State.Files.Save(config));

    std::vector<std::string> starts;
    while (starts.size() < GetParam().Times.size()) {
        ASSERT_TRUE(night->RunUntil([&] { return night.RunningMode() == Mode::Proofing; }, 96h));
        starts.push_back(night->Clock.LocalZone().Format("%m-%d %H:%M%z", night->Clock.Wall()));
        EXPECT_EQ(night->Data.EffectiveHSet.Get(), 40);
        // Leaves proofing, or the next RunUntil would be satisfied at once by the same start.
        night->Set("set.MODE", 4);
    }
    EXPECT_EQ(starts, GetParam().Times);
}

// In spring 02:30 does not exist on the Sunday; it is taken at the offset +0200, which is the
// instant 01:30+0100. In autumn it comes twice, and only the second, at +0100, counts.
INSTANTIATE_TEST_SUITE_P(, HalfPastTwo,
                         Values(Week{"ClocksGoForward",
                                     "2026-03-27 12:00",
                                     "2026-03-31",
                                     {"03-28 02:30+0100", "03-29 01:30+0100", "04-01 02:30+0200"}},
                                Week{"ClocksGoBack",
                                     "2026-10-23 12:00",
                                     "2026-10-27",
                                     {"10-24 02:30+0200", "10-25 02:30+0100", "10-28 02:30+0100"}}),
                         PrintToStringParamName());

}  // namespace
}  // namespace morva::testing
