#include "sm/storage/climate.h"

#include <array>

#include "utils/fault.h"

namespace morva::sm::storage {

std::string_view String(Step step) {
    constexpr std::array names{"Monitor",    "StartCooling",  "Cooling",    "Defrost",       "Humidify",
                               "Dehumidify", "PreBlastCycle", "BlastCycle", "PostBlastCycle"};
    return names.at(static_cast<std::size_t>(step));
}

Climate::Climate(const sm::Context& context, sm::Devices& devices, const StorageOptions& options)
    : Context(context),
      Data(context.Data),
      Devices(devices),
      Saved(context.Persist, options.Slot),
      Program(options.Program),
      Compressor(context, devices.Cooler),
      Fan(context, devices.Cooler, Saved),
      Air(context, devices, {}) {
    utils::Assert(Program != nullptr, "storage controller {} has no program", utils::Quote(options.Slot));
}

std::optional<double> Climate::LowestEvapTemp() const {
    std::optional<double> lowest;
    for (const switchboard::Evaporator& evaporator : Data.FittedEvaporators()) {
        if (!lowest || evaporator.Temp.Get() < *lowest) lowest = evaporator.Temp.Get();
    }
    return lowest;
}

}  // namespace morva::sm::storage
