#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sm/setpoint_ranges.h"
#include "sm/shared/context.h"
#include "ws/sessions.h"

namespace morva::sm {

/// What storage and proofing by hand have in common: which program runs, and at what set points. `T` is the mode's
/// program record. Owned by the dispatcher.
template <class T>
class ManualMode {
public:
    struct Choice {
        std::string Slot;
        std::shared_ptr<const T> Program;
        double TSet = 0;
        double HSet = 0;
    };

    ManualMode(const Context& context, ws::Sessions& sessions) : context(context), sessions(sessions) {}

    /// Takes the program and set points of the request, or else those that were last used, and announces them.
    /// Empty when there is no such program.
    std::optional<Choice> Choose(const std::optional<ModeSwitch>& request);

    /// The configured program if it may be chosen by hand, else the first that may, else empty.
    std::string EnsureManualSlot() const;

    /// Reads the program files, so it is for when one has changed. A folder that cannot be read changes nothing.
    void CountPrograms();
    bool HasPrograms() const { return hasPrograms; }

    const std::string& RunningSlot() const { return runningSlot; }
    /// Whether the controller last chosen runs a program of defaults in place of one that could not be loaded.
    bool RunsStandIn() const { return standingIn; }
    /// Makes the configured program the running one. True when that is another.
    bool FollowConfiguration();

    /// A program has been saved. If it is the running one and fixes its set points, they are taken; then true.
    bool TakeFixedSetpoints(std::string_view slot, const Program& saved) const;

    /// As the operator has them now.
    ModeSwitch Current() const;

private:
    /// Temperature and humidity.
    using Pair = std::array<double, 2>;

    /// Those that the configuration remembers for the program, if the program's type allows them.
    std::optional<Pair> rememberedSetpoints(const dtos::ModeSelection& selection, std::string_view slot,
                                            const Range& range) const;
    /// The program asked for, else the configured one if it may be chosen by hand, else another.
    std::string chooseSlot(const std::optional<ModeSwitch>& request) const;
    /// None when the folder cannot be read.
    std::optional<std::vector<std::string>> manualSlots() const;
    void updateSetpoints(double t, double h) const;

    const Context& context;
    ws::Sessions& sessions;
    std::string runningSlot;
    bool standingIn = false;
    bool hasPrograms = true;  // until a listing says otherwise: a folder that cannot be read has lost no program
};

}  // namespace morva::sm
