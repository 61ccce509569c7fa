#include "sm/storage/variants/variant.h"

#include <algorithm>
#include <array>

#include "sm/storage/variants/dual_air.h"
#include "sm/storage/variants/shock_freeze.h"
#include "utils/log.h"

namespace morva::sm::storage {
namespace {

/// A deep freezer, whose blast fan runs whenever the evaporator fan does.
class DCVariant final : public Variant {
public:
    using Variant::Variant;

    void VisitFan(double dt, Visitor& visitor, Step step) override {
        Variant::VisitFan(dt, visitor, step);
        if (visitor.FanFixed) visitor.BlastFan = climate.Program->BlastFan;
    }
};

/// A retarder that humidifies with steam between its cooling runs.
class QXUVVariant final : public Variant {
public:
    using Variant::Variant;

    bool GateDefrostSteam() const override { return climate.HumidityProgram && aboveFreezing(); }

    bool ShouldStartHumidify() const override {
        return climate.Program->EnableHumidification && humidity() <= climate.HSet + band().Start && aboveFreezing();
    }

    bool ShouldStopHumidify() const override {
        const bool freezing = climate.RoomTemp() < 0;
        const bool tooWarm = climate.WantsCooling(climate.TSet);
        const bool humidEnough = humidity() >= climate.HSet + std::max(band().Start, band().Stop);
        if (freezing) {
            Logf("[storage] Stop humidify due to low temperature");
        } else if (tooWarm) {
            Logf("[storage] Stop humidify");
        } else if (humidEnough) {
            Logf("[storage] Stop humidify due to stop SP reached");
        }
        return freezing || tooWarm || humidEnough;
    }

private:
    // Steam in a freezing room only makes ice.
    bool aboveFreezing() const { return climate.RoomTemp() > 0 && climate.TSet > 0; }
    double humidity() const { return climate.Data.HReal.Get(); }
    dtos::StartStop band() const { return climate.Program->HysteresisHumidification; }
};

template <class T>
std::unique_ptr<Variant> make(Climate& climate) {
    return std::make_unique<T>(climate);
}

struct CabinetType {
    std::string_view Code;
    std::string_view Name;
    std::unique_ptr<Variant> (*Make)(Climate&);
    storage::Traits Traits;
};

constexpr CabinetType plainType{"", "baseVariant", make<Variant>, {}};

constexpr std::array<CabinetType, 5> specialTypes{{
    {"K", "kVariant", make<Variant>, {.FreezerLogic = true}},
    {"DC", "dcVariant", make<DCVariant>, {.DC = true}},
    {"SF", "sfVariant", make<SFVariant>, {.DC = true, .NoAutoDefrost = true}},
    {"QXUV",
     "qxuvVariant",
     make<QXUVVariant>,
     {.Humidity = true, .FreezerLogic = true, .UVLight = true, .FloorHeat = true}},
    {"QXDA",
     "qxdaVariant",
     make<QXDAVariant>,
     {.Humidity = true, .FreezerLogic = true, .UVLight = true, .FloorHeat = true, .NoBestFitFanSpeed = true}},
}};

}  // namespace

bool Variant::ShouldStopHumidify() const {
    Logf("[storage] Stop humidify - type does not support humidity");
    return true;
}

void Variant::VisitFan(double dt, Visitor& visitor, Step step) {
    climate.Fan.Visit(dt, visitor, true);
    if (step == Step::Humidify && climate.HumidityFan && !climate.Air.IsSteamBlocked() &&
        climate.Devices.Cooler.IsPastMinRunTime()) {
        climate.HumidityFan->Visit(dt, visitor);
    }
}

std::unique_ptr<Variant> NewVariant(Climate& climate) {
    const std::string& code = climate.Program->Type;
    const auto special = std::ranges::find(specialTypes, code, &CabinetType::Code);
    const CabinetType& type = special == specialTypes.end() ? plainType : *special;
    Logf("[storage] Using storage.{} for type {}", type.Name, utils::Quote(code));
    climate.Traits = type.Traits;
    return type.Make(climate);
}

}  // namespace morva::sm::storage
