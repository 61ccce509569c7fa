#include "codec/json.h"

#include <nlohmann/json.hpp>

#include "codec/literal.h"

namespace morva::codec {
namespace {

/// Copying, comparing and destroying a Value recurse, so its depth is bounded where it comes in.
constexpr std::size_t maxDepth = 100;

/// Builds a Value from the parser's events.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    Result<Value> Take() {
        if (problem) return Fail(*problem);
        return std::move(root);
    }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return begin(Value::Object{}); }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override { return begin(Value::Array{}); }
    bool end_array() override { return end(); }

    bool key(string_t& name) override {
        open.back().As<Value::Object>()->push_back({std::move(name)});
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        problem = Error{fmt::format("invalid JSON at byte {}", position)};
        return false;
    }

private:
    bool add(Value value) {
        if (open.empty()) {
            root = std::move(value);
        } else if (auto* items = open.back().As<Value::Array>()) {
            items->push_back(std::move(value));
        } else {
            open.back().As<Value::Object>()->back().Content = std::move(value);
        }
        return true;
    }

    bool begin(Value container) {
        if (open.size() == maxDepth) problem = Error{"JSON is nested too deeply"};
        open.push_back(std::move(container));
        return !problem;
    }

    bool end() {
        Value finished = std::move(open.back());
        open.pop_back();
        return add(std::move(finished));
    }

    std::vector<Value> open;
    Value root;
    std::optional<Error> problem;
};

Result<> append(std::string& out, const Value& value) {
    std::string_view separator;
    if (const auto* members = value.As<Value::Object>()) {
        out += '{';
        for (const Member& member : *members) {
            out += std::exchange(separator, ",");
            detail::AppendText(out, member.Key);
            out += ':';
            TRY(append(out, member.Content));
        }
        out += '}';
    } else if (const auto* items = value.As<Value::Array>()) {
        out += '[';
        for (const Value& item : *items) {
            out += std::exchange(separator, ",");
            TRY(append(out, item));
        }
        out += ']';
    } else if (const auto* text = value.As<std::string>()) {
        detail::AppendText(out, *text);
    } else if (const auto* flag = value.As<bool>()) {
        out += *flag ? "true" : "false";
    } else if (value.IsNull()) {
        out += "null";
    } else {
        return detail::AppendNumber(out, value);
    }
    return {};
}

}  // namespace

Result<Value> ParseJson(std::string_view text) {
    Builder builder;
    nlohmann::json::sax_parse(text, &builder);
    return builder.Take();
}

Result<std::string> WriteJson(const Value& value) {
    std::string out;
    TRY(append(out, value));
    return out;
}

}  // namespace morva::codec
