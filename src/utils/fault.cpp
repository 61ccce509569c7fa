#include "utils/fault.h"

#include <array>
#include <cstdlib>
#include <memory>

#include <execinfo.h>

#include "utils/log.h"

namespace morva::utils {
namespace {

std::string stackTrace() {
    std::array<void*, 32> frames{};
    const int count = backtrace(frames.data(), frames.size());
    const std::unique_ptr<char*[], void (*)(void*)> names(backtrace_symbols(frames.data(), count), std::free);
    std::string text;
    for (int i = 1; names && i < count; ++i) text += fmt::format("\n  {}", names[i]);
    return text;
}

Failure report(std::string_view component, std::string_view text, std::string_view stack) {
    Logf("[{}] Panic: {}", component, text);
    Logf("[{}] Stack: {}", component, stack);
    return Fail("{}", text);
}

}  // namespace

Fault::Fault(const std::string& text) : std::logic_error(text), stack(stackTrace()) {}

void AssertNotReached() {
    throw Fault("assert not reached");
}

Result<> Guard(std::string_view component, const std::function<void()>& work) {
    try {
        work();
        return {};
    } catch (const Fault& fault) {
        return report(component, fault.what(), fault.Stack());
    } catch (const std::exception& exception) {
        return report(component, exception.what(), stackTrace());
    }
}

}  // namespace morva::utils
