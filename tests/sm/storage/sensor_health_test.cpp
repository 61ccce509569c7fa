/*
 * Checks that a tracker fed with one reading a second reports a heated sensor that stands still,
 * leaps or falls, and stays quiet when the heater is off or too little time has passed.
 */
#include "sm/storage/defrost/sensor_health.h"

#include "support/testing.h"

namespace morva::sm::storage::defrost {
namespace {

TEST(SensorHealth, ASensorThatDoesNotAnswerItsHeaterIsReportedOnce) {
    const struct {
        double Start;
        double PerSecond;
        bool Heating;
        int Seconds;
        std::string_view Fault;
    } cases[] = {
        {-20, 0, true, 900, "appears stuck"},
        {-20, 0, true, 389, ""},
        {-20, 0, false, 900, ""},
        {0, 0, true, 900, ""},
        {-20, 0.003, true, 900, ""},
        {-20, 0.6, true, 900, "heating rate excessive"},
        {-20, 0.6, true, 299, ""},
        {10, -0.06, true, 900, "cooling while heating"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(fmt::format("{} °C, {} °C/s for {} s", test.Start, test.PerSecond, test.Seconds));
        const testing::LogCapture log;
        SensorHealthTracker tracker(1, test.Start);
        for (int t = 1; t <= test.Seconds; ++t) tracker.Check(test.Start + test.PerSecond * t, test.Heating, t);

        // A fault may persist for the rest of the 900 s but is logged once. A rise of 0.003 °C/s,
        // 2.7 °C in all, is enough not to appear stuck.
        EXPECT_EQ(log.Count("SENSOR FAULT"), test.Fault.empty() ? 0 : 1);
        EXPECT_TRUE(test.Fault.empty() || log.Has(test.Fault));
    }
}

}  // namespace
}  // namespace morva::sm::storage::defrost
