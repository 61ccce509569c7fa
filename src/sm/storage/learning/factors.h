#pragma once

// The heating factor of each evaporator, from its past defrosts. The aim is that all evaporators finish melting at the
// same time, and that each peaks at about 15 °C: warm enough to shed its ice, not so warm as to heat the room.

#include <span>
#include <string>
#include <vector>

#include "sm/storage/learning/history.h"

namespace morva::sm::storage::learning {

/// What a calculation of the factors starts from.
struct Conditions {
    /// One per evaporator, like the next.
    std::vector<double> EvapTemps;
    std::vector<double> Factors;
    double LowHeatMaxMinutes = 0;
    double RoomTemp = 0;
    double HoursSinceLastDefrost = 0;
    std::int64_t NowUnix = 0;
    int Month = 0;
};

/// One factor per history, each from 0.5 to 2.
std::vector<double> CalculateFactors(std::span<const DefrostHistory> histories, const Conditions& now);

/// The seconds of low heat in which all evaporators should be done.
double CalculateTargetCompletionTime(std::span<const DefrostHistory> histories, std::int64_t nowUnix,
                                     double lowHeatMaxMinutes);

/// More heat for the evaporators that are slower than the others as a rule, and less for the faster ones.
std::vector<double> CalculateLoadBiasFactors(std::span<const DefrostHistory> histories, std::int64_t nowUnix);

/// The next factor of one evaporator, counted from 0. `present` is the coming defrost, as far as it is known.
double CalculateSmartFactor(int evaporator, const DefrostHistory& history, const DefrostHistoryEntry& present,
                            double targetSeconds, double bias);

/// "Evap1=1.000, Evap2=0.950"
std::string PerEvaporator(std::span<const double> values, int decimals, std::string_view unit = {});

}  // namespace morva::sm::storage::learning
