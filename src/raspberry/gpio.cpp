#include "raspberry/gpio.h"

#include <gpiod.h>

namespace morva::raspberry {
namespace {

using ChipHandle = std::shared_ptr<gpiod_chip>;

class KernelLine final : public OutputLine {
public:
    KernelLine(ChipHandle chip, gpiod_line* line) : chip(std::move(chip)), line(line) {}
    KernelLine(const KernelLine&) = delete;
    KernelLine& operator=(const KernelLine&) = delete;
    ~KernelLine() override { ::gpiod_line_release(line); }

    void Set(bool high) override { ::gpiod_line_set_value(line, high); }

private:
    const ChipHandle chip;
    gpiod_line* const line;
};

class KernelChip final : public GpioChip {
public:
    explicit KernelChip(gpiod_chip* opened) : chip(opened, ::gpiod_chip_close) {}

    std::unique_ptr<OutputLine> RequestOutput(unsigned offset) override {
        gpiod_line* line = ::gpiod_chip_get_line(chip.get(), offset);
        if (!line || ::gpiod_line_request_output(line, "morva", 1) < 0) return nullptr;
        return std::make_unique<KernelLine>(chip, line);
    }

private:
    const ChipHandle chip;
};

}  // namespace

Result<std::unique_ptr<GpioChip>> OpenGpioChip(const std::string& name) {
    gpiod_chip* chip = ::gpiod_chip_open_by_name(name.c_str());
    if (!chip) return FailErrno("open", name);
    return std::make_unique<KernelChip>(chip);
}

}  // namespace morva::raspberry
