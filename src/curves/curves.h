#pragma once

#include <memory>
#include <vector>

#include "codec/field.h"
#include "dtos/auto_program.h"
#include "platform/time.h"
#include "utils/result.h"

namespace morva::curves {

/// What shapes a thaw. Each type of curve uses only some of it.
struct Thaw {
    dtos::ThawingCurve Curve{};
    double StartTemp = 0;
    double EndTemp = 0;
    /// The linear curve's rate in °C per hour; for the classic one, the larger the slower.
    double Factor = 0;
    /// The length of the time curve.
    int Seconds = 0;
};

/// The room temperature to aim for in the course of a thaw. Immutable.
class Calculator {
public:
    virtual ~Calculator() = default;

    /// Negative for a linear curve whose rate points away from its end.
    virtual platform::Duration Duration() const = 0;
    /// `progress` runs from 0 to 1.
    virtual double Setpoint(double progress) const = 0;
};

/// Fails for a curve number that is not known.
Result<std::unique_ptr<Calculator>> NewCalculator(const Thaw& thaw);

/// Time and temperature, each scaled so that the thaw goes from 0 to 1.
struct CurvePoint {
    double X = 0;
    double Y = 0;

    static constexpr auto Fields() { return std::tuple{Field(&CurvePoint::X, "x"), Field(&CurvePoint::Y, "y")}; }
};

struct CurvePoints {
    std::vector<CurvePoint> Points;
    std::int64_t TotalSeconds = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&CurvePoints::Points, "points"), Field(&CurvePoints::TotalSeconds, "totalSeconds")};
    }
};

/// The program editor's preview. With 0 steps the classic curve is given by its corners, any other by 100 steps.
Result<CurvePoints> GetCurvePoints(const Thaw& thaw, int steps);

}  // namespace morva::curves
