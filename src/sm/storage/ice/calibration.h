#pragma once

#include <array>
#include <string>

#include "codec/field.h"

namespace morva::sm::storage::ice {

/// The low-heat time that stands for an ice score of 100 %.
inline constexpr double FullIceMeltSeconds = 2400;

/// One ice score, held against the time that the ice then took to melt.
struct PredictionAccuracy {
    static constexpr std::string_view Never = "0001-01-01T00:00:00Z";

    double PredictedScore = 0;
    double ActualCompletionTime = 0;  // seconds
    double Error = 0;                 // percentage points
    /// RFC 3339
    std::string Timestamp{Never};

    static constexpr auto Fields() {
        using Self = PredictionAccuracy;
        return std::tuple{Field(&Self::PredictedScore, "PredictedScore"),
                          Field(&Self::ActualCompletionTime, "ActualCompletionTime"), Field(&Self::Error, "Error"),
                          Field(&Self::Timestamp, "Timestamp")};
    }
};

/// How well one evaporator's ice was predicted lately, and the correction that follows from it.
struct PredictionHistory {
    static constexpr int Capacity = 20;
    static constexpr double InitialAdjustment = 0.95;

    std::array<PredictionAccuracy, Capacity> Entries;
    /// The position of the next write.
    int Index = 0;
    /// What the evaporator's ice score is multiplied by.
    double Adjustment = InitialAdjustment;

    /// Adds a sample and works the adjustment out anew. Evaporators are counted from 0.
    void Record(int evaporator, double predictedScore, double actualSeconds, std::string timestamp);

    /// Brings a write position or an adjustment that is out of range back into it.
    void Repair();

    static constexpr auto Fields() {
        using Self = PredictionHistory;
        return std::tuple{Field(&Self::Entries, "Entries"), Field(&Self::Index, "Index"),
                          Field(&Self::Adjustment, "Adjustment")};
    }
};

}  // namespace morva::sm::storage::ice
