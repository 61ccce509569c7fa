/*
 * Polls the sensor over Modbus and passes readings to the listener, while a second timer logs the
 * latest one each minute and a third trims the log at night. The polling timer repeats; the other
 * two fire once and are armed again by their own jobs. All run on the bus's thread and so share
 * `lastCO2` and `failCount` without a lock.
 */
#include "switchboard/co2_sensor.h"

#include "utils/log.h"

namespace morva::switchboard {
namespace {

constexpr std::uint8_t slaveId = 45;
/// CO2 first; the others are not used.
constexpr std::uint16_t registerCount = 3;
constexpr int failLimit = 3;
constexpr int maintenanceMinute = 10;  // past midnight

}  // namespace

CO2SensorActor::CO2SensorActor(dispatch::Dispatcher& thread, modbus::Client& bus, Path logFile, Listener listener)
    : thread(thread),
      clock(thread.Clock()),
      bus(bus),
      log(std::move(logFile), clock),
      listener(std::move(listener)),
      polling(thread.Periodic(1s, [this] { poll(); })) {
    Logf("[switchboard] CO2 sensor actor started");
    logEachMinute();
    maintainEachNight();
}

CO2SensorActor::~CO2SensorActor() {
    Logf("[switchboard] CO2 sensor actor stopped");
    listener(std::nullopt);
}

void CO2SensorActor::poll() {
    const auto ppm = read();
    if (!ppm) return recordFailure(ppm.error());

    // Zero or less still counts as an answer and ends a run of failures, but the last good value
    // stands.
    if (*ppm > 0) {
        lastCO2 = *ppm;
        listener(lastCO2);
    }
    if (failCount > 0) Logf("[switchboard] CO2 sensor recovered after {} failures", std::exchange(failCount, 0));
}

Result<std::int16_t> CO2SensorActor::read() {
    const modbus::Registers registers = TRY(bus.ReadHoldingRegisters(slaveId, 0, registerCount));
    if (registers.empty()) return Fail("no registers in the reply");
    // The register is taken as signed: 0xFFFF becomes -1, which poll() passes over.
    return static_cast<std::int16_t>(registers.front());
}

void CO2SensorActor::recordFailure(const Error& error) {
    // Failures 1 to 3 are logged and the third withdraws the reading. Later ones are only counted,
    // so that the recovery message can give the total.
    if (++failCount > failLimit) return;
    Logf("[switchboard] CO2 sensor read failure {}/{}: {}", failCount, failLimit, error);
    if (failCount < failLimit) return;

    // Also stops the minute rows, which need a value.
    lastCO2.reset();
    listener(std::nullopt);
    Logf("[switchboard] CO2 sensor failed {} times, setting to -1", failCount);
}

void CO2SensorActor::logEachMinute() {
    const auto thisMinute = [this] { return std::chrono::floor<std::chrono::minutes>(clock.Wall()); };
    nextMinute = justAfter(thisMinute() + 1min, [this, thisMinute] {
        logEachMinute();
        if (lastCO2) log.Append(thisMinute(), *lastCO2);
    });
}

void CO2SensorActor::maintainEachNight() {
    const platform::Civil now = clock.Local();
    platform::Civil due = now.Midnight();
    due.Minute = maintenanceMinute;
    // At 00:05 the job is due at 00:10 today, at 00:10 or later tomorrow.
    if (due <= now) due = due.AddDays(1);
    nextNight = justAfter(clock.LocalZone().FromCivil(due), [this] { maintainEachNight(); });
    log.Maintain();
}

dispatch::Timer CO2SensorActor::justAfter(platform::Timestamp at, dispatch::Job job) {
    // The 10 ms carry the job past the mark; a little early, it would round down to the minute
    // before.
    return thread.After(at - clock.Wall() + 10ms, std::move(job));
}

}  // namespace morva::switchboard
