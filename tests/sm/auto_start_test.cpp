/*
 * Checks when a weekly entry starts a mode by itself and when its time passes unused: while auto
 * start is not offered, or while the automatic program runs. The fixture is a Night with one saved
 * Monday entry. The tests move the clock past 14:00 and read the next start from the published
 * status.
 */
#include "sm/auto/night.h"

namespace morva::testing {
namespace {

struct AutoStart : Night, Test {
    /// Storage at 14:00 on Mondays.
    AutoStart() : Night("2026-01-05 12:00") {
        const dtos::AutoStartEntry entry{
            .DayOfWeek = 1, .StartTime = 14 * 3600, .Func = dtos::StartFunc::Storage, .Program = "S1"};
        utils::Must(Unit->State.Files.Save(dtos::AutoStartConfig{.Entries = {entry}}));
        Unit->Tick();
    }

    void Offer(std::vector<std::string> programs) {
        Unit->Configure([&](auto& general) { general.System.AccessiblePrograms = programs; });
        Unit->Tick();
    }

    // Empty when no status is published, as when auto start is not offered.
    std::optional<platform::Timestamp> Next() const {
        const auto* status = Unit->Clients.Objects.AutoStartStatus.Get<dtos::AutoStartStatus>();
        return status ? std::optional(platform::FromUnix(status->Time)) : std::nullopt;
    }

    // Gives the tests a name on which to use Night's arrow operator.
    Night& Unit = *this;
};

TEST_F(AutoStart, WhatFellDueWhileItWasNotOfferedIsNotMadeUpFor) {
    EXPECT_EQ(Next(), At("2026-01-05 14:00"));
    Offer({"AUTO"});
    EXPECT_EQ(Next(), std::nullopt);
    RunTo("2026-01-05 15:00");
    Offer({"AUTO", "AUTO_START"});
    Unit->Run(5min);
    EXPECT_EQ(RunningMode(), Mode::Off);
    // The missed start is dropped, and the next is a week later.
    EXPECT_EQ(Next(), At("2026-01-12 14:00"));
}

TEST_F(AutoStart, NeverInterruptsTheAutomaticProgram) {
    Begin();
    RunTo("2026-01-05 14:05");
    EXPECT_EQ(RunningMode(), Mode::Auto);
    EXPECT_THAT(Unit->Events("AutoStart"), IsEmpty());
    EXPECT_EQ(Next(), At("2026-01-12 14:00"));
}

}  // namespace
}  // namespace morva::testing
