/*
 * Brings the application up in a fixed order, from taking the web port to serving requests. Start
 * does the early work itself, then posts initializeApp to the dispatcher and waits for it,
 * watching for a stop signal, before the HTTP server starts. Most failures are logged and passed
 * over; a port that cannot be had ends the start. The steps of initializeApp share one dispatcher
 * job and build on each other, so their order matters although each may fail alone.
 */
#include "app.h"
#include "embedded.h"
#include "platform/ports.h"
#include "platform/signals.h"
#include "raspberry/system_info.h"
#include "systemd/drop_ins.h"
#include "utils/fault.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/version.h"

namespace morva {
namespace {

constexpr std::uint16_t httpPort = platform::ports::Web;
// Each failed attempt is followed by a wait of up to 1 s, so a port that stays taken ends the
// start after about 20 s.
constexpr int listenTries = 20;
// How long a stop signal may go unnoticed while Start waits for initializeApp.
constexpr auto startWatch = 100ms;

}  // namespace

App::App(Flags flags, restart::Launch launch)
    : flags(std::move(flags)),
      launch(std::move(launch)),
      restarts(platform::WakeSignalWaiter),
      website(WebsiteFiles(), [this] { return unitName(); }) {}

Result<> App::Start() {
    if (flags.FakeMedia) TRY(utils::MakeDirectories("/media/fake-usb-drive"));

    if (flags.Debug) utils::SetLogSink([this](std::string_view line) { debugLog.LogPrintf(line); });

    if (const auto told = systemd::InstallKeepRestarting(machine); !told) {
        Logf("[main] Not told systemd to keep restarting: {}", told.error());
    }
    runtime.Dispatcher.Start();
    if (const auto watched = maintenance.Watchdog.Start(); !watched) {
        Logf("[main] Not telling systemd's watchdog: {}", watched.error());
    }

    logStartupInformation();
    // A failure returns here, before PrepareDataDir and RemoveLeftovers touch a data directory
    // that another instance may be using.
    TRY(createListener());
    if (const auto started = host.Discovery.Start(); !started)
        Logf("[main] Failed to start discovery service: {}", started.error());

    state.PrepareDataDir();
    // The port is ours, so no other instance is running: a restore that was cut short is finished before anything
    // reads the data directory.
    maintenance.RemoveLeftovers();
    state.UseTimezoneEarly();
    host.Modem.Init(flags.LtePort, [this] { equipment.Board.SetLTEPower(true); });

    const Path databasePath = maintenance.RamDisk.PrepareDatabaseFile();

    // The path is copied into the job, since a signal can end the loop below, and with it this
    // function, before the job has run.
    runtime.Dispatcher.Post([this, databasePath] { initializeApp(databasePath); });
    // Every method is in place before the first request can ask for one. A stop is obeyed meanwhile, even if a step
    // never ends.
    while (!runtime.Dispatcher.Within(startWatch, [] {})) {
        // The empty job gets its turn only after initializeApp, so a wait that runs out means the
        // start is still going on: one that takes 350 ms is seen as done in the fourth wait. The
        // zero timeout only polls for a signal.
        if ((signalDuringStart = platform::WaitForSignal(0s))) break;
    }
    startHTTPServer();
    return {};
}

void App::logStartupInformation() const {
    // With an error code to fill, current_path returns an empty path on failure and does not
    // throw.
    std::error_code unreadable;
    Logf("[main] CWD: {}", std::filesystem::current_path(unreadable));
    Logf("[main] Version: v{}", utils::Version());
    Logf("[main] Available ports: {}", utils::FormatList(serial::GetPortsList().value_or(std::vector<Path>())));
    if (const std::string number = raspberry::GetCPUSerial().value_or(""); !number.empty())
        Logf("[main] CPU serial: {}", number);
}

/// After a restart the previous process may hold the port a little longer.
Result<> App::createListener() {
    for (int attempt = 1;; ++attempt) {
        Result<> listening = server.Listen(httpPort);
        if (listening) return {};
        Logf("{}", listening.error());
        Logf("Failed to listen on port {}, retrying in 1 seconds...", httpPort);
        // The wait is both the pause between attempts and the watch for a stop. A signal ends the
        // retries early, and the caller gets the last listening error in either case.
        if (platform::WaitForSignal(1s) || attempt == listenTries) return listening;
    }
}

/// One job on the dispatcher. A step that fails is logged and the others still run, so that the operator services and
/// the control engine start whatever has gone wrong: the dough matters more than a setting or a record.
void App::initializeApp(const Path& databasePath) {
    const auto step = [](const std::function<void()>& work) { std::ignore = utils::Guard("main", work); };

    // Goes first, because later steps read what it loads, such as the configured time zone and the
    // inhibited alarm codes.
    step([this] {
        if (const auto loaded = state.Load(); !loaded)
            Logf("[main] Running on the default configuration, which is not saved: {}", loaded.error());
    });
    step([this] { host.UseWifiCountry(); });
    step([this] { host.Start(); });

    step([this] {
        if (const auto zoned = state.UseConfiguredTimezone(); !zoned) Logf("[main] {}", zoned.error());
    });
    step([this] { state.InhibitAlarms(); });
    step([this] { control.Timers.Init(); });

    // A file that cannot be opened leads to records in memory, so the steps after this one have a
    // database either way.
    step([this, &databasePath] { state.OpenDatabase(databasePath); });
    step([this] { maintenance.DailyBackups.StartRunningBackups(); });

    step([this] { equipment.Switchboard.Init(); });
    step([this] { startOperatorServices(); });
    step([this] {
        // Set before Start, so that the slave has its source from the beginning. The status is
        // read afresh on each call.
        modbusSlave.SetProgramSource([this] {
            const sm::automatic::Status status = control.Engine.Status();
            return modbus::slave::RunningProgram{status.Slot, static_cast<int>(status.Phase), status.Progress};
        });
        modbusSlave.Start();
    });

    step([this] { maintenance.Clock.EnsureNTP(); });
    // Declared outside the step because the control start below needs it; it stays false if the
    // step fails before assigning it.
    bool afterUpdate = false;
    step([this, &afterUpdate] { afterUpdate = maintenance.UpdateMarkers.TakeUpdateRestart(); });
    step([this] { maintenance.Usb.CheckForUSB(); });
    step([this] { maintenance.RamDisk.PersistDatabasePeriodically(); });
    step([this] {
        const bool wasInStandby = equipment.Switchboard.Data.Setpoints.Mode.Get() == switchboard::ModeOff;
        maintenance.RunMarkers.RecordUncleanShutdownAlarm(wasInStandby);
        maintenance.RunMarkers.StartRunningHeartbeat();
    });

    control.StartWithFirstClient({.AfterUpdate = afterUpdate,
                                  .HardwareWatchdog = flags.EnableWatchdog,
                                  .SystemdWatchdog = maintenance.Watchdog.Active() ? systemd::Watchdog::Limit : 0s},
                                 [this] { maintenance.UpdateMarkers.OnControlStarted(); });
}

void App::startOperatorServices() {
    const auto requestCountry = [this](std::string_view code) { return host.WifiCountry.RequestWifiCountryCode(code); };
    clients.Methods.Build("the operator services", [&] {
        operatorServices.emplace(
            hmi::Context{runtime.Dispatcher, runtime.Tasks, runtime.Commands, clients, state, equipment, control},
            hmi::Operator::Options{runtime.Clock, runtime.Reads, runtime.Recorder, http::BundleChecksum(WebsiteFiles()),
                                   requestCountry});
    });
    certificates.LoadServiceCertificate();
}

Result<> App::requirePin(const std::string& pin) {
    // The services are missing until startOperatorServices has made them, and stay so if that
    // fails. Every PIN is then refused, not let through unchecked.
    if (!operatorServices) return Fail("the Service PIN cannot be checked");
    return operatorServices->Pins.Require(pin);
}

}  // namespace morva
