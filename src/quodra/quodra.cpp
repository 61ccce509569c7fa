#include "quodra/quodra.h"

#include <algorithm>

#include "utils/fault.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::quodra {

/// As addressed on the wire. The log counts from 1.
enum class Quodra::Register : std::uint16_t {
    Restart = 20480,
    DO = 20481,
    AO1 = 20482,
    AO2 = 20483,
    Buzzer = 20488,
    InputsUsed = 20490,
    /// PT1, AI1, DI, PT2, PT3, AI2, AI3, and the digital outputs read back.
    InputBlock = 20737,
    Ambient = 20748,
    Version = 20756,
};

namespace {

using Kind = Change::Kind;

constexpr std::uint16_t inputBlockSize = 8;
/// Outputs 1 to 5 and 8 to 10.
constexpr std::uint16_t readBackMask = 0x39F;
/// The analogue registers count half percents.
constexpr int analogueFullScale = 200;
/// In tenths.
constexpr std::uint16_t firstFastVersion = 73;

constexpr int failThreshold = 10;
constexpr auto startUpGrace = 20s;
constexpr auto connectRetry = 1s;
constexpr auto ambientInterval = 10s;
/// Spreads the polls of a full bus over one second.
constexpr auto staggerPerId = platform::Duration(1s) / 7;

double toCelsius(std::uint16_t raw) {
    return RoundToHundredths(raw * 0.1 - 50);
}

std::uint16_t toAnalogue(std::uint16_t percent) {
    return std::min(2 * percent, analogueFullScale);
}

}  // namespace

Quodra::Quodra(dispatch::Dispatcher& thread, modbus::Client& bus, std::string addr, std::uint8_t id, Listener listener)
    : thread(thread),
      clock(thread.Clock()),
      bus(bus),
      addr(std::move(addr)),
      id(id),
      listener(std::move(listener)),
      comms{.ExpectedBy = clock.Now() + startUpGrace},
      connecting(thread.After(0s, [this] { initComms(); })) {}

void Quodra::SetOutputs(const Outputs& next) {
    const Outputs previous = std::exchange(wanted.Equipment, next);
    if (next.DO != previous.DO) setDirty(Register::DO);
    if (next.AO[0] != previous.AO[0]) setDirty(Register::AO1);
    if (next.AO[1] != previous.AO[1]) setDirty(Register::AO2);
}

void Quodra::Reset(const Outputs& next) {
    wanted.Equipment = next;
    wanted.Override = 0;
    setAllDirty();
    TriggerRecalc();
}

void Quodra::SetOutputOverride(int number) {
    wanted.Override |= ChannelBit(number);
    setDirty(Register::DO);
}

void Quodra::UnsetOutputOverride(int number) {
    wanted.Override = number == -1 ? 0 : wanted.Override & ~ChannelBit(number);
    setDirty(Register::DO);
}

void Quodra::Beep(std::uint16_t pattern) {
    if (wanted.Buzzer == pattern || (!wanted.Buzzer && pattern == 0)) return;
    wanted.Buzzer = pattern;
    setDirty(Register::Buzzer);
}

void Quodra::PlayBeepSample(std::uint16_t value) {
    wanted.Buzzer = value;
    setDirty(Register::Buzzer);
}

void Quodra::EndBeepSample() {
    wanted.Buzzer.reset();
    setDirty(Register::Buzzer);
}

void Quodra::SetFilter(Kind type, int number, platform::Duration window) {
    Logf("[quodra:{}] Setting filter for {}{} to {}", addr, MappingType(type), number, utils::FormatDuration(window));
    if (window == 0s) {
        filters.erase({type, number});
    } else {
        filters[{type, number}].SetWindow(window);
    }
}

void Quodra::SetInputsUsed(std::uint16_t inputs) {
    if (std::exchange(wanted.InputsUsed, inputs) != inputs) setDirty(Register::InputsUsed);
}

void Quodra::SetFastPoll(bool fast) {
    if (std::exchange(wanted.FastPoll, fast) == fast || connecting.Active()) return;
    polling.Stop();
    initComms();
}

// Connecting

void Quodra::initComms() {
    if (!initQuodra()) {
        reportNoContact();
        connecting = thread.After(connectRetry, [this] { initComms(); });
        return;
    }
    connecting.Stop();
    everConnected = true;
    comms = {.ExpectedBy = clock.Now(), .Ok = true, .IsNewVersion = comms.IsNewVersion, .PendingOnline = true};
    Logf("[quodra:{}] Comms (re)established", addr);

    // It may have lost power meanwhile, and the cabinet has moved on.
    setAllDirty();
    TriggerRecalc();
    polling = thread.After((id - 1) * staggerPerId, [this] { startPolling(); });
}

Result<> Quodra::initQuodra() {
    comms.IsNewVersion = false;
    const modbus::Registers reply = TRY(read(Register::Version, 1));
    if (reply.size() != 1) return Fail("wrong number of registers read");
    const double version = reply[0] / 10.0;
    listener({.Type = Kind::Version, .V = version});
    Logf("[quodra:{}] Unit version: {:.1f}", addr, version);

    if (const auto written = write(Register::Restart, 0); !written) {
        Logf("[quodra:{}] Error writing to 20481: {}", addr, written.error());
        return written;
    }
    if (reply[0] < firstFastVersion) return {};

    Logf("[quodra:{}] Setting new fast-poll mode for Quodra v7+", addr);
    const auto written = write(Register::InputsUsed, everConnected ? wanted.InputsUsed : startInputsUsed);
    if (!written) Logf("[quodra:{}] WARNING: Error writing to 20491: {}", addr, written.error());
    comms.IsNewVersion = written.has_value();
    return {};
}

void Quodra::reportNoContact() {
    if (comms.OfflineReported || clock.Now() < comms.ExpectedBy) return;
    comms.OfflineReported = true;
    listener({.Type = Kind::Offline});
}

void Quodra::startPolling() {
    const auto period = !wanted.FastPoll ? 500ms : comms.IsNewVersion ? 100ms : 250ms;
    polling = thread.Periodic(period, [this] { poll() ? recordSuccess() : recordFailure(); });
    Logf("[quodra:{}] Poll every {}", addr, utils::FormatDuration(period));
}

void Quodra::recordFailure() {
    ++comms.FailCount;
    if (!comms.Ok || comms.FailCount < failThreshold) return;

    comms.Ok = false;
    Logf("[quodra:{}] WARNING: Setting commsOk=false due to failCount={} >= threshold={}", addr, comms.FailCount,
         failThreshold);
    listener({.Type = Kind::Offline});
}

void Quodra::recordSuccess() {
    if (std::exchange(comms.FailCount, 0) == 0 || comms.Ok) return;
    Logf("[quodra:{}] Communication recovered, setting commsOk=true", addr);
    initComms();
}

// Inputs

Result<> Quodra::poll() {
    pollAmbient();
    const auto block = read(Register::InputBlock, inputBlockSize);
    if (!block) {
        Logf("[quodra:{}] Error reading registers: {}", addr, block.error());
        return Fail(block.error());
    }
    const modbus::Registers& words = *block;
    if (words.size() != inputBlockSize) return Fail("wrong number of registers read");

    processValue(Kind::PT, 1, words[0]);
    processValue(Kind::AI, 1, words[1]);
    processValue(Kind::DI, 0, words[2]);
    processValue(Kind::PT, 2, words[3]);
    processValue(Kind::PT, 3, words[4]);
    processValue(Kind::AI, 2, words[5]);
    processValue(Kind::AI, 3, words[6]);
    // A brown-out too short to be noticed drops the relays.
    if ((words[7] ^ contentOf(Register::DO)) & readBackMask) setDirty(Register::DO);

    if (comms.Ok && std::exchange(comms.PendingOnline, false)) listener({.Type = Kind::Online});
    return {};
}

void Quodra::pollAmbient() {
    if (!comms.Ok || (ambientRead && clock.Since(*ambientRead) < ambientInterval)) return;
    ambientRead = clock.Now();
    const auto reply = read(Register::Ambient, 1);
    if (reply && reply->size() == 1) processValue(Kind::Ambient, 0, reply->front());
}

void Quodra::processValue(Kind type, int number, std::uint16_t raw) {
    const InputKey key{type, number};
    const double unfiltered = type == Kind::PT || type == Kind::Ambient ? toCelsius(raw) : raw;
    const auto filter = filters.find(key);
    const double value =
        filter == filters.end() ? unfiltered : RoundToHundredths(filter->second.Update(unfiltered, clock.Now()));

    const auto [previous, isFirst] = prevValues.try_emplace(key, value);
    if (isFirst || std::exchange(previous->second, value) != value) listener({type, number, value, raw, unfiltered});
}

Result<modbus::Registers> Quodra::read(Register first, std::uint16_t count) {
    return bus.ReadHoldingRegisters(id, static_cast<std::uint16_t>(first), count);
}

// Outputs

void Quodra::setDirty(Register output) {
    dirty.insert(output);
    writeSoon();
}

void Quodra::setAllDirty() {
    for (const Register output : {Register::DO, Register::AO1, Register::AO2, Register::Buzzer}) setDirty(output);
}

/// In a turn of its own, so that changes which come faster than the bus can carry them merge instead of piling up.
void Quodra::writeSoon() {
    if (comms.Ok && !writing.Active()) writing = thread.After(0s, [this] { writeDirty(); });
}

void Quodra::writeDirty() {
    std::set<Register> failed;
    for (; comms.Ok && !dirty.empty(); dirty.erase(dirty.begin())) {
        const Register output = *dirty.begin();
        // An older board has no such register.
        if (output == Register::InputsUsed && !comms.IsNewVersion) continue;
        if (const auto written = write(output, contentOf(output)); !written) {
            Logf("[quodra:{}] Error writing register {}: {}", addr, static_cast<int>(output) + 1, written.error());
            failed.insert(output);
            recordFailure();
            continue;
        }
        recordSuccess();
    }
    // The other modules get their turn before the next try.
    for (const Register output : failed) setDirty(output);
}

std::uint16_t Quodra::contentOf(Register output) const {
    switch (output) {
        case Register::DO:
            return wanted.Equipment.DO | wanted.Override;
        case Register::AO1:
            return toAnalogue(wanted.Equipment.AO[0]);
        case Register::AO2:
            return toAnalogue(wanted.Equipment.AO[1]);
        case Register::Buzzer:
            return wanted.Buzzer.value_or(0);
        case Register::InputsUsed:
            return wanted.InputsUsed;
        default:
            utils::AssertNotReached();
    }
}

Result<> Quodra::write(Register target, std::uint16_t content) {
    return bus.WriteSingleRegister(id, static_cast<std::uint16_t>(target), content);
}

}  // namespace morva::quodra
