#pragma once

#include <array>
#include <optional>
#include <string>

#include "codec/field.h"
#include "persist/store.h"

namespace morva::sm::aircycle {

/// What keeps the room from warming at its own pace.
struct Activity {
    bool Cooling = false;
    bool Heating = false;
    bool Steaming = false;
    bool DoorOpen = false;
};

/// The set point that is expected some time ahead.
struct Projection {
    double TSet = 0;
    /// 0 when there is no projection.
    double Seconds = 0;
    /// The room is to follow the way there, not only to arrive.
    bool OnCurve = false;
};

/// How fast the room has warmed by itself around one temperature.
struct NatHeatBin {
    double T = 0;
    /// °C/s
    double Rate = 0;
    int N = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&NatHeatBin::T, "t"), Field(&NatHeatBin::Rate, "rate"), Field(&NatHeatBin::N, "n")};
    }
};

/// Learns how a cold room warms up by itself, and blocks the heaters when that is enough to reach the set point.
/// Owned by the dispatcher.
class PredictiveHeatBlocking {
public:
    struct Decision {
        bool Blocked = false;
        /// Blocked below the set point on no more than the overall rate, which CheckHoldOff must then keep honest.
        bool HoldOff = false;
    };

    explicit PredictiveHeatBlocking(persist::Store& store) : store(store) {}

    /// From now on the model is kept under this proofing program. What it has not yet learned it takes from there.
    void BindSlot(const std::string& slot);

    /// Once per tick, by whoever owns the model.
    void Observe(double dt, double temp, const Activity& activity);

    /// Lowers the rate when a room whose heat is held off does not warm as promised.
    void CheckHoldOff(double dt, double temp, bool holdingOff, const Activity& activity);

    Decision ShouldBlock(double temp, double tset, const Projection& ahead, int gain, bool allowCooling) const;

private:
    /// The room approaches an equilibrium: rate = K × (Equilibrium − T).
    struct Model {
        double K = 0;
        double Equilibrium = 0;
    };
    struct Window {
        double StartTemp = 0;
        double Seconds = 0;
    };

    static constexpr double settleSeconds = 1800;

    std::optional<Model> fit() const;
    NatHeatBin* binFor(double temp);
    void learn(double meanTemp, double sampleRate);
    void storeRate() const;
    void storeModel();
    void loadModel();

    persist::Store& store;
    /// Empty while no slot is bound.
    std::string keyPrefix;
    /// °C/s; stands in until the bins make a model.
    double rate = 0;
    std::array<NatHeatBin, 33> bins{};
    int unsaved = 0;
    double settleTime = settleSeconds;
    std::optional<Window> window;
    Window holdOff;
};

}  // namespace morva::sm::aircycle
