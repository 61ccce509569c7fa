#include "sm/storage/compressor.h"

namespace morva::sm::storage {

void Compressor::Start(Visitor& visitor) {
    visitor.RequestCooling = true;
    onDeadline.reset();
    const int maxDelay = context.Alarms.GetSettings()->CoolingMaxDelayCompressor;
    if (maxDelay > 0 && context.Data.Cooling.CompressorOn.IsMapped()) {
        onDeadline = context.Clock.Now() + platform::FromSeconds(maxDelay);
    }
}

bool Compressor::CoolTo(double stopTemp, double dt, Visitor& visitor) {
    if (context.Data.T.Get() <= stopTemp) return true;
    visitor.RequestCooling = true;
    if (onDeadline) superviseStart(dt, visitor);
    return false;
}

void Compressor::Observe(const Visitor& visitor) {
    if (!visitor.RequestCooling) onDeadline.reset();
    const bool on = context.Data.Cooling.CompressorOn.GetBool();
    if (wasOn && !on) lastStop = context.Clock.Now();
    wasOn = on;
}

void Compressor::superviseStart(double dt, const Visitor& visitor) {
    if (context.Data.Cooling.CompressorOn.GetBool()) {
        onDeadline.reset();
        context.Alarms.Clear(alarm::Code::CompressorDoesNotStart);
        return;
    }
    // The time does not count while the cabinet itself holds the compressor back.
    if (cooler.IsDelayed() || !context.Data.DoorClosed.GetBool() || visitor.Meta.WorkmodeActive) {
        *onDeadline += platform::FromSeconds(dt);
    }
    if (context.Clock.Now() > *onDeadline) {
        onDeadline.reset();
        context.Alarms.Set(alarm::Code::CompressorDoesNotStart);
    }
}

}  // namespace morva::sm::storage
