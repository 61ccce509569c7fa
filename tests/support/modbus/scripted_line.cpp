/*
 * Plays the far side of a serial port in memory. A port made by Opener passes each write to the
 * shared line, which queues the answer in `incoming`, either from the script or from the simulated
 * slaves, and later reads take it from there. Ports and test methods share one mutex, so a test
 * may change the line while another thread talks on it. Several ports opened on one line share the
 * same queue.
 */
#include "support/modbus/scripted_line.h"

#include "modbus/framing.h"
#include "modbus/protocol.h"
#include "serial/port_error.h"
#include "support/modbus/quodra_registers.h"
#include "utils/text.h"

namespace morva::testing {

// One opened port. Time-outs and the closed flag belong to the port, everything else to the line,
// which must outlive it.
class ScriptedLine::End final : public serial::Port {
public:
    explicit End(ScriptedLine& line) : line(line) {}

    Result<std::size_t> Read(std::span<char> buffer) override {
        std::unique_lock lock(line.mutex);
        // An unset time-out also differs from 0s, so a read without a limit is held as well. Bytes
        // already queued are still delivered first.
        if (line.holdingReads && line.incoming.empty() && readTimeout != 0s) {
            line.changed.wait(lock, [this] { return closed; });
            return serial::FailPort(serial::PortError::Closed);
        }
        // Nothing queued counts as a time-out that has passed at once, so no real time is spent.
        if (line.incoming.empty()) return 0;
        std::string& piece = line.incoming.front();
        const std::size_t count = piece.copy(buffer.data(), buffer.size());
        // A read never crosses into the next piece. With a buffer of 4, a piece of 6 bytes takes
        // two reads, of 4 and 2; an empty piece gives one read of 0 bytes.
        if (piece.erase(0, count).empty()) line.incoming.pop_front();
        return count;
    }

    Result<> Write(std::string_view bytes) override {
        const std::scoped_lock lock(line.mutex);
        if (!line.pluggedIn) return Fail("write: input/output error");
        // Without a write time-out a real port would block here; failing at once keeps the test
        // from hanging.
        if (line.stopped && !writeTimeout) return Fail("write: would wait for ever");
        if (line.stopped)
            return Fail(Error{"write: the line takes nothing", std::make_error_code(std::errc::timed_out)});
        // Only writes that the line accepted are recorded; the failures above leave neither a
        // request nor a used script entry.
        line.requests.emplace_back(bytes);
        // The script goes first, even for a request that a slave could answer. An entry without
        // pieces uses up one request and leaves it unanswered.
        if (!line.script.empty()) {
            for (const std::string& piece : line.script.front()) line.incoming.push_back(piece);
            line.script.pop_front();
        } else if (bytes.starts_with(':')) {
            // Reached only for frames that begin with a colon, so an RTU request without a script
            // entry meets silence.
            line.answerAsSlave(bytes);
        }
        return {};
    }

    Result<> ResetInputBuffer() override {
        const std::scoped_lock lock(line.mutex);
        // Drops only what has already arrived; script entries for later requests stay.
        line.incoming.clear();
        return {};
    }

    Result<> SetReadTimeout(std::optional<platform::Duration> timeout) override {
        const std::scoped_lock lock(line.mutex);
        readTimeout = timeout;
        return {};
    }
    Result<> SetWriteTimeout(std::optional<platform::Duration> timeout) override {
        const std::scoped_lock lock(line.mutex);
        writeTimeout = timeout;
        return {};
    }
    Result<> Drain() override { return {}; }
    Result<> ResetOutputBuffer() override { return {}; }
    void Close() override {
        const std::scoped_lock lock(line.mutex);
        closed = true;
        // Wakes a read held by HoldReads, which then sees `closed` and fails.
        line.changed.notify_all();
    }

private:
    ScriptedLine& line;
    std::optional<platform::Duration> readTimeout;
    std::optional<platform::Duration> writeTimeout;
    bool closed = false;
};

// The opener keeps a pointer to this line, so the line must outlive it too.
serial::Opener ScriptedLine::Opener() {
    return [this](const Path& device, const serial::Mode& mode) -> Result<std::unique_ptr<serial::Port>> {
        const std::scoped_lock lock(mutex);
        if (!pluggedIn) return Fail("open {}: no such file or directory", device);
        if (outOfDescriptors) {
            return Fail(Error{fmt::format("open {}: too many open files", device.native()),
                              std::make_error_code(std::errc::too_many_files_open)});
        }
        openings.push_back(mode);
        return std::make_unique<End>(*this);
    };
}

// Expects the mutex to be held by the caller. After the colon each byte takes two hex digits: in
// ":010350000001" the slave is 1, the function 3, the address 0x5000 = 20480 and the count 1. The
// checksum that follows is not looked at.
void ScriptedLine::answerAsSlave(std::string_view frame) {
    const auto field = [&](std::size_t at, std::size_t digits) {
        return *utils::ParseInt(frame.substr(at, digits), 16);
    };
    const int slave = field(1, 2);
    const int address = field(5, 4);
    const bool isWrite = field(3, 2) == modbus::function::WriteSingleRegister;
    // Counted before the slave is looked up, so reads that a silent or absent slave ignores show
    // in Reads too.
    if (!isWrite) ++reads[{slave, address}];
    if (!slaves.contains(slave) || silent.contains(slave)) return;

    if (isWrite) {
        writes[{slave, address}].push_back(slaves[slave][address] = field(9, 4));
        // A successful write of a single register is answered with the request itself.
        incoming.emplace_back(frame);
        return;
    }
    const int count = field(9, 4);
    // The header of the reply: slave, function and the number of data bytes, two for each
    // register.
    utils::Bytes reply{static_cast<std::uint8_t>(slave), modbus::function::ReadHoldingRegisters,
                       static_cast<std::uint8_t>(2 * count)};
    for (int at = address; at < address + count; ++at) {
        // DOReadBack mirrors DO, so a written output reads back at once, and a value put into
        // DOReadBack with Set is never sent. Looking up a register that is lacking creates it as
        // 0.
        utils::AppendBigEndian<std::uint16_t>(reply, slaves[slave][at == reg::DOReadBack ? reg::DO : at]);
    }
    incoming.push_back(AsciiFrame(reply));
}

// Ports that are already open stay usable for reading what is queued, but their writes fail until
// it is plugged in again.
void ScriptedLine::SetPluggedIn(bool isPluggedIn) {
    const std::scoped_lock lock(mutex);
    pluggedIn = isPluggedIn;
}

void ScriptedLine::SetOutOfDescriptors(bool isOut) {
    const std::scoped_lock lock(mutex);
    outOfDescriptors = isOut;
}

void ScriptedLine::SetStopped(bool isStopped) {
    const std::scoped_lock lock(mutex);
    stopped = isStopped;
}

// Looked at only when a read begins, and there is no way back for this line.
void ScriptedLine::HoldReads() {
    const std::scoped_lock lock(mutex);
    holdingReads = true;
}

std::vector<serial::Mode> ScriptedLine::Openings() const {
    const std::scoped_lock lock(mutex);
    return openings;
}

void ScriptedLine::Reply(std::vector<std::string> pieces) {
    const std::scoped_lock lock(mutex);
    script.push_back(std::move(pieces));
}

void ScriptedLine::Inject(std::string bytes) {
    const std::scoped_lock lock(mutex);
    incoming.push_back(std::move(bytes));
}

std::vector<std::string> ScriptedLine::Requests() const {
    const std::scoped_lock lock(mutex);
    return requests;
}

void ScriptedLine::Set(int slave, int address, int value) {
    const std::scoped_lock lock(mutex);
    slaves[slave][address] = value;
}

int ScriptedLine::Get(int slave, int address) const {
    const std::scoped_lock lock(mutex);
    // Throws for a slave that has no register yet; only a missing register of a known slave gives
    // 0. DOReadBack is not redirected here as it is on the wire.
    const std::map<int, int>& registers = slaves.at(slave);
    return registers.contains(address) ? registers.at(address) : 0;
}

void ScriptedLine::SetSilent(int slave, bool isSilent) {
    const std::scoped_lock lock(mutex);
    if (isSilent) {
        silent.insert(slave);
    } else {
        silent.erase(slave);
    }
}

std::vector<int> ScriptedLine::TakeWrites(int slave, int address) {
    const std::scoped_lock lock(mutex);
    // Leaves an empty list behind, so a second call returns only newer writes.
    return std::exchange(writes[{slave, address}], {});
}

int ScriptedLine::Reads(int slave, int address) const {
    const std::scoped_lock lock(mutex);
    return reads.contains({slave, address}) ? reads.at({slave, address}) : 0;
}

std::string RtuFrame(const utils::Bytes& message) {
    return std::string(utils::BytesToString(modbus::RTU.Encode(message)));
}

std::string AsciiFrame(const utils::Bytes& message) {
    return std::string(utils::BytesToString(modbus::ASCII.Encode(message)));
}

}  // namespace morva::testing
