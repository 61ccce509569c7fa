/*
 * Set only records what is wanted; Update acts on it, switching off every member that should be
 * off before it lets at most one waiting member on. `On` separates those already switched on from
 * those still queuing.
 */
#include "switchboard/staggered_outputs.h"

#include <algorithm>

namespace morva::switchboard {

StaggeredOutputs::StaggeredOutputs(const OutputWriter& writer, const std::vector<Output*>& outputs,
                                   double minDelaySeconds, std::mt19937_64& random)
    : writer(&writer), minDelay(minDelaySeconds), random(&random) {
    for (Output* output : outputs) members.push_back({output});
}

void StaggeredOutputs::Set(const Value& output, double desired) {
    const auto member = std::ranges::find(members, &output, &Member::Output);
    if (member != members.end()) member->Desired = desired;
}

void StaggeredOutputs::Reset() {
    for (Member& member : members) {
        writer->Set(*member.Output, 0);
        member = {member.Output};
    }
    // The first switch-on after a reset need not wait.
    pending = 0;
}

void StaggeredOutputs::Update(double dt) {
    for (Member& member : members) {
        if (member.On && member.Desired <= 0) writer->Set(*member.Output, 0);
        // Also when a safety layer has switched it off: it then queues up again.
        if (member.Output->Get() <= 0) member.On = false;
    }

    // With a delay of 5 s and ticks of 1 s, the next member comes on at the fifth tick.
    pending -= dt;
    if (pending > 0) return;
    pending = 0;

    if (Member* next = pickWaiting()) {
        writer->Set(*next->Output, next->Desired);
        next->On = true;
        pending = minDelay;
    }
}

StaggeredOutputs::Member* StaggeredOutputs::pickWaiting() {
    Member* picked = nullptr;
    int waiting = 0;
    for (Member& member : members) {
        if (member.Desired <= 0 || member.On) continue;
        // The k-th waiting member replaces the pick with chance 1/k. With three waiting, the first
        // survives with 1/2 times 2/3, so each has 1/3.
        if (std::uniform_int_distribution(0, waiting++)(*random) == 0) picked = &member;
    }
    return picked;
}

}  // namespace morva::switchboard
