#pragma once

#include <memory>
#include <string>

#include "utils/result.h"

namespace morva::raspberry {

/// A GPIO line that this process drives for as long as the object lives.
class OutputLine {
public:
    virtual ~OutputLine() = default;
    virtual void Set(bool high) = 0;
};

class GpioChip {
public:
    virtual ~GpioChip() = default;
    /// Claims the line as an output, driven high. Null when it cannot be had.
    virtual std::unique_ptr<OutputLine> RequestOutput(unsigned offset) = 0;
};

/// Such as "gpiochip0". Its lines may outlive the chip object.
Result<std::unique_ptr<GpioChip>> OpenGpioChip(const std::string& name);

}  // namespace morva::raspberry
