#pragma once

// The binary forms in which log data go to the browsers. Integers are little-endian.

#include <cstdint>
#include <span>
#include <vector>

#include "utils/bytes.h"

namespace morva::hmi {

/// Stands for a value that was not there.
inline constexpr double Missing = -1e9;

/// Rows of one width, each with its time in Unix seconds.
class Rows {
public:
    explicit Rows(std::size_t width) : width(width) {}

    /// Returns the new row, all `fill`, for the caller to set. It is valid until the next one is added.
    std::span<double> Add(std::int64_t time, double fill = Missing);
    void Add(std::int64_t time, std::initializer_list<double> row);

    std::size_t Width() const { return width; }
    std::size_t Count() const { return times.size(); }
    std::int64_t Time(std::size_t row) const { return times[row]; }
    double At(std::size_t row, std::size_t column) const { return values[row * width + column]; }

private:
    std::size_t width;
    std::vector<std::int64_t> times;
    std::vector<double> values;
};

/// The low 40 bits.
void EncodeTimestamp5Bytes(utils::Bytes& out, std::int64_t time);

/// One point of a single-value series: the time, then the value in 1, 3 or 5 bytes.
void EncodeLogCompact(utils::Bytes& out, std::int64_t time, double value);

/// Seven bytes.
void EncodeSingleTiming(utils::Bytes& out, std::int64_t time, std::uint8_t count, std::uint8_t seconds);

/// A header, the steps between the times, then the values column by column. Nothing at all for no rows.
utils::Bytes EncodeMultiLogCompact(const Rows& rows);

}  // namespace morva::hmi
