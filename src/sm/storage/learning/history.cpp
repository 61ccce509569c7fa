/*
 * Keeps the defrost cycles of an evaporator in a ring that fills by appending and then overwrites
 * at the write position, and weighs cycles by their age.
 */
#include "sm/storage/learning/history.h"

#include <algorithm>
#include <cmath>

namespace morva::sm::storage::learning {
namespace {

double quality(const DefrostHistoryEntry& entry, std::int64_t nowUnix) {
    // A cycle with an open door reaches at most 70 points, so it ranks below each clean one.
    double score = entry.DoorOpened ? 0 : 100;
    if (entry.Timestamp > 0) score += 50 * entry.Recency(nowUnix);
    if (entry.PeakEvapTemp > 0) score += 20;
    return score;
}

}  // namespace

double DefrostHistoryEntry::Recency(std::int64_t nowUnix) const {
    if (Timestamp <= 0) return 1;
    const double ageDays = (static_cast<double>(nowUnix) - static_cast<double>(Timestamp)) / 86400;
    // A clock that has fallen back by years must not make the weight overflow.
    return std::exp(-std::max(0.0, ageDays) / 12);
}

void DefrostHistory::Add(const DefrostHistoryEntry& entry) {
    if (std::ssize(Entries) >= Capacity) {
        Entries.at(Index) = entry;
    } else {
        Entries.push_back(entry);
    }
    Index = (Index + 1) % Capacity;
}

Cycles DefrostHistory::Newest(int count) const {
    const int length = static_cast<int>(Entries.size());
    Cycles newest;
    for (int age = 0; age < std::min(count, length); ++age) {
        // Adding the length keeps the position from going negative: in a full ring with Index 0
        // the newest entry is at 19.
        newest.push_back(Entries.at((length + Index - 1 - age) % length));
    }
    return newest;
}

void DefrostHistory::Repair() {
    if (Index >= 0 && Index < Capacity) return;
    // A ring still filling must continue right behind its last entry, or Newest would start at the
    // wrong one.
    Index = std::ssize(Entries) < Capacity ? static_cast<int>(Entries.size()) : 0;
}

void DefrostHistory::PruneByQuality(std::int64_t nowUnix) {
    if (std::ssize(Entries) <= Capacity) return;
    std::ranges::stable_sort(Entries, std::greater(), [&](const auto& entry) { return quality(entry, nowUnix); });
    Entries.resize(Capacity);
    Index = 0;
}

}  // namespace morva::sm::storage::learning
