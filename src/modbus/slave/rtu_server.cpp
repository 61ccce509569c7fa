#include "modbus/slave/rtu_server.h"

#include "modbus/protocol.h"
#include "platform/thread.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::modbus::slave {
namespace {

constexpr std::size_t frameSize = FixedRequestSize + CrcSize;

/// A single write is recognised so that it can be refused.
bool isRequest(utils::ByteView frame) {
    const std::uint8_t code = frame[1];
    const bool known = code == function::ReadHoldingRegisters || code == function::ReadInputRegisters ||
                       code == function::WriteSingleRegister;
    return known && HasValidCrc(frame);
}

}  // namespace

RTUServer::RTUServer(std::shared_ptr<const Image> image, serial::Opener open, Path device, serial::Mode mode) {
    thread = platform::StartThread("modbus-slave", [image = std::move(image), open = std::move(open),
                                                    device = std::move(device), mode](const std::stop_token& stop) {
        const std::string name = utils::Quote(device.native());
        const auto port = open(device, mode);
        if (!port) return Logf("[hmi.modbus] Error opening serial port {} for modbus RTU: {}", name, port.error());

        Logf("[hmi.modbus] Monitoring serial port {} for modbus RTU", name);
        const std::stop_callback wake(stop, [&] { (*port)->Close(); });
        std::ignore = Serve(*image, **port);
    });
}

Result<> Serve(const Image& image, serial::Port& port) {
    // The silence between frames does not survive the UART's buffer, so a request is found by sliding a window of its
    // size over the line. That also passes over noise and the traffic of other slaves.
    utils::Bytes window;
    std::array<char, 256> buffer{};
    while (true) {
        const std::size_t count = TRY(port.Read(buffer));
        for (const char byte : std::span(buffer).first(count)) {
            if (window.size() == frameSize) window.erase(window.begin());
            window.push_back(byte);
            if (window.size() < frameSize || !isRequest(window)) continue;

            const auto reply = image.Answer(std::span(window).first(FixedRequestSize));
            if (reply) TRY(port.Write(utils::BytesToString(WithCrc(*reply))));
            window.clear();
        }
    }
}

}  // namespace morva::modbus::slave
