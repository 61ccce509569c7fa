#pragma once

#include "hmi/connection/connections.h"
#include "hmi/connection/live_values.h"
#include "hmi/housekeeping.h"
#include "hmi/records/history.h"
#include "hmi/records/minute_logger.h"
#include "hmi/settings/configuration.h"
#include "hmi/settings/pin_guard.h"
#include "hmi/settings/programs.h"

namespace morva::hmi {

/// The services behind the interface's daily work, and the loggers. Making it starts them, so it is made on the
/// dispatcher, once the database is open and the switchboard has its saved state.
class Operator {
    const Context context;

public:
    struct Options {
        platform::Clock& Clock;
        /// For database reads.
        dispatch::Executor& Reads;
        /// For the loggers' writes: one at a time, in order.
        dispatch::Executor& Recorder;
        std::string ClientCodeSha256;
        Configuration::RequestCountry RequestCountry;
    };

    Operator(const Context& cabinet, Options options);

    hmi::Connections Connections;
    PinGuard Pins;

private:
    LiveValues values;
    Configuration configuration;
    Programs programs;
    MinuteLogger minuteLogger;
    AmpsLogger ampsLogger;
    History history;
    Housekeeping housekeeping;
};

}  // namespace morva::hmi
