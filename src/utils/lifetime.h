#pragma once

#include <memory>
#include <utility>

namespace morva::utils {

/// A member that lets its owner hand out callbacks which may outlive it: they do nothing once the owner is gone.
/// They may be passed through any thread, but must run on the one that destroys the owner.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    template <class Callback>
    auto Bind(Callback callback) const {
        return [alive = std::weak_ptr(token), callback = std::move(callback)](auto&&... args) mutable {
            if (!alive.expired()) callback(std::forward<decltype(args)>(args)...);
        };
    }

private:
    const std::shared_ptr<char> token = std::make_shared<char>();
};

/// Runs an action when it goes out of scope.
template <class Action>
class [[nodiscard]] OnExit {
public:
    explicit OnExit(Action action) : action(std::move(action)) {}
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;
    ~OnExit() { action(); }

private:
    Action action;
};

}  // namespace morva::utils
