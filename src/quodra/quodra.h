#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "dispatch/dispatcher.h"
#include "modbus/client.h"
#include "quodra/channels.h"
#include "utils/average.h"

namespace morva::quodra {

/// Drives one Quodra I/O module: connects, polls its inputs, keeps its outputs as they are to be, and starts over when
/// it has been away. Owned by the thread of its bus, where it takes turns with the other modules.
class Quodra {
public:
    /// Called on the bus's thread.
    using Listener = std::function<void(const Change&)>;

    /// `addr` names it in the log. The module is first spoken to in a later job, so what the caller sets now is what
    /// the relays get from the start.
    Quodra(dispatch::Dispatcher& thread, modbus::Client& bus, std::string addr, std::uint8_t id, Listener listener);

    /// Writes the registers that differ.
    void SetOutputs(const Outputs& next);
    /// Drops the overrides, writes every output and reports every input again.
    void Reset(const Outputs& next);
    /// Forces a digital output on, counted from 0. One that does not exist is ignored.
    void SetOutputOverride(int number);
    /// -1 for all.
    void UnsetOutputOverride(int number);
    /// 0 is silence. A pattern stays until another is asked for.
    void Beep(std::uint16_t pattern);
    /// Sounds the value, as it stands, over any pattern until EndBeepSample, which leaves the buzzer silent.
    void PlayBeepSample(std::uint16_t value);
    void EndBeepSample();

    /// The window of an input's moving average; 0 for none.
    void SetFilter(Change::Kind type, int number, platform::Duration window);
    /// Tells a newer board which inputs to convert, so that it gets round to them sooner.
    void SetInputsUsed(std::uint16_t inputs);
    void SetFastPoll(bool fast);
    /// The next poll reports every input, changed or not.
    void TriggerRecalc() { prevValues.clear(); }

private:
    enum class Register : std::uint16_t;
    using InputKey = std::pair<Change::Kind, int>;

    /// The inputs-used word of a new driver, which its first connection writes.
    static constexpr std::uint16_t startInputsUsed = 1;

    void initComms();
    Result<> initQuodra();
    void reportNoContact();
    void startPolling();

    Result<> poll();
    void pollAmbient();
    void processValue(Change::Kind type, int number, std::uint16_t raw);
    Result<modbus::Registers> read(Register first, std::uint16_t count);

    void setDirty(Register output);
    void setAllDirty();
    void writeSoon();
    void writeDirty();
    std::uint16_t contentOf(Register output) const;
    Result<> write(Register target, std::uint16_t content);

    void recordFailure();
    void recordSuccess();

    dispatch::Dispatcher& thread;
    const platform::Clock& clock;
    modbus::Client& bus;
    const std::string addr;
    const std::uint8_t id;
    const Listener listener;

    struct {
        Outputs Equipment;
        std::uint16_t Override = 0;
        /// Over the buzzer's own setting, which is silence.
        std::optional<std::uint16_t> Buzzer;
        std::uint16_t InputsUsed = startInputsUsed;
        bool FastPoll = false;
    } wanted;
    /// A connection tells a newer board the word wanted at that moment, except the first, which tells it the start word
    /// and leaves the configured one to follow as an ordinary write.
    bool everConnected = false;
    /// Still to be written, in the order of their addresses.
    std::set<Register> dirty;

    std::map<InputKey, utils::Average> filters;
    std::map<InputKey, double> prevValues;
    std::optional<platform::Time> ambientRead;

    struct {
        /// No contact counts as a fault from then on.
        platform::Time ExpectedBy;
        bool Ok = false;
        bool IsNewVersion = false;
        bool OfflineReported = false;
        bool PendingOnline = false;
        int FailCount = 0;
    } comms;

    dispatch::Timer connecting;
    dispatch::Timer polling;
    dispatch::Timer writing;
};

}  // namespace morva::quodra
