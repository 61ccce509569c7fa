/*
 * Exercises the JSON and TOML codecs on small types that describe themselves through a static list
 * of fields. One list serves both formats, with modifiers that rename a field, leave it out when
 * empty, bound its numbers or limit it to one format. Decoding works onto an existing object, so
 * what the text does not mention keeps its value, and an error in one field does not stop the
 * others from being read. The tests therefore compare whole objects against an expected one and
 * check the exact error text, which names the path to the value.
 */
#include <array>
#include <cmath>
#include <map>

#include "codec/json.h"
#include "codec/toml.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using utils::Must;

enum class Stage : std::uint8_t { Cool, Proof };

struct Limits {
    double Low = 0;
    float High = 0;

    static constexpr auto Fields() { return std::tuple{Field(&Limits::Low, "low"), Field(&Limits::High, "high")}; }
};

struct Recipe {
    std::string Name;
    std::int8_t Trays = 3;
    Stage First = Stage::Cool;
    Limits Range{1, 2};
    Limits Narrow;
    std::vector<Limits> Steps;
    std::optional<double> Offset;
    std::map<std::string, std::array<double, 2>> Saved;
    bool Running = false;

    static constexpr auto Fields() {
        using R = Recipe;
        // The order of this list, not that of the members, is the order of output: range is
        // written before trays in JSON although it is declared after it.
        return std::tuple{Field(&R::Name, "name").Toml("name_v2"),
                          Field(&R::Range, "range"),
                          Field(&R::Trays, "trays"),
                          Field(&R::First, "first").OmitEmpty(),
                          Field(&R::Narrow, "narrow").Inline().OmitEmpty(),
                          Field(&R::Steps, "steps"),
                          Field(&R::Offset, "offset"),
                          Field(&R::Saved, "saved").TomlOnly(),
                          Field(&R::Running, "running").JsonOnly()};
    }
};

Recipe rye() {
    // Running keeps its default on purpose: it is limited to JSON, so a true value would be lost
    // on the way through TOML and the round trip could not compare equal. The 0.1F checks that a
    // float is written with its own shortest digits, 0.1, and not with those of the nearest
    // double.
    return {"Rye \"dark\"\n", 4, Stage::Proof, {23.45, 0.1F}, {4, 5}, {{1, 2}}, {}, {{"slot 1", {30, 75.5}}}};
}

TEST(Json, IsWrittenInFieldOrderWithShortestNumbers) {
    EXPECT_EQ(Must(codec::ToJson(rye())),
              R"({"name":"Rye \"dark\"\n","range":{"low":23.45,"high":0.1},"trays":4,"first":1,)"
              R"("narrow":{"low":4,"high":5},"steps":[{"low":1,"high":2}],"offset":null,"running":false})");
    EXPECT_EQ(Must(codec::ToJson(std::vector{-1e9, 1e21, 1e-7})), "[-1000000000,1e+21,1e-07]");
    // The byte ff is not valid UTF-8 and is replaced by U+FFFD, while the control character 17 is
    // kept as an escape. A text thus can always be written, unlike NaN below, for which JSON has
    // no form and which fails the whole call.
    EXPECT_EQ(Must(codec::ToJson(std::string("æ\xff\x17"))), "\"æ\uFFFD\\u0017\"");
    EXPECT_FALSE(codec::ToJson(Limits{NAN, 0}));
}

TEST(Json, ReadsOverPresentValuesAndIgnoresCase) {
    Recipe recipe = rye();
    // Each member shows one rule: range changes its low and keeps its high, an empty list replaces
    // the old steps, null leaves the name alone, and saved, being TOML only, is ignored like the
    // unknown x.
    ASSERT_OK(codec::FromJson(R"({"RANGE":{"Low":7},"steps":[],"offset":2,"name":null,"saved":1,"x":1})", recipe));

    Recipe expected = rye();
    expected.Range.Low = 7;
    expected.Steps = {};
    // Checked before the last difference is removed, so that the equality below is known to notice
    // an optional.
    EXPECT_FALSE(codec::Equal(recipe, expected));
    expected.Offset = 2;
    EXPECT_TRUE(codec::Equal(recipe, expected));
}

TEST(Json, AWrongValueIsNamedAndLeavesItsFieldAlone) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("trays":1.5)", "trays: 1.5 is not a whole number"},
        {R"("trays":128)", "trays: 128 is out of range"},
        {R"("first":-1)", "first: -1 is out of range"},
        {R"("range":{"high":1e300})", "range: high: 1e+300 is out of range"},
        {R"("name":5)", "name: expected a text, found a number"},
        {R"("offset":"x")", "offset: expected a number, found a text"},
    };
    for (const auto& [member, error] : cases) {
        Recipe recipe;
        // The good member stands after the wrong one. That running is true in the end proves that
        // reading goes on past the error, while the wrong field keeps its default. Trays is a
        // signed byte, so 128 is one too many.
        EXPECT_EQ(Verdict(codec::FromJson(fmt::format(R"({{{},"running":true}})", member), recipe)), error);
        EXPECT_TRUE(codec::Equal(recipe, Recipe{.Running = true})) << member;
    }
}

TEST(Json, NullIsNoNumberUnlessAMemberOrAnItemStandsEmpty) {
    double setPoint = 4;
    Stage stage = Stage::Proof;
    // The same null means different things by place: on its own it is an error, for a member it
    // leaves the number as it was, for an optional it clears the value, and in a list it becomes 0
    // so that later items keep their index.
    EXPECT_EQ(Verdict(codec::Decode(codec::Value(), setPoint)), "expected a number, found null");
    EXPECT_EQ(Verdict(codec::Decode(codec::Value(), stage)), "expected a number, found null");
    EXPECT_EQ(setPoint, 4);

    Recipe recipe = rye();
    recipe.Offset = 1;
    ASSERT_OK(codec::FromJson(R"({"trays":null,"range":{"low":null},"offset":null})", recipe));
    EXPECT_TRUE(codec::Equal(recipe, rye()));
    std::vector<double> points;
    ASSERT_OK(codec::FromJson("[1,null,3]", points));
    EXPECT_THAT(points, ElementsAre(1, 0, 3));
}

/// A proofer's settings, each number with its range.
struct Proof {
    Stage Next = Stage::Cool;
    double T = 32;
    std::uint8_t Gain = 5;
    std::optional<double> Delay;
    std::vector<double> Heat{50, 50};
    std::map<std::string, std::array<double, 2>> Kept;
    std::string Name = "P1";

    static constexpr auto Fields() {
        // On a list or a map the range holds for every number inside, not for the length, and the
        // error then names the key and index on the way to it.
        return std::tuple{Field(&Proof::Next, "next").Range(0, 1),
                          Field(&Proof::T, "t").Range(20, 45),
                          Field(&Proof::Gain, "gain").Range(1, 10),
                          Field(&Proof::Delay, "delay").Range(0, 600),
                          Field(&Proof::Heat, "heat").Range(0, 100),
                          Field(&Proof::Kept, "kept").Range(-20, 99),
                          Field(&Proof::Name, "name")};
    }
};

TEST(Ranges, AClientIsToldWhichNumberIsOutsideItsRange) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("t":1e308)", "t: 1e+308 is outside its range 20 to 45"},
        {R"("t":-1)", "t: -1 is outside its range 20 to 45"},
        {R"("gain":0)", "gain: 0 is outside its range 1 to 10"},
        {R"("gain":9007199254740992)", "gain: 9007199254740992 is outside its range 1 to 10"},
        {R"("delay":601)", "delay: 601 is outside its range 0 to 600"},
        {R"("heat":[50,100.5])", "heat: 1: 100.5 is outside its range 0 to 100"},
        {R"("kept":{"S1":[4,120]})", "kept: S1: 1: 120 is outside its range -20 to 99"},
    };
    for (const auto& [member, error] : cases) {
        Proof proof;
        EXPECT_EQ(Verdict(codec::FromJson(fmt::format(R"({{{},"name":"P2"}})", member), proof)), error);
        EXPECT_EQ(proof.Name, "P2") << member;
        // A container with one bad number is not taken over in part: with S1 as [4,120] the map
        // stays empty, although the 4 is within its range.
        EXPECT_TRUE(codec::Equal(proof, Proof{.Name = "P2"})) << member;
    }
    Proof proof;
    // Both ends belong to the range, so each limit itself must be accepted.
    ASSERT_OK(codec::FromJson(R"({"t":45,"gain":1,"delay":0,"heat":[0,100],"kept":{"S1":[-20,99]}})", proof));
    EXPECT_EQ(proof.T, 45);
}

TEST(Ranges, AFileIsBoundedNumberByNumberAndTheRestIsRead) {
    Proof proof;
    std::vector<Error> bounded;
    // Files are treated more mildly than clients. A number out of range is moved to the nearer
    // limit, so heat turns -1e308 into 0, but NaN has no nearer limit and is left out, which gives
    // 0 in a list and leaves the optional empty. The stage is left out too and keeps its default,
    // since the nearest number would pick an unrelated choice. Each change is reported, while the
    // call itself succeeds.
    ASSERT_OK(codec::DecodeBounding(
        Must(codec::ParseToml("next = 5\nt = inf\ngain = -1\ndelay = nan\nheat = [-1e308, nan, 70.0]\n"
                              "name = \"P2\"\n[kept]\nS1 = [-40.0, 70.0]\n")),
        proof, codec::Format::Toml, bounded));
    EXPECT_EQ(proof.T, 45);
    EXPECT_EQ(proof.Gain, 1);
    EXPECT_FALSE(proof.Delay);
    EXPECT_THAT(proof.Heat, ElementsAre(0, 0, 70));
    EXPECT_THAT(proof.Kept.at("S1"), ElementsAre(-20, 70));
    EXPECT_EQ(proof.Name, "P2");
    std::vector<std::string> told;
    for (const Error& number : bounded) told.push_back(number.Text);
    EXPECT_EQ(proof.Next, Stage::Cool);
    EXPECT_THAT(told, ElementsAre("next: 5 is outside its range 0 to 1, and is left out",
                                  "t: inf is outside its range 20 to 45, and is taken as 45",
                                  "gain: -1 is outside its range 1 to 10, and is taken as 1",
                                  "delay: nan is outside its range 0 to 600, and is left out",
                                  "heat: 0: -1e+308 is outside its range 0 to 100, and is taken as 0",
                                  "heat: 1: nan is outside its range 0 to 100, and is left out",
                                  "kept: S1: 0: -40 is outside its range -20 to 99, and is taken as -20"));

    // What is no number at all is still a damaged file.
    EXPECT_EQ(
        Verdict(codec::DecodeBounding(Must(codec::ParseToml("t = \"warm\"")), proof, codec::Format::Toml, bounded)),
        "t: expected a number, found a text");
}

TEST(Codec, HostileTextIsRefused) {
    // The 200000 open brackets and the equally long dotted key are there for parsers that go one
    // call deeper per level, which would run out of stack. The number 1e999 is well formed but
    // exceeds a double.
    for (const std::string& text : {std::string(200000, '['), std::string("{\"a\":1} x"), std::string("1e999")}) {
        EXPECT_FALSE(codec::ParseJson(text));
    }
    std::string dotted;
    for (int i = 0; i < 200000; ++i) dotted += "a.";
    for (const std::string& text : {dotted + "a = 1", "a = " + std::string(200000, '['), std::string("a = \xff")}) {
        EXPECT_FALSE(codec::ParseToml(text));
    }
    Limits limits;
    EXPECT_FALSE(codec::FromToml("low = nan", limits));
}

TEST(Json, ALenientReaderSpellsOutWhatNoJsonCanHoldAndNothingElse) {
    const auto read = [](std::string_view text) {
        const Result<codec::Value> value = codec::ParseJsonLeniently(text);
        // The value is wrapped in a list before writing, and one that is not finite is replaced by
        // null, since the strict writer would fail on it. The results therefore read as the finite
        // flag followed by the text, or as refused.
        return value ? fmt::format("{} {}", value->IsFinite(),
                                   *codec::ToJson(codec::Value::Array{value->IsFinite() ? *value : codec::Value()}))
                     : "refused";
    };
    EXPECT_EQ(read(R"({"a":[1,null,2.5],"NaN":"Infinity"})"), R"(true [{"a":[1,null,2.5],"NaN":"Infinity"}])");
    EXPECT_EQ(read("1e-999"), "true [0]");
    // The third text has an escaped quote before NaN inside a string, which a plain search for
    // quotes would take for the end of the string. The last two are overflowing numbers in
    // ordinary notation and count as infinite too.
    for (const std::string_view unwritable :
         {"NaN", "[null,Infinity]", R"({"a":"x\"NaN","b":[-Infinity]})", "1e999", "[-1E+400]"}) {
        EXPECT_EQ(read(unwritable), "false [null]") << unwritable;
    }
    for (const std::string_view broken : {"[NaN", "NaNa", "nan", "[1,,Infinity]", "{\"a\":-NaN}", "0x1p9999"}) {
        EXPECT_EQ(read(broken), "refused") << broken;
    }
    // Nulls stand between the special numbers to show that both kinds stay distinct and keep their
    // places: a real null must not come back as NaN, nor the other way round.
    const codec::Value mixed = Must(codec::ParseJsonLeniently("[null,NaN,null,-Infinity,1e999]"));
    const auto& items = *mixed.As<codec::Value::Array>();
    ASSERT_EQ(items.size(), 5U);
    EXPECT_TRUE(items[0].IsNull() && items[2].IsNull());
    EXPECT_TRUE(std::isnan(*items[1].Number()));
    EXPECT_EQ(*items[3].Number(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(*items[4].Number(), std::numeric_limits<double>::infinity());
}

TEST(Toml, KeepsOrderAndDigitsAndReadsBack) {
    const std::string text = Must(codec::ToToml(rye()));
    // The tables come after the plain keys although range is listed before trays, because in TOML
    // a key that follows a [range] header would belong to that table. Narrow is inline and can
    // stay among the keys. The empty offset is left out, as TOML has no null, and whole doubles
    // keep their .0 so that they read back as floats.
    EXPECT_EQ(text, R"(name_v2 = "Rye \"dark\"\n"
trays = 4
first = 1
narrow = {low = 4.0, high = 5.0}

[range]
  low = 23.45
  high = 0.1

[[steps]]
  low = 1.0
  high = 2.0

[saved]
  "slot 1" = [30.0, 75.5]
)");
    Recipe read;
    ASSERT_OK(codec::FromToml(text, read));
    EXPECT_TRUE(codec::Equal(read, rye()));
    EXPECT_THAT(Must(codec::ToToml(Recipe{})), Not(HasSubstr("narrow")));
}

TEST(Toml, AFailedSaveLeavesTheGoodFile) {
    const TempDir dir;
    const LogCapture log;
    dir.Write("limits.toml", "low = 1");
    // The infinity has to be refused before the good file is touched. The second save gets further
    // and fails at the sync of the temporary file, which must happen before that file takes the
    // place of the old one.
    EXPECT_FALSE(codec::SafeSaveToml(dir / "limits.toml", Limits{INFINITY, 0}));

    // /dev/null takes every write and refuses the sync.
    std::filesystem::create_symlink("/dev/null", dir / "limits.toml.$$$");
    EXPECT_FALSE(codec::SafeSaveToml(dir / "limits.toml", Limits{}));

    EXPECT_TRUE(log.Has("[utils] Failed to sync tmp file"));
    EXPECT_EQ(dir.Read("limits.toml"), "low = 1");
    EXPECT_FALSE(utils::Exists(dir / "limits.toml.$$$"));
}

}  // namespace
}  // namespace morva::testing
