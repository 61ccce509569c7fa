/*
 * Runs one client's calls and sends what comes of them. Call invokes the method and splits by
 * outcome: a payload or an error is written at once, an Awaited answer is left to await, and a
 * Stream to relay. Later endings hold the session only weakly and must find their entry in waiting
 * or streams, so the first one removes the entry and writes the last frame.
 */
#include "ws/session.h"

#include "utils/log.h"

namespace morva::ws {
namespace {

constexpr auto answerLimit = 30s;

Frame failedFrame(CallId call, std::string_view method, const Error& error) {
    return ErrorFrame(call, fmt::format("{} failed: {}", method, error));
}

}  // namespace

Session::Session(dispatch::Dispatcher& dispatcher, SessionId id, Roles client, Sessions::Transport transport,
                 std::unique_ptr<InvokeHandler> handler)
    : dispatcher(dispatcher),
      id(id),
      client(std::move(client)),
      transport(std::move(transport)),
      handler(std::move(handler)) {}

void Session::Call(const Methods& methods, const Request& request) {
    const Outcome outcome = invoke(methods, request);
    // Streams are looked at before the id, so that one started by a notification reaches relay and
    // is cancelled there instead of running on unheard.
    if (const Stream* stream = outcome ? std::get_if<Stream>(&*outcome) : nullptr) return relay(request, *stream);
    if (request.Id == 0) return;
    if (!outcome) return Write(ErrorFrame(request.Id, outcome.error().Text));
    if (const auto* awaited = std::get_if<Awaited>(&*outcome)) return await(request, *awaited);
    Write(DoneFrame(request.Id, std::get<Payload>(*outcome)));
}

void Session::CancelStream(CallId call) {
    // The entry is not erased here: Cancel runs the end callback set in relay, which erases it and
    // writes the done frame.
    if (const auto found = streams.find(call); found != streams.end()) found->second.Cancel();
}

void Session::CancelStreams() {
    // Emptying the map first makes the end callbacks find no entry, so they write no done frames
    // and cannot change the map being walked.
    for (const auto& [call, stream] : std::exchange(streams, {})) stream.Cancel();
}

void Session::Write(const Frame& frame) const {
    if (frame.Data) transport(frame);
}

Outcome Session::invoke(const Methods& methods, const Request& request) {
    const auto call = [&] { return methods.Invoke({id, request.Method, client}, handler.get(), request.Arguments); };
    if (request.Id == 0) {
        // Nobody waits for a notification, so its failure is absorbed without a word.
        try {
            return call();
        } catch (const std::exception& failure) {
            return Fail("Panic invoking {}: {}", request.Method, failure.what());
        }
    }
    Outcome outcome;
    const auto ran = utils::Guard("ws", [&] { outcome = call(); });
    if (ran) return outcome;
    const Failure panic = Wrap(ran.error(), "Panic invoking {}", request.Method);
    Logf("[ws] Client #{}: {}", id, panic.value());
    return panic;
}

void Session::await(const Request& request, const Awaited& awaited) {
    const std::uint64_t ticket = ++lastTicket;
    const auto finish = [weak = weak_from_this(), ticket, call = request.Id,
                         method = request.Method](const Result<Payload>& answer) {
        const auto self = weak.lock();
        // The answer and the time limit both arrive here. The first erases the ticket and writes;
        // for the second, erase gives 0.
        if (!self || self->waiting.erase(ticket) == 0) return;
        self->Write(answer ? DoneFrame(call, *answer) : failedFrame(call, method, answer.error()));
    };
    // Made even without a limit, since finish takes a missing entry to mean that the call is
    // already answered.
    dispatch::Timer& limit = waiting[ticket];
    if (awaited.Limited) limit = dispatcher.After(answerLimit, [finish] { finish(Fail("timeout")); });
    awaited.Answer->Listen([&dispatcher = dispatcher, finish](Result<Payload> answer) {
        dispatcher.Post([finish, answer = std::move(answer)] { finish(answer); });
    });
}

void Session::relay(const Request& request, const Stream& stream) {
    const CallId call = request.Id;
    // Nobody could ever cancel a stream without an id of its own.
    if (call == 0 || !streams.emplace(call, stream).second) return stream.Cancel();

    const auto opened = std::make_shared<bool>(false);
    const auto open = [send = transport, call, opened] {
        if (!std::exchange(*opened, true)) send(StreamStartFrame(call));
    };
    if (!stream.OpensWithFirstItem()) open();
    // The entry in streams must exist by now: a stream that has already ended runs its end
    // callback inside Attach, and without the entry the client would get no done frame.
    stream.Attach(
        [send = transport, call, open](const Payload& item) {
            open();
            send(StreamItemFrame(call, item));
        },
        [weak = weak_from_this(), call, method = request.Method, open](const Result<>& outcome) {
            const auto self = weak.lock();
            if (!self || self->streams.erase(call) == 0) return;
            // A stream that ended well without any item still sends ss before done; one that
            // failed before it was opened sends only the error.
            if (outcome) open();
            self->Write(outcome ? DoneFrame(call) : failedFrame(call, method, outcome.error()));
        });
}

}  // namespace morva::ws
