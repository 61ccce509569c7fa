/*
 * Reduces wear counters to what changed, walking SteamPotStats::Fields() so that a steam pot
 * counter listed there is covered without being named here.
 */
#include "dtos/stats.h"

namespace morva::dtos {

bool Stats::SetDefaultIfEqual(const Stats& reference) {
    if (*this == reference) return false;
    const auto keepChange = [](auto& sent, auto now) { sent = sent == now ? 0 : now; };
    keepChange(UVLightOpSecs, reference.UVLightOpSecs);
    std::apply([&](auto... field) { (keepChange(SteamPot.*field.Member, reference.SteamPot.*field.Member), ...); },
               SteamPotStats::Fields());
    return true;
}

}  // namespace morva::dtos
