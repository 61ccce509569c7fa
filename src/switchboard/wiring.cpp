/*
 * Connects the configured serial buses to the table, in both directions. connectDevices opens
 * buses and creates or drops their modules, retrying on a timer. Table events reach the modules
 * through onValueChanged, and what the modules report comes back through processValueChange into
 * the readings, the module info and the communication alarm. The modules, the bus positions and
 * the chosen buzzer are shared by these paths, so a change of modules is followed by choosing the
 * buzzer again. While a simulation runs, the modules are reset and no communication error is
 * shown.
 */
#include "switchboard/wiring.h"

#include <algorithm>

#include "switchboard/module.h"
#include "utils/log.h"

namespace morva::switchboard {
namespace {

using Kind = quodra::Change::Kind;
using quodra::Quodra;

constexpr std::string_view quodraRole = "quodra";
constexpr std::string_view co2Role = "co2-sensor";
constexpr int slotsPerBus = 7;
constexpr int connectAttempts = 10;
constexpr auto connectRetry = 1s;
constexpr auto beepSampleLength = 5s;

// Decides whether an open bus can be kept. For a Quodra bus a changed Format is ignored, so only a
// new role or baud rate forces it to be reopened.
bool sameLine(const dtos::BusDevice& a, const dtos::BusDevice& b) {
    // The modules always speak 8N1.
    return a.Role == b.Role && a.Baudrate == b.Baudrate && (a.Role == quodraRole || a.Format == b.Format);
}

/// A board without the sensor reads at an end of the range.
std::optional<double> plausibleAmbient(double celsius) {
    // Both limits are excluded, and NaN fails the comparisons too, so it also counts as no
    // reading.
    return celsius > -50 && celsius < 100 ? std::optional(celsius) : std::nullopt;
}

}  // namespace

Wiring::Wiring(TheData& data, Environment environment)
    : data(data),
      env(std::move(environment)),
      readings(env.Dispatcher, data, env.Alarms),
      positions{{{1, "/dev/ttySC0"}, {2, "/dev/ttySC1"}, {3, "/dev/ttyS0"}}} {
    // A lost event may have been a heater's "off", or the start of a simulation.
    valueChanges = data.Hub().Subscribe(
        "switchboard/relayToQuodra/sub", env.Dispatcher, [this](const Event& event) { onValueChanged(event); },
        [this] { followSimulation(); });
}

Wiring::~Wiring() = default;

// Buses and modules

void Wiring::ReinitDevices() {
    connecting = env.Dispatcher.After(0s, [this] { connectDevices(1); });
}

void Wiring::connectDevices(int attempt) {
    std::vector<dtos::BusDevice> wanted = env.Files.Load<dtos::IOBusDevices>()->Devices;
    if (wanted.size() > positions.size()) {
        Logf("[switchboard] Skipping {} bus entries: the panel has {} buses", wanted.size() - positions.size(),
             positions.size());
    }
    // Gives every position an entry to index: a short list is filled up with default entries and a
    // long one is cut. The position numbered 2 takes the second entry.
    wanted.resize(positions.size());

    bool shortOfDescriptors = false;
    const bool connected = std::ranges::all_of(positions, [&](Position& position) {
        const auto opened = connect(position, wanted[position.Number - 1]);
        if (!opened) shortOfDescriptors = serial::IsOutOfDescriptors(opened.error());
        return opened.has_value();
    });
    // A device that is not there stays away, but descriptors come back when whoever holds them lets go.
    if (!connected && (attempt < connectAttempts || shortOfDescriptors)) {
        connecting = env.Dispatcher.After(connectRetry, [this, attempt] { connectDevices(attempt + 1); });
    }
    // The modules may have changed, so the buzzer's address may no longer exist.
    chooseBuzzer();
    // A failed attempt that lost no bus leaves the communication error as it was; a retry or a
    // module's report updates it later.
    if (connected || std::ranges::any_of(positions, &Position::Lost)) updateCommsError();
}

// Brings one position in line with its entry and can be repeated: a running bus with the same line
// stays open and only its number of modules is adjusted. A role that is neither Quodra nor CO2
// sensor leaves the position closed and counts as success.
Result<> Wiring::connect(Position& position, const dtos::BusDevice& wanted) {
    if (position.Running && !sameLine(position.Settings, wanted)) {
        // The modules go first, because they were built on the bus that is destroyed next.
        keepModules(position, 0);
        position.Running.reset();
        // Until a later step succeeds, a closed Quodra bus counts as lost, so a failed reopening
        // shows as a communication error although its modules are gone.
        position.Lost = position.Settings.Role == quodraRole;
    }
    if (!position.Running && (wanted.Role == quodraRole || wanted.Role == co2Role)) {
        if (auto opened = open(position, wanted); !opened) {
            // Keeps an earlier loss. A Quodra bus that was not running before becomes lost only
            // for want of descriptors; if its device simply cannot be opened, it does not.
            position.Lost = position.Lost || (wanted.Role == quodraRole && serial::IsOutOfDescriptors(opened.error()));
            return opened;
        }
    }
    // Reached only on success. After a failure the old settings stay.
    position.Settings = wanted;
    position.Lost = false;
    if (wanted.Role == quodraRole) keepModules(position, wanted.NumQuodra);
    return {};
}

Result<> Wiring::open(Position& position, const dtos::BusDevice& wanted) {
    const platform::Clock& clock = env.Dispatcher.Clock();
    const modbus::Client::Line line{env.OpenPort, position.Device, wanted.Baudrate};
    const bool isCO2 = wanted.Role == co2Role;
    // TRY returns the error at this point, before Running is assigned, so a failed opening leaves
    // the position without a bus.
    auto client =
        TRY(isCO2 ? modbus::Client::ConnectRTU(clock, line, wanted.Format) : modbus::Client::ConnectASCII(clock, line));
    position.Running = std::make_unique<Bus>(clock, position.Number, std::move(client));
    Logf("[switchboard] {} bus {} ({}) connected", isCO2 ? "CO2 sensor" : "Quodra", position.Number, position.Device);
    if (!isCO2) return {};

    // The table is written in a job posted to the dispatcher, not in the sensor's own callback. A
    // missing reading is stored as NoCO2.
    const auto show = lifetime.Bind([this](std::optional<double> ppm) { data.CO2Sensor.Set(ppm.value_or(NoCO2)); });
    position.Running->AddCO2Sensor(env.DataDir / "co2.csv",
                                   [&dispatcher = env.Dispatcher, show](std::optional<double> ppm) {
                                       dispatcher.Post(std::bind_front(show, ppm));
                                   });
    return {};
}

/// Those in the first `count` slots, and no others.
void Wiring::keepModules(const Position& position, int count) {
    // With a count of 3 on bus 2, "2.1" to "2.3" are created if missing and "2.4" to "2.7" are
    // dropped. A count of 0 drops them all. Modules that stay are not rebuilt and keep their
    // state.
    for (int slot = 1; slot <= slotsPerBus; ++slot) {
        const std::string addr = fmt::format("{}.{}", position.Number, slot);
        if (slot > count && modules.erase(addr) > 0) {
            Logf("[switchboard] Quodra {} is not used anymore", addr);
            // The item stays in the published info, marked invalid, rather than vanishing.
            updateQuodraInfo(addr, [](auto& item) { item.DataValid = false; });
        } else if (slot <= count && !modules.contains(addr)) {
            // Needs a running bus and an equipment configuration, which Reconfigure supplies,
            // because both are dereferenced here.
            modules[addr] =
                std::make_unique<Module>(env.Dispatcher, data, *position.Running, slot, addr, equipment->Mappings,
                                         std::bind_front(&Wiring::processValueChange, this));
        }
    }
}

Module* Wiring::find(const std::string& addr) const {
    const auto found = modules.find(addr);
    return found == modules.end() ? nullptr : found->second.get();
}

// From the table to the modules

void Wiring::Reconfigure(std::shared_ptr<const dtos::EquipmentConfig> next) {
    equipment = std::move(next);
    for (const auto& [addr, module] : modules) module->Reconfigure(equipment->Mappings);
}

void Wiring::Resync() {
    for (const auto& [addr, module] : modules) module->Resync();
}

void Wiring::onValueChanged(const Event& event) {
    if (event.HmiId == data.Simulate.HmiId()) {
        followSimulation();
        // A module that fell silent during the simulation raised no alarm.
        if (!modules.empty()) updateCommsError();
    } else if (!event.MapId.empty()) {
        // Every module is told, and gets only the mapping id, not the event's value. Values
        // without a mapping id are not relayed.
        for (const auto& [addr, module] : modules) module->Relay(event.MapId);
    }
}

// Also runs when events were lost, so it goes by the table's current value and not by an event:
// Reset for all modules while simulating, Resync otherwise.
void Wiring::followSimulation() {
    if (!data.Simulate.GetBool()) return Resync();
    for (const auto& [addr, module] : modules) module->Reset();
}

// Keeps the buzzer while its module exists, else takes the container's first module, or none.
// Repeating the stored pattern lets a newly chosen buzzer take over a beep in progress.
void Wiring::chooseBuzzer() {
    if (!modules.contains(buzzer.Addr)) buzzer.Addr = modules.empty() ? "" : modules.begin()->first;
    Beep(buzzer.Pattern);
}

void Wiring::Beep(int pattern) {
    // Stored even when there is no module, so that chooseBuzzer can send it once one appears.
    buzzer.Pattern = static_cast<std::uint16_t>(pattern);
    if (Module* module = find(buzzer.Addr))
        module->Send([sound = buzzer.Pattern](Quodra& driver) { driver.Beep(sound); });
}

Result<> Wiring::PlayBeepSample(int timerIndication) {
    Module* module = find(buzzer.Addr);
    if (!module) return Fail("no default Quodra device found!");
    // The timer doubles as the busy mark: a second sample is refused until the five seconds are
    // over.
    if (buzzer.Sample.Active()) return Fail("beeper busy");
    // Over an alarm's beep too, so that the operator hears what was chosen.
    const auto sound = static_cast<std::uint16_t>(timerIndication);
    module->Send([sound](Quodra& driver) { driver.PlayBeepSample(sound); });
    buzzer.Sample = env.Dispatcher.After(beepSampleLength, [this] {
        // Looks the module up again, since it may have been dropped while the sample played.
        if (Module* played = find(buzzer.Addr)) played->Send([](Quodra& driver) { driver.EndBeepSample(); });
    });
    return {};
}

Result<> Wiring::SetOutputOverride(const std::string& addr, int number) {
    Module* module = find(addr);
    if (!module) return Fail("invalid Quodra device");
    module->Send([number](Quodra& driver) { driver.SetOutputOverride(number); });
    return {};
}

void Wiring::UnsetOutputOverride(const std::string& addr, int number) {
    if (Module* module = find(addr)) module->Send([number](Quodra& driver) { driver.UnsetOutputOverride(number); });
}

void Wiring::BroadcastWriteRegister(std::uint16_t address, std::uint16_t value, dispatch::Job done) {
    // Holds no object; only its deleter matters. Each running bus gets a copy, and `done` is
    // posted once, when the last copy is released. With no running bus that happens as this
    // function returns.
    const std::shared_ptr<void> sent(
        nullptr, [&dispatcher = env.Dispatcher, done = std::move(done)](void*) { dispatcher.Post(done); });
    for (const Position& position : positions) {
        if (position.Running) position.Running->Broadcast(address, value, sent);
    }
}

// From the modules to the table

void Wiring::processValueChange(Module& module, const quodra::Change& change) {
    const std::string& addr = module.Addr();
    switch (change.Type) {
        case Kind::Online:
            // One module online is enough, and nothing here takes the validity back when modules
            // go offline.
            data.SetValid(true);
            [[fallthrough]];
        case Kind::Offline:
            module.Offline = change.Type == Kind::Offline;
            updateQuodraInfo(addr, [&](auto& item) { item.DataValid = !module.Offline; });
            return updateCommsError();
        case Kind::Version:
            return updateQuodraInfo(addr, [&](auto& item) { item.Version = static_cast<float>(change.V); });
        case Kind::Ambient:
            return updateQuodraInfo(addr, [&](auto& item) { item.Ambient = plausibleAmbient(change.V); });
        case Kind::DI:
            // Drops the lower 13 bits, so a raw 0x6000 gives 3. The same change then goes on to
            // the readings below.
            updateQuodraInfo(addr, [&](auto& item) { item.State = change.RawV >> 13; });
            [[fallthrough]];
        case Kind::PT:
        case Kind::AI:
            return readings.Process(addr, module.Wired(), change);
    }
}

void Wiring::updateQuodraInfo(const std::string& addr, const std::function<void(dtos::QuodraInfoItem&)>& update) {
    // The first report from an address creates its item. The whole collection is then handed over,
    // not just this item.
    update(info.Items[addr]);
    env.QuodraInfo.Set(info);
}

void Wiring::updateCommsError() {
    if (data.Simulate.GetBool()) return data.CommsError.Set(0);

    const bool silent = std::ranges::any_of(modules, [](const auto& entry) { return entry.second->Offline; });
    // Lost buses must be counted separately, because they have no modules left that could be
    // silent.
    data.CommsError.SetBool(silent || std::ranges::any_of(positions, &Position::Lost));
    // A module that stays silent reports nothing more, so the alarm must outlast its acknowledgement by itself.
    env.Alarms.Hold(sm::alarm::Code::DatabusErrorQuodra, data.CommsError.GetBool());
}

}  // namespace morva::switchboard
