#pragma once

#include <random>
#include <vector>

#include "switchboard/value.h"

namespace morva::switchboard {

/// Heaters that go off at once but come on one at a time, in random order, to spare the fuses their joint inrush.
/// Owned by the dispatcher.
class StaggeredOutputs {
public:
    /// `random` is the control engine's seeded generator. The group switches its outputs with `writer`.
    StaggeredOutputs(const OutputWriter& writer, const std::vector<Output*>& outputs, double minDelaySeconds,
                     std::mt19937_64& random);

    /// What the output should have; 0 or less is off. An output that is not in the group is ignored.
    void Set(const Value& output, double desired);
    void SetBool(const Value& output, bool on) { Set(output, on ? 1 : 0); }

    std::size_t Len() const { return members.size(); }

    /// Switches everything off and forgets what was desired.
    void Reset();

    /// Once per control tick, with the seconds since the last.
    void Update(double dt);

private:
    struct Member {
        switchboard::Output* Output;
        double Desired = 0;
        /// Switched on by this group, and still on.
        bool On = false;
    };

    Member* pickWaiting();

    const OutputWriter* writer;
    std::vector<Member> members;
    double minDelay;
    double pending = 0;
    std::mt19937_64* random;
};

}  // namespace morva::switchboard
