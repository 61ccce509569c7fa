/*
 * Packs log rows into a short binary form for the browsers. Rows keeps the values row by row,
 * while the encoder walks them column by column, where equal neighbours are likelier and runs of
 * zeros shrink to a few bytes. Single points use the same value encoding without the runs.
 */
#include "hmi/records/compact.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "utils/log.h"

namespace morva::hmi {
namespace {

using utils::AppendLittleEndian;
using utils::Bytes;

// The first byte of a value tells what follows: nothing for Zero and Absent, two bytes for
// Hundredths, four for Single, and a LEB128 count for RunOfZeros.
enum Tag : std::uint8_t { Zero = 0x00, Hundredths = 0x01, Single = 0x02, RunOfZeros = 0x03, Absent = 0xff };

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02.
void encodeLeb128(Bytes& out, std::uint64_t number) {
    for (; number >= 0x80; number >>= 7) out.push_back(0x80 | (number & 0x7f));
    out.push_back(number);
}

void encodeVariableFloat(Bytes& out, float value) {
    // Tested first, or the marker would go out as an ordinary number.
    if (value == static_cast<float>(Missing)) return out.push_back(Absent);
    if (value == 0) return out.push_back(Zero);
    // 21.5 becomes 2150, sent as 01 66 08. Beyond -327.68 to 327.67 the whole float is sent, as it
    // is for NaN, which fails both comparisons.
    const double hundredths = std::round(double{value} * 100);
    if (hundredths >= INT16_MIN && hundredths <= INT16_MAX) {
        out.push_back(Hundredths);
        AppendLittleEndian<std::uint16_t>(out, static_cast<std::int16_t>(hundredths));
    } else {
        out.push_back(Single);
        AppendLittleEndian(out, std::bit_cast<std::uint32_t>(value));
    }
}

void encodeColumn(Bytes& out, const Rows& rows, std::size_t column) {
    const auto at = [&](std::size_t row) { return static_cast<float>(rows.At(row, column)); };
    for (std::size_t row = 0; row < rows.Count();) {
        std::size_t zeros = 0;
        while (row + zeros < rows.Count() && at(row + zeros) == 0) ++zeros;
        // A lone zero is cheaper as its one-byte tag. The column 0, 0, 0, 21.5 becomes 03 03 01 66
        // 08.
        if (zeros > 1) {
            out.push_back(RunOfZeros);
            encodeLeb128(out, zeros);
            row += zeros;
        } else {
            encodeVariableFloat(out, at(row++));
        }
    }
}

}  // namespace

std::span<double> Rows::Add(std::int64_t time, double fill) {
    times.push_back(time);
    values.resize(values.size() + width, fill);
    return std::span(values).last(width);
}

void Rows::Add(std::int64_t time, std::initializer_list<double> row) {
    // A short row keeps Missing in its last columns, and a long one is cut to the width.
    std::copy_n(row.begin(), std::min(row.size(), width), Add(time).begin());
}

void EncodeTimestamp5Bytes(Bytes& out, std::int64_t time) {
    AppendLittleEndian<std::uint32_t>(out, time);
    out.push_back(static_cast<std::uint8_t>(time >> 32));
}

void EncodeLogCompact(Bytes& out, std::int64_t time, double value) {
    EncodeTimestamp5Bytes(out, time);
    encodeVariableFloat(out, static_cast<float>(value));
}

void EncodeSingleTiming(Bytes& out, std::int64_t time, std::uint8_t count, std::uint8_t seconds) {
    EncodeTimestamp5Bytes(out, time);
    out.push_back(count);
    out.push_back(seconds);
}

Bytes EncodeMultiLogCompact(const Rows& rows) {
    Bytes out;
    if (rows.Count() == 0) return out;
    // The width has one byte, so a row may have at most 255 columns.
    out.push_back(rows.Width());
    AppendLittleEndian<std::uint32_t>(out, rows.Count());
    EncodeTimestamp5Bytes(out, rows.Time(0));
    for (std::size_t row = 1; row < rows.Count(); ++row) {
        const std::int64_t step = rows.Time(row) - rows.Time(row - 1);
        if (step < 0) {
            Logf("[hmi.multilog] encodeMultiLogCompact: out-of-order timestamp at record {} (delta {}), clamping to 0",
                 row, step);
        }
        // LEB128 takes unsigned numbers, and a negative step would turn into a huge one. Times
        // 100, 90, 95 give the steps 0 and 5.
        encodeLeb128(out, std::max<std::int64_t>(step, 0));
    }
    for (std::size_t column = 0; column < rows.Width(); ++column) encodeColumn(out, rows, column);
    return out;
}

}  // namespace morva::hmi
