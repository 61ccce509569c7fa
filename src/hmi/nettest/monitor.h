#pragma once

#include "hmi/nettest/run.h"

namespace morva::hmi::nettest {

/// The step of an extended test that watches the connection for five minutes and charts it as it goes.
void RunMonitor(Run& run);

/// What the monitor has measured so far. A second for which nothing was reported counts as lost. Safe to use from any
/// thread.
class MonitorSamples {
public:
    static constexpr std::int64_t Planned = 300;

    enum class Target { Gateway, Internet };

    explicit MonitorSamples(bool withGateway) : withGateway(withGateway) {}

    /// A late reply replaces the mark of its loss, but never the other way round.
    void Record(Target target, std::int64_t index, double millis);
    /// Without a duration the lookup has failed.
    void RecordLookup(std::optional<platform::Duration> took);

    Timeline Snapshot(bool final) const;
    Outcome Summarize(bool eeeActive, Values& values) const;

private:
    Outcome judgeLookups(Values& values) const;

    const bool withGateway;
    mutable std::mutex mutex;
    std::vector<double> gateway;
    std::vector<double> internet;
    std::vector<platform::Duration> dnsTimes;
    std::size_t dnsFails = 0;
};

}  // namespace morva::hmi::nettest
