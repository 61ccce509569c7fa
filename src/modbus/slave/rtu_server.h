#pragma once

#include <memory>
#include <thread>

#include "modbus/slave/image.h"
#include "serial/port.h"

namespace morva::modbus::slave {

/// Answers RTU requests on one serial port, on a thread of its own, until it is destroyed or the port fails.
class RTUServer {
public:
    RTUServer(std::shared_ptr<const Image> image, serial::Opener open, Path device, serial::Mode mode);

private:
    std::jthread thread;
};

/// Returns when the port is closed or fails.
Result<> Serve(const Image& image, serial::Port& port);

}  // namespace morva::modbus::slave
