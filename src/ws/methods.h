#pragma once

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <variant>

#include "ws/client.h"
#include "ws/deferred.h"
#include "ws/stream/stream.h"

namespace morva::ws {

/// An answer that is still to come.
struct Awaited {
    std::shared_ptr<Promise> Answer;
    bool Limited = true;
};

/// What a call has come to. A failure's text is the one that the client gets.
using Outcome = Result<std::variant<Payload, Awaited, Stream>>;

/// The operations that clients call by name. Owned by the dispatcher, where they also run.
///
/// The signature says the rest. Arguments are decoded into the parameters, after an optional `const HookContext&`.
/// The result is nothing, a value, utils::Bytes, a Deferred, a LongResult or a Stream, or a Result of one of these.
class Methods {
public:
    /// An operation of the calling connection's own handler.
    template <std::derived_from<InvokeHandler> Handler, class Signature>
    void Add(std::string name, Signature Handler::* method) {
        add(std::move(name), method, [method](InvokeHandler* handler, auto&&... args) {
            utils::Assert(handler != nullptr, "the connection has no handler");
            return (dynamic_cast<Handler&>(*handler).*method)(std::move(args)...);
        });
    }

    /// An operation of a service that all connections share. The service must outlive the dispatcher's last job.
    template <class Service, class Signature>
    void HookInvoke(std::string name, std::type_identity_t<Service>& service, Signature Service::* method) {
        add(std::move(name), method,
            [&service, method](InvokeHandler*, auto&&... args) { return (service.*method)(std::move(args)...); });
    }

    template <class Function>
    void HookInvoke(std::string name, Function function) {
        add(std::move(name), &Function::operator(),
            [function](InvokeHandler*, auto&&... args) { return function(std::move(args)...); });
    }

    /// Builds a service that adds its methods here. If building throws, the objects that they would reach are gone:
    /// each method added meanwhile answers that the service did not start, and the failure goes on.
    void Build(std::string_view service, const std::function<void()>& build);

    /// `arguments` is a list, or null for none. What the operation throws is passed on.
    Outcome Invoke(const HookContext& context, InvokeHandler* handler, const codec::Value& arguments) const;

private:
    using Arguments = codec::Value::Array;
    using Operation = std::function<Outcome(const HookContext&, InvokeHandler*, const Arguments&)>;

    template <class Class, class R, class... Params, class Call>
    void add(std::string name, R (Class::*)(Params...), Call call) {
        insert(std::move(name), bind<std::remove_cvref_t<Params>...>(std::move(call)));
    }

    template <class Class, class R, class... Params, class Call>
    void add(std::string name, R (Class::*)(Params...) const, Call call) {
        insert(std::move(name), bind<std::remove_cvref_t<Params>...>(std::move(call)));
    }

    template <class... Params, class Call>
    static Operation bind(Call call) {
        return [call](const HookContext& context, InvokeHandler* handler, const Arguments& arguments) -> Outcome {
            constexpr std::size_t expected = (0 + ... + !std::same_as<Params, HookContext>);
            // A value that cannot be read is the error to tell, whatever the count.
            std::tuple<Params...> values;
            [[maybe_unused]] std::size_t next = 0;
            Result<> read;
            std::apply([&](auto&... value) { ((read = read ? fill(value, context, arguments, next) : read), ...); },
                       values);
            TRY(read);
            if (arguments.size() != expected) return wrongCount(context, expected, arguments.size());

            const auto run = [&] {
                return std::apply([&](auto&... value) { return call(handler, value...); }, values);
            };
            if constexpr (std::is_void_v<decltype(run())>) {
                run();
                return Payload{};
            } else {
                return outcomeOf(context, run());
            }
        };
    }

    template <class T>
    static Result<> fill(T& value, const HookContext& context, const Arguments& arguments, std::size_t& next) {
        if constexpr (std::same_as<T, HookContext>) {
            value = context;
        } else if (next == arguments.size()) {
            return {};
        } else if (codec::Record<T> && !arguments[next].As<codec::Value::Object>()) {
            // Null would read as a record of empty fields: a firewall with every entry off, for one.
            ++next;
            return Fail("Error parsing argument #{} for {}: expected an object, found {}", next, context.Method,
                        arguments[next - 1].KindName());
        } else {
            const codec::Value& argument = arguments[next++];
            // An argument kept as it came would carry the number on, to a file or to every browser.
            Result<> decoded = argument.IsFinite() ? Result<>() : Fail("it holds NaN or an infinity");
            if (decoded) decoded = codec::Decode(argument, value);
            if (!decoded) return Wrap(decoded.error(), "Error parsing argument #{} for {}", next, context.Method);
        }
        return {};
    }

    template <class T>
    static Outcome outcomeOf(const HookContext& context, const T& result) {
        if constexpr (codec::detail::is<T, Result>) {
            if (!result) return Wrap(result.error(), "{} failed", context.Method);
            if constexpr (std::same_as<T, Result<>>) {
                return Payload{};
            } else {
                return outcomeOf(context, *result);
            }
        } else if constexpr (codec::detail::is<T, Deferred> || codec::detail::is<T, LongResult>) {
            return Awaited{result.Shared(), codec::detail::is<T, Deferred>};
        } else if constexpr (std::same_as<T, Stream>) {
            return result;
        } else {
            return TRY(ToPayload(result));
        }
    }

    static Failure wrongCount(const HookContext& context, std::size_t expected, std::size_t got);
    void insert(std::string name, Operation operation);

    std::map<std::string, Operation> operations;
};

}  // namespace morva::ws
