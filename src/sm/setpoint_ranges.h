#pragma once

#include <algorithm>

#include "dtos/general.h"

namespace morva::sm {

/// The lowest and the highest set point that may be run, both allowed.
struct Range {
    double Low = 0;
    double High = 0;

    bool Holds(double value) const { return value >= Low && value <= High; }
    /// The allowed value closest to `value`; the lowest of a range that a configuration has turned upside down.
    double Nearest(double value) const { return std::max(Low, std::min(value, High)); }
};

/// The temperatures that a program of type `T` may run at, by its type code as the configuration has it. Without a
/// program, or for a type code that no range is known for, the widest that any program of that kind allows.
template <class T>
Range TemperatureRange(const dtos::GeneralConfig& general, const T* program);

/// The humidities that programs of type `T` may run at: what the configuration allows, as far as the cabinet can hold
/// it. The controllers hold a set point from anywhere to the same.
template <class T>
Range HumidityRange(const dtos::GeneralConfig& general);

}  // namespace morva::sm
