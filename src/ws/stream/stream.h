#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ws/payload.h"

namespace morva::ws::stream {

/// The result of a method that goes on feeding its caller. Copies are the same stream. Owned by the dispatcher.
class Stream {
public:
    /// `name` is for the log.
    explicit Stream(std::string name);

    /// Does nothing once the stream has ended. A value that cannot be encoded is dropped with a log line.
    template <class T>
    void Send(const T& value) const {
        offer(ToPayload(value));
    }

    /// Ends the stream; the client, the end of its connection and the producer may all do so. Only the first counts.
    void Cancel() const;
    /// Ends it with an error for the client.
    void Abort(Error reason) const;
    bool Ended() const;

    /// The client learns of the stream only with its first item, so that a stream that fails before then fails the
    /// call: for a stream that begins with what must first be read.
    void OpenWithFirstItem() const;
    bool OpensWithFirstItem() const;

    /// Runs when the stream ends, for a producer that has something to release.
    void OnCancel(std::function<void()> action) const;

    /// For the RPC layer: takes the items sent so far and all later ones.
    void Attach(std::function<void(const Payload&)> onItem, std::function<void(const Result<>&)> onEnd) const;

private:
    friend class Topics;
    struct State;
    explicit Stream(std::shared_ptr<State> state) : state(std::move(state)) {}

    void offer(const Result<Payload>& item) const;

    std::shared_ptr<State> state;
};

/// Named topics whose values go to every client that has a stream of them open. Owned by the dispatcher.
class Topics {
public:
    Stream Start(const std::string& name);

    /// `initial`, as a rule the present state, is the first item.
    template <class T>
    Stream Start(const std::string& name, const T& initial) {
        Stream stream = Start(name);
        stream.Send(initial);
        return stream;
    }

    /// Costs only a lookup while nobody listens.
    template <class T>
    void Relay(std::string_view name, const T& value) {
        if (HasStreams(name)) offer(name, ToPayload(value));
    }

    bool HasStreams(std::string_view name) const { return topics->contains(name); }

private:
    using Table = std::multimap<std::string, std::shared_ptr<Stream::State>, std::less<>>;

    void offer(std::string_view name, const Result<Payload>& item);

    const std::shared_ptr<Table> topics = std::make_shared<Table>();
};

}  // namespace morva::ws::stream

namespace morva::ws {
using stream::Stream;
}
