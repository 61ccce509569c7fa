/*
 * Holds the table of operations by name. Services fill it through `insert` while they are built,
 * and `Invoke` finds the one that a call names; decoding and counting the arguments is left to the
 * stored operation. `Build` makes sure that a service that failed leaves no operation that reaches
 * into it.
 */
#include "ws/methods.h"

#include <exception>
#include <set>

#include "utils/log.h"

namespace morva::ws {
namespace {

std::string faultOf(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& thrown) {
        return thrown.what();
    } catch (...) {
        return "an unknown fault";
    }
}

}  // namespace

void Methods::Build(std::string_view service, const std::function<void()>& build) {
    // The names known beforehand tell the new ones apart after a failure. `insert` refuses
    // duplicates, so an older operation cannot have been replaced meanwhile.
    std::set<std::string> before;
    for (const auto& [name, operation] : operations) before.insert(name);
    try {
        build();
    } catch (...) {
        const std::string reason = fmt::format("{} did not start: {}", service, faultOf(std::current_exception()));
        for (auto& [name, operation] : operations) {
            if (before.contains(name)) continue;
            // The name stays, so clients learn the reason instead of "Unknown method". `reason` is
            // copied in because the operation outlives this block.
            operation = [reason](const HookContext& context, InvokeHandler*, const Arguments&) -> Outcome {
                return Fail("{} failed: {}", context.Method, reason);
            };
        }
        throw;
    }
}

Outcome Methods::Invoke(const HookContext& context, InvokeHandler* handler, const codec::Value& arguments) const {
    const auto found = operations.find(context.Method);
    if (found == operations.end()) {
        Logf("[ws] Client #{}: Unknown method: {}", context.SessionId, context.Method);
        return Fail("Unknown method: {}", context.Method);
    }
    // Null becomes an empty list, so a method that expects arguments still reports the wrong
    // count.
    if (arguments.IsNull()) return found->second(context, handler, {});
    if (!arguments.As<Arguments>()) return Fail("expected an array of arguments");
    return found->second(context, handler, *arguments.As<Arguments>());
}

Failure Methods::wrongCount(const HookContext& context, std::size_t expected, std::size_t got) {
    return Fail("Wrong number of arguments for {}. Expected {} got {}", context.Method, expected, got);
}

void Methods::insert(std::string name, Operation operation) {
    // Checked first because `emplace` would silently keep the old operation.
    utils::Assert(!operations.contains(name), "ws.RegisterInvokeHook(): method {} already registered", name);
    operations.emplace(std::move(name), std::move(operation));
}

}  // namespace morva::ws
