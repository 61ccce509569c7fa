/*
 * Checks the thawing curves by their numbers: how long each takes, the setpoint at a fraction of
 * that time from 0 to 1, and the points of the preview sent to clients. Calculators and previews
 * are built from the same Thaw, which gives the type, the start and end temperatures, a rate and,
 * for the time-based type, a duration in seconds.
 */
#include "curves/curves.h"

#include "codec/json.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using curves::Thaw;
using Curve = dtos::ThawingCurve;

// Linear time is the span over the hourly rate: from -18 to 30 at 4 is 12 hours, or 43200 seconds.
// Falling temperatures give a negative time, and a rate of 0 gives none. The time-based type
// ignores its rate of 99.
TEST(Curves, EachTypeTakesItsTimeAndPassesThroughItsPoints) {
    const struct {
        Thaw Given;
        double Seconds, Start, Middle, End;
    } cases[] = {
        {{Curve::Classic, -18, 4, 10}, 13331, -18, -5.28, 4},
        {{Curve::Classic, 2, 32, 6}, 17751, 2, 13.6, 32},
        {{Curve::Linear, -18, 30, 4}, 43200, -18, 6, 30},
        {{Curve::Linear, 30, 4, 6.5}, -14400, 30, 17, 4},
        {{Curve::Linear, 0, 30, 0}, 0, 0, 15, 30},
        {{Curve::TimeBased, 0, 30, 99, 7200}, 7200, 0, 15, 30},
        {{Curve{3}, 0, 40}, 3600, 4, 14.8, 32},
        {{Curve{12}, -4, 30}, 36000, -4, 5.78, 30},
        {{Curve{13}, 5, 30}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The distance from the first case is its index, which labels a failure.
        SCOPED_TRACE(&c - cases);
        const auto curve = utils::Must(curves::NewCalculator(c.Given));
        EXPECT_EQ(platform::ToSeconds(curve->Duration()), c.Seconds);
        EXPECT_NEAR(curve->Setpoint(0), c.Start, 0.01);
        EXPECT_NEAR(curve->Setpoint(0.5), c.Middle, 0.01);
        EXPECT_NEAR(curve->Setpoint(1), c.End, 0.01);
    }
}

TEST(Curves, TheClassicPreviewIsItsCornersAndAnyOtherIsEvenSteps) {
    const auto corners = utils::Must(curves::GetCurvePoints({Curve::Classic, -18, 4, 10}, 0));
    ASSERT_EQ(corners.Points.size(), 4);
    EXPECT_NEAR(corners.Points[1].X, 9430.0 / 13331, 1e-3);
    // Y is the share of the whole rise: 0 °C lies 18 of 22 degrees above -18. With an end of -5
    // the same corner is 18 of 13, so Y can exceed 1.
    EXPECT_DOUBLE_EQ(corners.Points[1].Y, 18.0 / 22);

    // Thawing to below freezing rises to 0 °C all the same; the targets on the way back down take no time.
    const auto passed = utils::Must(curves::GetCurvePoints({Curve::Classic, -18, -5, 10}, 0));
    ASSERT_EQ(passed.Points.size(), 4);
    EXPECT_EQ(passed.TotalSeconds, 9430);
    EXPECT_NEAR(passed.Points[1].X, 1, 1e-3);
    EXPECT_DOUBLE_EQ(passed.Points[1].Y, 18.0 / 13);
    EXPECT_EQ(passed.Points[2].X, 0);
    EXPECT_NEAR(passed.Points[2].Y, (-3.35 + 18) / 13, 1e-9);
    EXPECT_EQ(passed.Points[3].X, 0);
    EXPECT_DOUBLE_EQ(passed.Points[3].Y, 1);

    EXPECT_EQ(codec::ToJson(utils::Must(curves::GetCurvePoints({Curve::Linear, 0, 30, 10}, 2))),
              R"({"points":[{"x":0,"y":0},{"x":0.5,"y":0.5},{"x":1,"y":1}],"totalSeconds":10800})");
    // Asking for 0 steps means 100 of them, and so 101 points.
    EXPECT_EQ(curves::GetCurvePoints({Curve{7}, 0, 30}, 0)->Points.size(), 101);
}

TEST(Curves, AnyPreviewThatAClientAsksForCanBeEncodedOrIsRefused) {
    for (int number = 0; number <= 13; ++number) {
        // Spans that are hard to divide by: none at all, one too large for a double, and a tiny
        // one. JSON has no way to write an infinity or NaN, so every point has to be finite.
        for (const auto& [from, to] : {std::pair{4.0, 4.0}, {-5, -5}, {-1e308, 1e308}, {4, 4.0001}}) {
            for (const int steps : {0, 7}) {
                EXPECT_OK(codec::ToJson(utils::Must(curves::GetCurvePoints({Curve(number), from, to, 6, 60}, steps))));
            }
        }
    }
    const auto flat = utils::Must(curves::GetCurvePoints({Curve::Linear, 4, 4, 6}, 4));
    EXPECT_EQ(flat.Points[1].Y, flat.Points[1].X);
    EXPECT_EQ(Verdict(curves::GetCurvePoints({Curve{14}}, 0)), "unknown thawing curve 14");
    // A huge number of steps is refused instead of being built.
    EXPECT_FALSE(curves::GetCurvePoints({Curve::Linear, 0, 30, 6}, 2'000'000'000));
}

}  // namespace
}  // namespace morva::testing
