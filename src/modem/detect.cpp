#include "modem/detect.h"

#include <algorithm>

#include "utils/text.h"

namespace morva::modem {
namespace {

constexpr std::string_view knownVendors[] = {"1e0e", "2c7c", "19d1"};
constexpr std::string_view knownProducts[] = {"9011", "9001"};

constexpr int baudRate = 115200;
constexpr auto probeReadLimit = 200ms;
constexpr int maxDrainReads = 4;
constexpr auto probeReplyLimit = 1500ms;

/// Empty when the link leads nowhere.
Path resolved(const Path& link) {
    std::error_code broken;
    return std::filesystem::canonical(link, broken);
}

Path usbDeviceDir(const Path& deviceLink) {
    for (Path path = resolved(deviceLink); path != path.parent_path(); path = path.parent_path()) {
        if (utils::Exists(path / "idVendor")) return path;
    }
    return {};
}

bool selects(const Selector& selector, const Path& usbDevice) {
    const std::string vendor = utils::ReadTrimmed(usbDevice / "idVendor");
    const std::string product = utils::ReadTrimmed(usbDevice / "idProduct");
    if (vendor.empty() || product.empty()) return false;
    if (selector.VendorID.empty())
        return std::ranges::count(knownVendors, vendor) > 0 || std::ranges::count(knownProducts, product) > 0;
    const auto matches = [](std::string_view wanted, std::string_view id) { return wanted == "*" || wanted == id; };
    return matches(selector.VendorID, vendor) && matches(selector.ProductID, product);
}

int portNumber(const ModemDevice& device) {
    const std::string_view path = device.Port.native();
    return utils::ParseInt(path.substr(path.find_last_not_of("0123456789") + 1)).value_or(0);
}

bool isText(char byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || (byte >= ' ' && byte <= '~');
}

bool hasATOKLine(std::string_view text) {
    return std::ranges::any_of(utils::Split(text, "\n"), [](auto line) { return utils::Trim(line) == "OK"; });
}

Result<bool> answersAT(serial::Port& port, const platform::Clock& clock, const std::stop_token& stop) {
    std::array<char, 512> buffer{};
    TRY(port.SetReadTimeout(probeReadLimit));
    for (int i = 0; i < maxDrainReads && port.Read(buffer).value_or(0) > 0;) ++i;

    TRY(port.Write("AT\r\n"));
    std::string received;
    const platform::Time deadline = clock.Now() + probeReplyLimit;
    while (!hasATOKLine(received)) {
        if (clock.Now() >= deadline || stop.stop_requested()) return false;
        received.append(buffer.data(), TRY(port.Read(buffer)));
        // The diagnostic port speaks a binary protocol.
        if (!std::ranges::all_of(received, isText)) return false;
    }
    TRY(port.SetReadTimeout(std::nullopt));
    return true;
}

}  // namespace

Result<Selector> ParseSpec(std::string_view text) {
    if (text == "auto") return Selector{};
    if (!text.starts_with("usb:")) return Selector{.Port = text};
    const auto parts = utils::Split(text, ":");
    if (parts.size() != 3 || parts[1].empty() || parts[2].empty())
        return Fail("invalid USB ID {}, want usb:<vendor>:<product>", utils::Quote(text));
    return Selector{std::string(parts[1]), std::string(parts[2])};
}

std::vector<ModemDevice> DetectModemDevices(const platform::Machine& machine, const Selector& selector) {
    if (!selector.Port.empty()) {
        const Path node = resolved(selector.Port);
        if (node.empty()) return {};
        return {{selector.Port, usbDeviceDir(machine.At("/sys/class/tty") / node.filename() / "device")}};
    }

    std::vector<ModemDevice> candidates;
    for (const char* pattern : {"/sys/class/tty/ttyUSB*/device", "/sys/class/tty/ttyACM*/device"}) {
        for (const Path& link : machine.Glob(pattern)) {
            const Path usbDevice = usbDeviceDir(link);
            if (!usbDevice.empty() && selects(selector, usbDevice))
                candidates.push_back({machine.At("/dev") / link.parent_path().filename(), usbDevice});
        }
    }
    std::ranges::stable_sort(candidates, {}, portNumber);
    // A module's first two ports are as a rule those for diagnostics and for GPS.
    if (candidates.size() >= 3) std::ranges::rotate(candidates, candidates.begin() + 2);
    return candidates;
}

std::unique_ptr<serial::Port> ProbeATPort(const Path& path, const serial::Opener& open, const platform::Clock& clock,
                                          const std::stop_token& stop) {
    auto port = open(path, {.BaudRate = baudRate});
    return port && answersAT(**port, clock, stop).value_or(false) ? std::move(*port) : nullptr;
}

std::string FindModemNetInterface(const platform::Machine& machine, const Path& sysfsPath) {
    if (sysfsPath.empty()) return {};
    for (const Path& link : machine.Glob("/sys/class/net/*/device")) {
        if ((resolved(link) / "").native().starts_with((sysfsPath / "").native())) return link.parent_path().filename();
    }
    return {};
}

}  // namespace morva::modem
