#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ws/sessions.h"

namespace morva::ws::ui {

/// A question as the browsers get it.
struct PromptRequest {
    std::string Group;
    /// As a rule the key of its text in the interface.
    std::string Id;
    codec::Value::Array Args;
    /// Unix seconds at which the default answer is taken; 0 is never.
    std::int64_t Due = 0;
    std::vector<std::string> Choices;
    codec::Value Default;

    static constexpr auto Fields() {
        using R = PromptRequest;
        return std::tuple{Field(&R::Group, "group"),
                          Field(&R::Id, "id"),
                          Field(&R::Args, "args").OmitEmpty(),
                          Field(&R::Due, "due").OmitEmpty(),
                          Field(&R::Choices, "choices").OmitEmpty(),
                          Field(&R::Default, "default")};
    }
};

/// A question as its raiser puts it. The answer is a choice's index (int) or yes/no (bool).
template <class Answer = int>
struct Question {
    std::string Group;
    std::string Id;
    codec::Value::Array Args;
    std::optional<platform::Timestamp> Due;
    std::vector<std::string> Choices;
    Answer Default{};
    /// Called at most once, also with the default when the prompt is dismissed or times out. It may raise and dismiss
    /// prompts, and it may outlive its raiser (see utils::Lifetime).
    std::function<void(Answer)> Callback;
};

/// The questions in front of the operator, shown on every screen until one of them answers. Owned by the dispatcher.
class Prompts {
public:
    /// Registers "UIPromptResult".
    Prompts(dispatch::Dispatcher& dispatcher, Sessions& sessions, Methods& methods);

    /// False when the same group and id are already pending.
    template <class Answer = int>
    bool Prompt(Question<Answer> question) {
        Settle settle;
        if (question.Callback) {
            settle = [callback = std::move(question.Callback)](const codec::Value& given) -> Result<> {
                Answer answer{};
                TRY(readAnswer(given, answer));
                callback(answer);
                return {};
            };
        }
        return raise({std::move(question.Group), std::move(question.Id), std::move(question.Args), 0,
                      std::move(question.Choices), question.Default},
                     question.Due, std::move(settle));
    }

    // Each of these says whether anything was pending.

    /// Gives a pending prompt new arguments in its place, without settling it: a screen that has put it aside keeps
    /// it aside, and none sees it go and come back.
    bool Update(std::string_view group, std::string_view id, codec::Value::Array args);
    bool RespondPrompt(std::string_view group, std::string_view id, const codec::Value& answer);
    bool Dismiss(std::string_view group, std::string_view id);
    bool DismissGroup(std::string_view group);

    /// Newest first.
    std::vector<PromptRequest> Pending() const;

    /// Brings a client that has just connected up to date.
    void SendTo(SessionId session);

private:
    using Settle = std::function<Result<>(const codec::Value& answer)>;

    struct PendingPrompt {
        PromptRequest Request;
        Settle Callback;
        dispatch::Timer Expiry;
    };

    static Result<> readAnswer(const codec::Value& given, int& answer);
    static Result<> readAnswer(const codec::Value& given, bool& answer);

    bool raise(PromptRequest request, std::optional<platform::Timestamp> due, Settle callback);
    /// Without an answer the default is taken.
    bool settle(std::string_view group, std::string_view id, const codec::Value* answer = nullptr);
    std::vector<PendingPrompt>::iterator find(std::string_view group, std::string_view id);
    std::optional<std::vector<PromptRequest>> listOrNull() const;
    void updateUIPrompt();

    dispatch::Dispatcher& dispatcher;
    Sessions& sessions;
    std::vector<PendingPrompt> pending;  // oldest first
};

}  // namespace morva::ws::ui
