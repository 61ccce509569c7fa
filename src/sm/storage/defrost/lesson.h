#pragma once

#include <vector>

#include "sm/storage/defrost/experience.h"
#include "sm/storage/defrost/plan.h"
#include "sm/storage/learning/factors.h"

namespace morva::sm::storage::defrost {

/// The learning side of one heated defrost: the heating factors that it runs with, and what it teaches in turn.
class Lesson {
public:
    Lesson(Climate& climate, const Plan& plan, Experience& experience, double lowHeatMaxMinutes);

    /// Works out this defrost's factors from the past ones, and shows them.
    void Prepare();
    /// Adds the defrost to the histories, calibrates the ice estimate by it, and stores the factors for the next.
    void Record();

    /// One field of every evaporator's cycle.
    std::vector<double> Each(double learning::DefrostHistoryEntry::* field) const;

    /// One per evaporator. Prepare fills in the conditions and the factor; the run adds what it observes.
    learning::Cycles Cycles;
    bool DoorOpened = false;

private:
    learning::Conditions conditions(std::vector<double> factors) const;
    void saveCompletionData();
    void logUpdateSummary(const std::vector<double>& newFactors) const;

    Climate& climate;
    const Plan& plan;
    Experience& experience;
    const double lowHeatMaxMinutes;
    const std::int64_t startTime;
    /// The ice that is melted now has grown since the previous defrost, whose time this one will overwrite.
    const ice::IcingPeriod icing;
    std::vector<learning::DefrostHistory> histories;
};

}  // namespace morva::sm::storage::defrost
