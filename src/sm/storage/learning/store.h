#pragma once

#include <span>
#include <vector>

#include "sm/shared/context.h"
#include "sm/storage/learning/history.h"

namespace morva::sm::storage::learning {

/// What the heated defrosts have taught about the cabinet's evaporators, whichever program ran them. Evaporators are
/// counted from 0. Owned by the dispatcher.
class Store {
public:
    explicit Store(const Context& context) : context(context) {}

    /// Shows the stored factors to the browsers.
    std::vector<double> LoadAdaptiveFactors();
    /// One per fitted evaporator.
    std::vector<double> CurrentFactors();
    void SaveAdaptiveFactors(const std::vector<double>& factors);

    DefrostHistory LoadHistory(int evaporator) const;
    void SaveHistory(int evaporator, const DefrostHistory& history);

    /// From the end of the last recorded defrost; a day when that is unknown or more than a week ago.
    double HoursSinceLastDefrost() const;
    void SaveEndTime(std::int64_t unixTime);

    /// Counts the defrosts in a row whose evaporators finished far apart, and warns in the log.
    void CheckConvergenceHealth(std::span<const double> completionSeconds);

    void Clear(int evaporatorCount);

private:
    const Context& context;
};

/// Safe from any thread.
DefrostHistory LoadHistory(const persist::Store& persist, int evaporator);

/// The seconds between the first and the last evaporator to finish.
double Spread(std::span<const double> completionSeconds);

/// A wider spread is poor convergence.
inline constexpr double GoodSpreadSeconds = 600;

}  // namespace morva::sm::storage::learning
