/*
 * Plays the module's side of the AT port for the modem tests. Write looks up the reply to a
 * command and appends it to one output string, Report appends unasked lines to the same string,
 * and Read takes bytes from its front. The test's thread and the modem's thread share this state
 * under one mutex, and a condition variable wakes a blocked reader. Plug and Unplug also change
 * the made-up /sys, where the modem is looked for.
 */
#include "modem/scripted_modem.h"

#include "utils/text.h"

namespace morva::testing {

// Apart from the read timeout, the state lives in the ScriptedModem, including the open flag, so
// one Port at a time can be in use.
class ScriptedModem::Port final : public serial::Port {
public:
    explicit Port(ScriptedModem& modem) : modem(modem) {}
    ~Port() override { Close(); }

    Result<std::size_t> Read(std::span<char> buffer) override {
        // The whole timeout passes on the clock even when output is ready. It passes before the
        // lock is taken, because Settled needs the same mutex.
        if (timeout) modem.rig.Clock.Pass(*timeout);
        std::unique_lock lock(modem.mutex);
        if (!timeout) {
            // Settled can see this flag only while the wait has released the mutex, that is, when
            // the reader is really blocked.
            modem.readerIdle = true;
            modem.changed.wait(lock, [this] { return !modem.open || !modem.plugged || !modem.output.empty(); });
            modem.readerIdle = false;
        }
        if (!modem.open || !modem.plugged) return Fail("Port has been closed");
        // What does not fit into the buffer stays in output for the next Read.
        const std::size_t count = modem.output.copy(buffer.data(), buffer.size());
        modem.output.erase(0, count);
        return count;
    }

    Result<> SetReadTimeout(std::optional<platform::Duration> limit) override {
        timeout = limit;
        return {};
    }
    Result<> SetWriteTimeout(std::optional<platform::Duration>) override { return {}; }

    Result<> Write(std::string_view bytes) override {
        const std::string command(utils::Trim(bytes));
        const std::scoped_lock lock(modem.mutex);
        if (!modem.open) return Fail("Port has been closed");
        // Orders are recorded even while the modem is mute, so a test can see what was tried in
        // vain.
        if (!command.ends_with('?') && command != "AT+CSQ") modem.orders.push_back(command);
        // An unknown command is entered with "OK"; a known one keeps its answer. An empty answer
        // still sends two line ends, but no OK.
        if (!modem.mute) modem.say(modem.answers.try_emplace(command, "OK").first->second);
        return {};
    }

    void Close() override {
        const std::scoped_lock lock(modem.mutex);
        modem.open = false;
        modem.changed.notify_all();
    }

    Result<> Drain() override { return {}; }
    Result<> ResetInputBuffer() override { return {}; }
    Result<> ResetOutputBuffer() override { return {}; }

private:
    ScriptedModem& modem;
    std::optional<platform::Duration> timeout;
};

ScriptedModem::ScriptedModem(MachineRig& rig)
    : rig(rig),
      answers{{"ATI", "Manufacturer: SIMCOM INCORPORATED\nModel: SIMCOM_SIM7600E-H\nOK"},
              {"AT+CUSBPIDSWITCH?", "+CUSBPIDSWITCH: 9011\nOK"},
              {"AT+CGDCONT?", "+CGDCONT: 1,\"IPV4V6\",\"internet\"\n+CGDCONT: 2,\"IP\",\"ims\"\nOK"},
              {"AT+CSQ", "+CSQ: 20,99\nOK"},
              {"AT+CEREG?", "+CEREG: 1,5\nOK"},
              {"AT+CGATT?", "+CGATT: 1\nOK"},
              {"AT+COPS?", "+COPS: 0,0,\"Alpha Mobile\",7\nOK"},
              {"AT+CPIN?", "+CPIN: READY\nOK"}} {}

void ScriptedModem::Plug() {
    const Path device = "sys/devices/usb1/1-1";
    rig.Root.Write(device / "idVendor", "1e0e\n");
    rig.Root.Write(device / "idProduct", "9011\n");
    rig.Root.Write(device / "authorized", "1\n");
    rig.Root.Write(device / "1-1:1.0/uevent", "");
    for (const Path entry : {"tty/ttyUSB0", "tty/ttyUSB1", "tty/ttyUSB2", "net/usb0"}) {
        rig.Root.Write("sys/class" / entry / "uevent", "");
        // Creating a link that exists throws, so a second Plug needs an Unplug before it. All four
        // entries lead to one interface, which ties the ports to usb0.
        std::filesystem::create_symlink(rig.Root / device / "1-1:1.0", rig.Root / "sys/class" / entry / "device");
    }
    const std::scoped_lock lock(mutex);
    plugged = true;
}

void ScriptedModem::Unplug() {
    std::filesystem::remove_all(rig.Root / "sys/class");
    const std::scoped_lock lock(mutex);
    // A blocked Read wakes up and fails. Until the modem then closes the port Settled stays false,
    // since open is still set.
    plugged = false;
    changed.notify_all();
}

void ScriptedModem::Answer(const std::string& command, std::string lines) {
    const std::scoped_lock lock(mutex);
    answers[command] = std::move(lines);
}

void ScriptedModem::Report(const std::string& lines) {
    const std::scoped_lock lock(mutex);
    say(lines);
}

// The caller must hold the mutex. "+CSQ: 20,99\nOK" goes out as "\r\n+CSQ: 20,99\r\nOK\r\n".
void ScriptedModem::say(const std::string& lines) {
    output += "\r\n" + utils::ReplaceAll(lines, "\n", "\r\n") + "\r\n";
    changed.notify_all();
}

void ScriptedModem::SetMute(bool on) {
    const std::scoped_lock lock(mutex);
    mute = on;
}

std::vector<std::string> ScriptedModem::TakeOrders() {
    const std::scoped_lock lock(mutex);
    return std::exchange(orders, {});
}

serial::Opener ScriptedModem::Opener() {
    return [this](const Path& path, const serial::Mode&) -> Result<std::unique_ptr<serial::Port>> {
        const std::scoped_lock lock(mutex);
        // The other two ports refuse to open, so the search has to go on to the AT port.
        if (path.filename() != "ttyUSB2") return Fail("Serial port busy");
        open = true;
        return std::make_unique<Port>(*this);
    };
}

bool ScriptedModem::Settled() const {
    const std::scoped_lock lock(mutex);
    // Empty output is checked as well as the idle flag, because the flag stays set from the moment
    // text is added until the reader has woken up.
    return !open || (plugged && readerIdle && output.empty());
}

}  // namespace morva::testing
