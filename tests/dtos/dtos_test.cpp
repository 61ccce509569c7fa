#include "codec/json.h"
#include "codec/toml.h"
#include "dtos/auto_program.h"
#include "dtos/defrost_program.h"
#include "dtos/general.h"
#include "dtos/maintenance.h"
#include "dtos/settings.h"
#include "dtos/stats.h"
#include "dtos/status.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using namespace dtos;

template <class T>
T fromToml(std::string_view text) {
    T record;
    utils::Must(codec::FromToml(text, record));
    return record;
}

TEST(General, OwnRangesStayAndMissingOnesAreFilledIn) {
    GeneralConfig general;
    general.System.Ranges = {{"k", {0, 5}}, {"zz", {1, 2}}};
    general.System.DefaultRanges.clear();
    general.Update();
    EXPECT_THAT(general.System.Ranges,
                AllOf(SizeIs(10), Contains(Pair("k", ElementsAre(0, 5))), Contains(Pair("sf", ElementsAre(-33, -10)))));
    EXPECT_EQ(general.System.DefaultRanges, DefaultRanges());
}

TEST(General, BrowsersAndFilesEachGetOnlyTheirOwnKeys) {
    GeneralConfig general;
    general.Storage.SavedSetpoints["S1"] = {-4, 85};
    general.General.Name = "North";
    EXPECT_THAT(*codec::ToJson(general), AllOf(HasSubstr("defaultRanges"), Not(HasSubstr("savedSetpoints"))));
    const std::string file = *codec::ToToml(general);
    EXPECT_THAT(file, AllOf(Not(HasSubstr("defaultRanges")), Not(HasSubstr("roomType"))));
    EXPECT_TRUE(codec::Equal(fromToml<GeneralConfig>(file), general));
}

TEST(Equipment, MappingsAreCompleted) {
    const Scaling volts{{0, 10}, {0, 100}};
    EquipmentConfig equipment{.Mappings = {{.Dev = 1},
                                           {.Addr = "3.2"},
                                           {.Addr = "x.2"},
                                           {.Type = "AO", .Id = "FAN_REGULATED", .Scaling = volts},
                                           {.Type = "AO", .Id = "ROOM_LIGHT", .Scaling = volts}}};
    equipment.Update();
    const auto& mappings = equipment.Mappings;
    EXPECT_EQ(mappings[0].Addr, "1.1");
    EXPECT_EQ(mappings[1].Dev, 3);
    EXPECT_EQ(mappings[2].Dev, 0);
    EXPECT_THAT(mappings[3].Scaling->External, ElementsAre(1, 10));
    EXPECT_EQ(mappings[3].MinValue, 10);
    EXPECT_THAT(mappings[4].Scaling->External, ElementsAre(0, 10));
    EXPECT_FALSE(mappings[4].MinValue);
    EXPECT_TRUE(codec::Equal(fromToml<EquipmentConfig>(*codec::ToToml(equipment)), equipment));
}

TEST(Equipment, AProgramPrefixIsCutAtSixteenCharacters) {
    EXPECT_EQ(NormalizeProgramPrefix("  Bakery North Side Oven  "), "Bakery North Sid");
    EXPECT_EQ(NormalizeProgramPrefix("Rugbrød på Ærøs vej"), "Rugbrød på Ærøs");
    // No-break, ideographic and narrow no-break spaces, as a phone's keyboard may give them.
    EXPECT_EQ(NormalizeProgramPrefix("\u00a0\u3000Bakery\u202f\u00a0"), "Bakery");
    EXPECT_EQ(NormalizeProgramPrefix("Bakery North\u00a0Side Oven"), "Bakery North\u00a0Sid");
    EXPECT_EQ(NormalizeProgramPrefix("Bakery Northern\u2003Oven"), "Bakery Northern");
}

TEST(Settings, BusFilesKeepTheirCapitalisedKeys) {
    const IOBusDevices buses;
    EXPECT_THAT(
        *codec::ToToml(buses),
        StartsWith("[[Devices]]\n  Role = \"quodra\"\n  NumQuodra = 1\n  Baudrate = 19200\n  Format = \"8N1\"\n"));
    EXPECT_THAT(*codec::ToJson(buses),
                StartsWith(R"({"devices":[{"role":"quodra","numQuodra":1,"baudrate":19200,"format":"8N1"})"));
}

TEST(Settings, ThereAreAlwaysFourAuxiliaryAlarmsOfFourInputs) {
    const auto settings = fromToml<AlarmSettings>("[[aux_alarms]]\ntext = 'Freezer door'\n");
    EXPECT_EQ(settings.AuxAlarms[0].Text, "Freezer door");
    EXPECT_EQ(settings.AuxAlarms[3].Text, "AUX Alarm 4");
    for (const AuxAlarm& aux : settings.AuxAlarms)
        EXPECT_THAT(aux.Inputs,
                    Each(AllOf(::testing::Field(&AuxAlarmInput::Id, ""), ::testing::Field(&AuxAlarmInput::Pol, "NO"))));
}

TEST(Stats, OnlyChangedCountersAreSent) {
    Stats sent{.UVLightOpSecs = 100, .SteamPot = {.OpSecs = 50, .MaxAmps = 4}};
    const Stats now{.UVLightOpSecs = 100, .SteamPot = {.OpSecs = 60, .MaxAmps = 4}};
    EXPECT_TRUE(sent.SetDefaultIfEqual(now));
    EXPECT_EQ(*codec::ToJson(sent), R"({"steampot":{"op_secs":60}})");
    sent = now;
    EXPECT_FALSE(sent.SetDefaultIfEqual(now));
    EXPECT_EQ(sent, now);
}

TEST(DefrostProgram, SecondsOfOlderFilesBecomeMinutes) {
    auto program = fromToml<DefrostProgram>("[HeatHigh]\nTime = 100\n[DripTime]\nTime = 87\n");
    program.Update();
    EXPECT_EQ(program.DripTime.Time, 1.5);
    EXPECT_THAT(*codec::ToToml(program), AllOf(HasSubstr("Time_v2 = 1.7\n"), Not(HasSubstr(" Time = "))));
}

TEST(DefrostProgram, EachListIsPaddedByItself) {
    auto program = fromToml<DefrostProgram>("[HeatLow]\nEvapStopTemp = [7]\n[PreCooling]\nEvapTemp = []\n");
    program.UpdateEvapCount(2);
    EXPECT_THAT(program.HeatHigh.EvapHeat, SizeIs(8));
    EXPECT_THAT(program.HeatLow.EvapStopTemp, ElementsAre(7, 2));
    EXPECT_THAT(program.PreCooling.EvapTemp, ElementsAre(-12, -12));
}

TEST(AutoProgram, EveryPhaseEndsUpWithAProgramOfItsKind) {
    const ProgramDefaults defaults{
        .StorageProgramAuto = "S1", .ProofingProgramAuto = "P1", .StorageSlots = {"S1", "S2"}, .ProofingSlots = {"P1"}};
    for (const auto& [mode, expected] :
         {std::pair{AfterMode::Standby, ""}, {AfterMode::Proofing, "P1"}, {AfterMode::Storage, "S2"}}) {
        AutoProgram program{.Retarding = {.Program = "S2"},
                            .Storage2 = AutoStorage2{.Program = "gone"},
                            .Thawing = {.Program = "S2"},
                            .After = AutoAfter{.Mode = mode, .Program = "S2"}};
        program.Check(defaults);
        EXPECT_THAT((std::vector{program.PreCooling.Program, program.Retarding.Program, program.Storage1.Program,
                                 program.Storage2->Program, program.Thawing.Program, program.Proofing.Program,
                                 program.Cooling.Program, program.After->Program}),
                    ElementsAre("S1", "S2", "S1", "S1", "P1", "P1", "S1", expected));
    }
}

TEST(Status, BrowsersAreSentOnlyWhatIsSet) {
    const std::pair<std::string, std::string_view> cases[]{
        {*codec::ToJson(AirCycleStatus{}), "{}"},
        {*codec::ToJson(DefrostStatus{}), R"({"type":0,"startTime":0,"progress":0})"},
        {*codec::ToJson(DefrostStatus{.Phase = 0}), R"({"type":0,"startTime":0,"phase":0,"progress":0})"},
        {*codec::ToJson(Value{.V = 4.5, .Flags = Value::IsTemperature}), R"({"v":4.5,"f":1})"},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(json, expected);
}

TEST(RestoreOptions, NoBrowserCanAskForTheDestructiveOnes) {
    const auto options = *codec::FromJson<RestoreOptions>(R"({"eqc":true,"ClearDirectory":true,"ForceDeleteDB":true})");
    EXPECT_TRUE(options.EqC);
    EXPECT_FALSE(options.ClearDirectory || options.ForceDeleteDB);
}

}  // namespace
}  // namespace morva::testing
