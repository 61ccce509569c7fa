#pragma once

#include <cstdint>
#include <vector>

#include "codec/field.h"

namespace morva::sm::storage::learning {

/// How one evaporator fared in one heated defrost. Temperatures are in °C.
struct DefrostHistoryEntry {
    /// Seconds of low heat until the stop temperature; the time-out if it never got there.
    double CompletionTime = 0;
    bool DoorOpened = false;
    double TimeSinceLast = 0;  // hours
    double AmbientTemp = 0;
    double InitialEvapTemp = 0;
    double HeatingFactor = 0;
    /// 0 when it never rose above freezing.
    double PeakEvapTemp = 0;
    std::int64_t Timestamp = 0;
    int Month = 0;
    bool Phase2HitMaxTemp = false;
    /// Melting ice holds the coil near 0 °C, so this measures how much there was.
    double ZeroDwellTimeSec = 0;
    bool IncompleteDefrost = false;
    bool TempRisingAtEnd = false;

    /// Warm room air from an open door shortens a defrost, and makes its time worthless.
    bool HasCleanTime() const { return !DoorOpened && CompletionTime > 0; }
    /// 1 for a cycle of this moment or without a date, 1/e for one twelve days old.
    double Recency(std::int64_t nowUnix) const;

    static constexpr auto Fields() {
        using Self = DefrostHistoryEntry;
        return std::tuple{Field(&Self::CompletionTime, "CompletionTime"),
                          Field(&Self::DoorOpened, "DoorOpened"),
                          Field(&Self::TimeSinceLast, "TimeSinceLast"),
                          Field(&Self::AmbientTemp, "AmbientTemp"),
                          Field(&Self::InitialEvapTemp, "InitialEvapTemp"),
                          Field(&Self::HeatingFactor, "HeatingFactor"),
                          Field(&Self::PeakEvapTemp, "PeakEvapTemp"),
                          Field(&Self::Timestamp, "Timestamp"),
                          Field(&Self::Month, "Month"),
                          Field(&Self::Phase2HitMaxTemp, "Phase2HitMaxTemp"),
                          Field(&Self::ZeroDwellTimeSec, "ZeroDwellTimeSec"),
                          Field(&Self::IncompleteDefrost, "IncompleteDefrost"),
                          Field(&Self::TempRisingAtEnd, "TempRisingAtEnd")};
    }
};

using Cycles = std::vector<DefrostHistoryEntry>;

/// The last defrosts of one evaporator, as a ring.
struct DefrostHistory {
    static constexpr int Capacity = 20;

    Cycles Entries;
    /// The position of the next write.
    int Index = 0;

    void Add(const DefrostHistoryEntry& entry);
    /// Up to `count` entries, the newest first.
    Cycles Newest(int count) const;

    /// Brings a write position that lies outside the ring back into it.
    void Repair();
    /// Cuts an overlong history down to the entries that teach most.
    void PruneByQuality(std::int64_t nowUnix);

    static constexpr auto Fields() {
        return std::tuple{Field(&DefrostHistory::Entries, "Entries"), Field(&DefrostHistory::Index, "Index")};
    }
};

}  // namespace morva::sm::storage::learning
