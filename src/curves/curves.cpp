#include "curves/curves.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "utils/numeric.h"

namespace morva::curves {
namespace {

constexpr int firstTableCurve = 3;
constexpr int customCurve = 13;
constexpr int defaultSteps = 100;
constexpr int maxSteps = 10'000;

/// A temperature and when it is to be reached.
struct Corner {
    double At = 0;
    double Temp = 0;
};

double interpolate(const Corner& from, const Corner& to, double at) {
    return to.At == from.At ? to.Temp : from.Temp + (to.Temp - from.Temp) * (at - from.At) / (to.At - from.At);
}

/// Briskly up to the freezing point, slowly while the core of the dough follows, and quickly for the last third.
class ClassicCalculator final : public Calculator {
public:
    explicit ClassicCalculator(const Thaw& thaw) : start{0, thaw.StartTemp}, endTemp(thaw.EndTemp) {
        struct Target {
            double Temp;
            double DegreesPerHour;
        };
        const double slowness = std::max(0.1869 * thaw.Factor - 0.1227, 0.001);
        const double lastThird = 0.33 * (endTemp - std::max(0.0, start.Temp));

        Corner reached = start;
        for (const auto [temp, rate] :
             {Target{0, 12 / slowness}, {endTemp - lastThird, 4.7 / slowness}, {endTemp, 15}}) {
            if (temp > reached.Temp) {
                reached = {reached.At + (temp - reached.Temp) / rate * 3600, temp};
                corners.push_back(reached);
            } else if (temp > start.Temp) {
                // Passed on the way to an earlier one; it takes no time of its own. Only the last targets can be.
                corners.push_back({0, temp});
            }
        }
        seconds = std::trunc(reached.At);
    }

    platform::Duration Duration() const override { return platform::FromSeconds(seconds); }

    double Setpoint(double progress) const override {
        const double elapsed = std::clamp(progress, 0.0, 1.0) * seconds;
        Corner previous = start;
        for (const Corner& corner : corners) {
            if (elapsed <= corner.At) return interpolate(previous, corner, elapsed);
            previous = corner;
        }
        return endTemp;
    }

    /// In seconds from the start; those above the start temperature, in the order of the targets.
    const std::vector<Corner>& Corners() const { return corners; }

private:
    const Corner start;
    const double endTemp;
    std::vector<Corner> corners;
    double seconds = 0;
};

class StraightCalculator final : public Calculator {
public:
    StraightCalculator(double from, double to, double seconds)
        : from(from), to(to), duration(platform::FromSeconds(seconds)) {}

    platform::Duration Duration() const override { return duration; }
    double Setpoint(double progress) const override { return from + progress * (to - from); }

private:
    const double from;
    const double to;
    const platform::Duration duration;
};

/// Minutes and °C. A row that is shorter than the longest ends in zeros.
using TableRow = std::array<Corner, 11>;

// clang-format off
constexpr std::array<TableRow, customCurve - firstTableCurve> tableCurves{{
    {{{0, 4}, {50, 22}, {60, 32}}},
    {{{0, 0}, {50, 10}, {90, 22}, {120, 32}}},
    {{{0, -2}, {15, 1}, {50, 6}, {110, 16}, {150, 22}, {180, 32}}},
    {{{0, -2}, {30, 4}, {70, 9}, {130, 16}, {170, 19}, {200, 22}, {240, 32}}},
    {{{0, -4}, {60, 4}, {130, 11}, {190, 16}, {230, 19}, {260, 22}, {300, 32}}},
    {{{0, -8}, {40, 0}, {110, 6}, {190, 11}, {250, 16}, {290, 19}, {320, 22}, {360, 32}}},
    {{{0, -8}, {40, 0}, {80, 5}, {150, 8}, {240, 11}, {310, 16}, {350, 19}, {380, 22}, {420, 32}}},
    {{{0, -8}, {40, 0}, {120, 5}, {210, 8}, {300, 11}, {370, 16}, {410, 19}, {440, 22}, {480, 32}}},
    {{{0, -8}, {50, 0}, {120, 3}, {210, 5}, {300, 8}, {360, 11}, {430, 16}, {470, 19}, {500, 22}, {540, 32}}},
    {{{0, -8}, {60, -2}, {130, 2}, {220, 4}, {310, 6}, {360, 8}, {420, 11}, {490, 16}, {530, 19}, {560, 22}, {600, 32}}},
}};
// clang-format on

/// The fixed curves of one to ten hours, held between the start and the end temperature.
class TableCalculator final : public Calculator {
public:
    TableCalculator(const Thaw& thaw, std::size_t index)
        : row(tableCurves[index]), hours(static_cast<int>(index) + 1), low(thaw.StartTemp), high(thaw.EndTemp) {}

    platform::Duration Duration() const override { return hours; }

    double Setpoint(double progress) const override {
        const double minutes = utils::Clamp(progress, 0, 1) * platform::ToSeconds(hours) / 60;
        std::size_t next = 1;
        while (row[next].At < std::trunc(minutes)) ++next;
        return utils::Clamp(interpolate(row[next - 1], row[next], minutes), low, high);
    }

private:
    const TableRow& row;
    const std::chrono::hours hours;
    const double low;
    const double high;
};

}  // namespace

Result<std::unique_ptr<Calculator>> NewCalculator(const Thaw& thaw) {
    const double from = thaw.StartTemp;
    const double to = thaw.EndTemp;
    switch (thaw.Curve) {
        case dtos::ThawingCurve::Classic:
            return std::make_unique<ClassicCalculator>(thaw);
        case dtos::ThawingCurve::Linear:
            return std::make_unique<StraightCalculator>(from, to,
                                                        thaw.Factor == 0 ? 0 : (to - from) / thaw.Factor * 3600);
        case dtos::ThawingCurve::TimeBased:
            return std::make_unique<StraightCalculator>(from, to, thaw.Seconds);
    }
    const int number = static_cast<int>(thaw.Curve);
    if (number < customCurve) return std::make_unique<TableCalculator>(thaw, number - firstTableCurve);
    // The custom curve has a number but no shape: it takes no time.
    if (number == customCurve) return std::make_unique<StraightCalculator>(0, 0, 0);
    return Fail("unknown thawing curve {}", number);
}

Result<CurvePoints> GetCurvePoints(const Thaw& thaw, int steps) {
    if (steps > maxSteps) return Fail("a curve has at most {} steps", maxSteps);
    const auto curve = TRY(NewCalculator(thaw));
    const double seconds = platform::ToSeconds(curve->Duration());

    CurvePoints preview{.Points = {{0, 0}}, .TotalSeconds = utils::ToInt<std::int64_t>(seconds)};
    const auto add = [&](double x, double temp) {
        // Equal temperatures give no scale; the preview is then the diagonal.
        const double y = (temp - thaw.StartTemp) / (thaw.EndTemp - thaw.StartTemp);
        preview.Points.push_back({x, std::isfinite(y) ? y : x});
    };

    if (const auto* classic = dynamic_cast<const ClassicCalculator*>(curve.get()); classic && steps == 0) {
        for (const Corner& corner : classic->Corners()) {
            const double x = corner.At == 0 ? 0 : corner.At / seconds;
            add(std::isfinite(x) ? x : 1, corner.Temp);
        }
        return preview;
    }
    const int count = steps > 0 ? steps : defaultSteps;
    for (int i = 1; i < count; ++i) {
        const double x = static_cast<double>(i) / count;
        add(x, curve->Setpoint(x));
    }
    preview.Points.push_back({1, 1});
    return preview;
}

}  // namespace morva::curves
