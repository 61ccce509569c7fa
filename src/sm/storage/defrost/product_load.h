#pragma once

#include <optional>
#include <string>

#include "sm/storage/defrost/plan.h"
#include "sm/storage/defrost/recent_cooling.h"

namespace morva::sm::storage::defrost {

/// Heavy cooling in the last hours of `cooling` means that warm goods have just been loaded. Returns what shows it, or
/// nothing. `quiet` keeps it from logging.
std::optional<std::string> DetectProductLoading(const Climate& climate, const CoolingRecords& cooling,
                                                bool quiet = false);

/// Postpones a defrost, an hour at a time, until freshly loaded goods have been cooled down.
class ProductLoadDelay {
public:
    ProductLoadDelay(Climate& climate, Plan& plan) : climate(climate), plan(plan) {}

    void Load();
    /// Whether the defrost that is due has to wait. The ice is `estimated` for an adaptive defrost only.
    bool Check(const std::optional<ice::IceBuildupEstimate>& estimated, const CoolingRecords& cooling);
    void DefrostStarted();
    void Reset();

private:
    /// A defrost that something else holds back is checked on every tick; this is what it has reported already.
    struct Reported {
        bool Detection = false;
        bool Refusal = false;
        bool Proceeding = false;
    };

    bool canDelay(const std::optional<ice::IceBuildupEstimate>& estimated);
    void delay(const std::string& reason);
    std::string untilText() const;

    Climate& climate;
    Plan& plan;
    int count = 0;
    std::optional<platform::Timestamp> until;
    /// For the service engineer; no decision rests on it.
    std::optional<platform::Timestamp> originallyDue;
    Reported reported;
};

}  // namespace morva::sm::storage::defrost
