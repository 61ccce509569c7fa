#include "modem/at_channel.h"

#include <algorithm>

#include "platform/thread.h"
#include "utils/lifetime.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::modem {
namespace {

constexpr std::size_t maxLineBytes = 64 * 1024;
constexpr std::size_t queueCapacity = 100;
constexpr auto maxIdleWait = 30s;

bool startsWithAny(std::string_view line, std::initializer_list<std::string_view> prefixes) {
    return std::ranges::any_of(prefixes, [&](std::string_view prefix) { return line.starts_with(prefix); });
}

bool isUrc(std::string_view line) {
    return startsWithAny(line, {"RDY", "NORMAL POWER DOWN", "*ATREADY", "+CPIN:", "NO CARRIER",
                                "+CGEV:", "+CEREG:", "+CGREG:", "+CREG:"});
}

/// "+CSQ:" for "AT+CSQ"; empty for a basic command, whose replies have no prefix.
std::string solicitedPrefix(std::string_view command) {
    const std::string upper = utils::ToUpper(command.substr(0, command.find_first_of("=?")));
    return startsWithAny(upper, {"AT+", "AT$"}) ? upper.substr(2) + ':' : "";
}

}  // namespace

AtChannel::AtChannel(std::unique_ptr<serial::Port> port, const platform::Clock& clock, const std::stop_token& stop)
    : port(std::move(port)), clock(clock), onStop(stop, [this] { close(); }) {
    reader = platform::StartThread("modem-reader", [this](const std::stop_token&) { read(); });
}

void AtChannel::close() {
    std::unique_lock lock(mutex);
    closed = true;
    lock.unlock();
    changed.notify_all();
    port->Close();
}

void AtChannel::read() {
    Logf("[modem] Reader started");
    const utils::OnExit end([this] {
        close();
        Logf("[modem] Reader exiting");
    });

    std::string line;
    std::array<char, 512> buffer{};
    while (const auto count = port->Read(buffer)) {
        for (const char byte : std::span(buffer).first(*count)) {
            if (byte != '\n') {
                line += byte;
            } else if (const std::string whole = std::exchange(line, {}); !utils::Trim(whole).empty()) {
                take(std::string(utils::Trim(whole)));
            }
        }
        if (line.size() > maxLineBytes) return;
    }
}

void AtChannel::take(std::string line) {
    if (trace) Logf("[modem] RX: {}", utils::Quote(line));
    const std::scoped_lock lock(mutex);
    const bool isReply = inFlight && ((!inFlight->empty() && line.starts_with(*inFlight)) || !isUrc(line));
    Lines& queue = isReply ? replies : unsolicited;
    if (queue.size() == queueCapacity) return Logf("[modem] Channel full, dropping message: {}", utils::Quote(line));
    queue.push_back(std::move(line));
    changed.notify_all();
}

Result<std::string> AtChannel::Execute(const std::string& command, platform::Duration timeout) {
    const auto expect = [this](std::optional<std::string> prefix) {
        const std::scoped_lock lock(mutex);
        replies.clear();
        inFlight = std::move(prefix);
    };
    expect(solicitedPrefix(command));
    const utils::OnExit done([&] { expect(std::nullopt); });

    TRY(port->Write(command + "\r\n"));
    if (trace) Logf("[modem] TX: {}", command);
    return waitForResponse(clock.Now() + timeout);
}

Result<std::string> AtChannel::waitForResponse(platform::Time deadline) {
    std::vector<std::string> lines;
    while (auto line = next(replies, deadline)) {
        if (*line == "OK") return utils::Join(lines, "\n");
        if (*line == "ERROR" || startsWithAny(*line, {"+CME ERROR", "+CMS ERROR"}))
            return Fail(Error{"error response", make_error_code(ErrorResponse)});
        lines.push_back(std::move(*line));
        if (clock.Now() >= deadline) break;
    }
    if (Closed()) return Fail("serial port closed");
    return lines.empty() ? Fail(Error{"no response", make_error_code(NoResponse)}) : Fail("no final result code");
}

std::optional<std::string> AtChannel::NextUnsolicited(platform::Time deadline, const std::stop_token& interrupt) {
    return next(unsolicited, deadline, interrupt);
}

void AtChannel::WaitIdle(platform::Duration quiet) {
    const platform::Time limit = clock.Now() + maxIdleWait;
    while (clock.Now() < limit && next(unsolicited, std::min(clock.Now() + quiet, limit))) continue;
}

bool AtChannel::Sleep(platform::Duration duration) {
    std::unique_lock lock(mutex);
    return !clock.WaitUntil(changed, lock, {}, clock.Now() + duration, [this] { return closed; });
}

bool AtChannel::Closed() const {
    const std::scoped_lock lock(mutex);
    return closed;
}

std::optional<std::string> AtChannel::next(Lines& queue, platform::Time deadline, const std::stop_token& interrupt) {
    std::unique_lock lock(mutex);
    clock.WaitUntil(changed, lock, interrupt, deadline, [&] { return closed || !queue.empty(); });
    if (queue.empty()) return std::nullopt;
    std::string line = std::move(queue.front());
    queue.pop_front();
    return line;
}

bool UrcEndsSession(std::string_view line) {
    return startsWithAny(line, {"RDY", "NORMAL POWER DOWN", "+CPIN: NOT READY", "*ATREADY"});
}

bool UrcSignalsDataLoss(std::string_view line) {
    if (startsWithAny(line, {"+CEREG: ", "+CGREG: ", "+CREG: "}))
        return !IsRegisteredState(utils::Cut(utils::Cut(line, ": ").After, ",").Before);
    return startsWithAny(
        line, {"NO CARRIER", "+CGEV: ME PDN DEACT", "+CGEV: NW PDN DEACT", "+CGEV: NW DETACH", "+CGEV: ME DETACH"});
}

bool UrcSignalsDataBack(std::string_view line) {
    return startsWithAny(line, {"+CGEV: NW PDN ACT", "+CGEV: ME PDN ACT"});
}

bool IsRegisteredState(std::string_view field) {
    return utils::Trim(field) == "1" || utils::Trim(field) == "5";
}

}  // namespace morva::modem
