#include "ws/methods.h"

#include "utils/log.h"

namespace morva::ws {

Outcome Methods::Invoke(const HookContext& context, InvokeHandler* handler, const codec::Value& arguments) const {
    const auto found = operations.find(context.Method);
    if (found == operations.end()) {
        Logf("[ws] Client #{}: Unknown method: {}", context.SessionId, context.Method);
        return Fail("Unknown method: {}", context.Method);
    }
    if (arguments.IsNull()) return found->second(context, handler, {});
    if (!arguments.As<Arguments>()) return Fail("expected an array of arguments");
    return found->second(context, handler, *arguments.As<Arguments>());
}

Failure Methods::wrongCount(const HookContext& context, std::size_t expected, std::size_t got) {
    return Fail("Wrong number of arguments for {}. Expected {} got {}", context.Method, expected, got);
}

void Methods::insert(std::string name, Operation operation) {
    utils::Assert(!operations.contains(name), "ws.RegisterInvokeHook(): method {} already registered", name);
    operations.emplace(std::move(name), std::move(operation));
}

}  // namespace morva::ws
