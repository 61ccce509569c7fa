#include "modem/module.h"

#include <algorithm>

#include "utils/log.h"
#include "utils/text.h"

namespace morva::modem {
namespace {

using utils::Contains;

constexpr std::string_view accessPointName = "internet";
constexpr std::string_view simReadyReply = "+CPIN: READY";

/// After the long and the short name comes the network's number.
constexpr int lastOperatorFormat = 2;

/// The comma-separated fields of each of a reply's lines that has the prefix.
std::vector<std::vector<std::string_view>> rowsOf(std::string_view reply, std::string_view prefix) {
    std::vector<std::vector<std::string_view>> rows;
    for (const std::string_view line : utils::Split(reply, "\n")) {
        if (line.starts_with(prefix)) rows.push_back(utils::Split(utils::Cut(line, ": ").After, ","));
    }
    return rows;
}

struct Operator {
    std::string Name;
    int RAT = 0;
};

std::optional<Operator> parseOperator(std::string_view reply) {
    const auto rows = rowsOf(reply, "+COPS:");
    if (rows.empty() || rows[0].size() < 4) return std::nullopt;
    const auto words = utils::Words(utils::Trim(rows[0][2], "\""));
    const auto technology = utils::ParseInt(utils::Trim(rows[0][3]));
    if (words.empty() && !technology) return std::nullopt;
    return Operator{words.empty() ? "" : std::string(words[0]), technology.value_or(0)};
}

}  // namespace

Result<Module::Setup> Module::Initialize() {
    if (const auto quiet = channel.Execute("ATE0V1"); !quiet) return Wrap(quiet.error(), "modem not responding");
    const auto model = channel.Execute("ATI");
    if (!model) return Wrap(model.error(), "failed to get model info");

    const bool sim7670 = Contains(*model, "Model: SIM7670");
    if (Contains(*model, "Model: SIMCOM_SIM7600") && TRY(initializeSIM7600()) != Setup::Ready) return Setup::Rebooting;
    if (sim7670 && TRY(initializeSIM7670()) != Setup::Ready) return Setup::Rebooting;

    attempt("AT+CPSMS=0", "Failed to disable PSM");
    attempt("AT+CEDRXS=0", "Failed to disable eDRX");
    const auto reports = sim7670 ? std::vector{"AT+CREG=1", "AT+CEREG=1", "AT+CGEREP=1,0"}
                                 : std::vector{"AT+CREG=1", "AT+CEREG=1", "AT+CGREG=1", "AT+CGEREP=2,0"};
    for (const char* command : reports) attempt(command, fmt::format("{} failed", command));
    attempt("AT+COPS=3,0", "Failed to set operator format");
    return configureAPN();
}

Result<Module::Setup> Module::initializeSIM7600() {
    Logf("[modem] SIM7600 module detected");
    if (Contains(TRY(channel.Execute("AT+CUSBPIDSWITCH?")), "+CUSBPIDSWITCH: 9011")) return Setup::Ready;

    Logf("[modem] Switching to USB PID 9011 mode");
    // It may well leave the bus before it has answered.
    const auto switched = channel.Execute("AT+CUSBPIDSWITCH=9011,1,1");
    if (!switched && switched.error().Is(AtChannel::ErrorResponse)) return Wrap(switched.error(), "switch USB PID");
    return Setup::Rebooting;
}

Result<Module::Setup> Module::initializeSIM7670() {
    Logf("[modem] SIM7670 module detected");
    const bool dials = Contains(TRY(channel.Execute("AT+DIALMODE?")), "+DIALMODE: 0");
    if (!dials) {
        Logf("[modem] Setting dial mode");
        if (const auto set = channel.Execute("AT+DIALMODE=0"); !set) return Wrap(set.error(), "set dial mode");
    }
    const bool networks = Contains(TRY(channel.Execute("AT$MYCONFIG?")), R"($MYCONFIG:"usbnetmode",0)");
    if (!networks) {
        Logf("[modem] Setting USB mode");
        if (const auto set = channel.Execute(R"(AT$MYCONFIG="usbnetmode",0)"); !set)
            return Wrap(set.error(), "set USB mode");
    }
    if (dials && networks) return Setup::Ready;
    Reset();
    return Setup::Rebooting;
}

Result<Module::Setup> Module::configureAPN() {
    const std::string contexts = TRY(channel.Execute("AT+CGDCONT?"));
    const std::string name = utils::Quote(accessPointName);
    bool changed = false;
    for (const auto& context : rowsOf(contexts, "+CGDCONT: ")) {
        if ((context[0] != "1" && context[0] != "6") || std::ranges::count(context, name) > 0) continue;
        TRY(channel.Execute(fmt::format(R"(AT+CGDCONT={},"IPV4V6",{})", context[0], name)));
        changed = true;
    }
    return changed ? rebootModule() : Setup::Ready;
}

Result<Module::Setup> Module::rebootModule() {
    Logf("[modem] Rebooting module");
    std::ignore = channel.Execute("AT+CFUN=0");
    if (!channel.Sleep(2s)) return Fail("serial port closed");
    TRY(channel.Execute("AT+CFUN=1"));
    return Setup::Rebooting;
}

void Module::Reset() {
    Logf("[modem] Resetting module");
    if (const auto reset = channel.Execute("AT+CRESET"); !reset) {
        Logf("[modem] AT+CRESET failed ({}), trying AT+CFUN=1,1", reset.error());
        std::ignore = channel.Execute("AT+CFUN=1,1");
    }
}

void Module::attempt(const std::string& command, std::string_view complaint) {
    if (const auto done = channel.Execute(command); !done) Logf("[modem] {}: {}", complaint, done.error());
}

bool Module::CheckNetworkRegistration() {
    for (const char* query : {"AT+CEREG?", "AT+CREG?"}) {
        const std::string reply = channel.Execute(query).value_or("");
        for (const auto& row : rowsOf(reply, "+C")) {
            if (row.size() >= 2 && IsRegisteredState(row[1])) return true;
        }
    }
    return false;
}

bool Module::CheckRegistration() {
    return Contains(channel.Execute("AT+CGATT?").value_or(""), "+CGATT: 1") && CheckNetworkRegistration();
}

bool Module::SIMReady() {
    return Contains(channel.Execute("AT+CPIN?").value_or(""), simReadyReply);
}

bool Module::UpdateSignalQuality(ModemStatus& status) {
    const auto reply = channel.Execute("AT+CSQ");
    if (!reply) {
        Logf("[modem] Error getting signal quality: {}", reply.error());
        return !reply.error().Is(AtChannel::NoResponse);
    }
    for (const auto& row : rowsOf(*reply, "+CSQ:")) {
        if (const auto rssi = utils::ParseInt(utils::Trim(row[0]))) {
            status.RSSI = *rssi;
            break;
        }
    }
    return true;
}

void Module::UpdateOperatorInfo(ModemStatus& status) {
    const auto reply = channel.Execute("AT+COPS?");
    if (!reply) return Logf("[modem] Error getting operator: {}", reply.error());

    const std::optional<Operator> found = parseOperator(*reply);
    if (found && found->Name.empty() && operatorFormat < lastOperatorFormat) {
        Logf("[modem] No operator name at current format, trying format {}", ++operatorFormat);
        return attempt(fmt::format("AT+COPS=3,{}", operatorFormat), "Failed to change operator format");
    }
    status.Operator = found ? found->Name : "";
    status.RAT = found ? found->RAT : 0;
}

void Module::UpdateSIMStatus(ModemStatus& status) {
    const auto reply = channel.Execute("AT+CPIN?");
    if (!reply) return Logf("[modem] Error checking SIM status: {}", reply.error());
    if (Contains(*reply, "+CPIN: SIM BUSY") || Contains(*reply, "+CPIN: NOT READY"))
        return Logf("[modem] SIM initializing: {}", *reply);

    status.SIMReady = Contains(*reply, simReadyReply);
    if (!status.SIMReady) Logf("[modem] SIM not ready: {}", *reply);
}

}  // namespace morva::modem
