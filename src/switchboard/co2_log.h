#pragma once

#include "platform/clock.h"
#include "utils/file.h"

namespace morva::switchboard {

/// The CSV file of CO2 readings, a row a minute in local time. Failures are logged. Used from one thread.
class CO2Log {
public:
    CO2Log(Path file, const platform::Clock& clock) : file(std::move(file)), clock(clock) {}

    void Append(platform::Timestamp minute, double ppm) const;

    /// Drops old and garbled rows, and the whole file when the sensor has long been out of use.
    void Maintain() const;

private:
    Result<> append(const std::string& row) const;
    void replaceWith(std::string_view content) const;

    const Path file;
    const platform::Clock& clock;
};

}  // namespace morva::switchboard
