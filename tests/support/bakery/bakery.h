#pragma once

#include "hmi/records/minute_logger.h"
#include "support/cabinet/cabinet.h"

namespace morva::testing {

/// A lockstep cabinet in daily use: it keeps its minute records, and bakers can come to its door.
struct Bakery : Cabinet {
    Bakery() = default;
    explicit Bakery(dispatch::Executor& reads) : Cabinet(reads) {}
    explicit Bakery(Bakery& previous) : Cabinet(previous) {}

    /// From now on, between 04:00 and 16:00, the door is opened for 20 seconds every ten minutes.
    void OpenForBusiness() {
        visits = Dispatcher.Periodic(10min, [this] {
            const int hour = Clock.Local().Hour;
            if (hour < 4 || hour >= 16) return;
            Data.DoorClosed.Set(0);
            closing = Dispatcher.After(20s, [this] { Data.DoorClosed.Set(1); });
        });
    }

private:
    hmi::MinuteLogger logger{
        {Dispatcher, Dispatcher, State.Database, Clients.Topics}, State.Config, Data, Switchboard.Stats};
    dispatch::Timer visits;
    dispatch::Timer closing;
};

}  // namespace morva::testing
