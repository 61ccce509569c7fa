#include "codec/json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "codec/literal.h"
#include "utils/text.h"

namespace morva::codec {
namespace {

/// Copying, comparing and destroying a Value recurse, so its depth is bounded where it comes in.
constexpr std::size_t maxDepth = 100;

/// A number that JSON cannot spell, put in the text as a null: which null it is, in the order of the nulls.
struct Spelled {
    std::size_t Null = 0;
    double Number = 0;
};

/// Builds a Value from the parser's events.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    Builder() = default;
    explicit Builder(std::vector<Spelled> spelled) : spelled(std::move(spelled)) {}

    Result<Value> Take() {
        if (problem) return Fail(*problem);
        return std::move(root);
    }

    bool null() override {
        const std::size_t null = nulls++;
        if (next < spelled.size() && spelled[next].Null == null) return add(spelled[next++].Number);
        return add(nullptr);
    }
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
    std::vector<Spelled> spelled;
    std::size_t nulls = 0;
    std::size_t next = 0;
};

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' || c == '-';
}

/// Puts a null in the place of each NaN, Infinity, -Infinity and number too large for a double outside the texts,
/// and notes which null stands for what.
std::vector<Spelled> respell(std::string& text) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr std::pair<std::string_view, double> words[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN()}, {"Infinity", infinity}, {"-Infinity", -infinity}};
    std::vector<Spelled> spelled;
    std::size_t nulls = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\') ++at;
            }
            ++at;
            continue;
        }
        if (!isWordCharacter(c)) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && isWordCharacter(text[end])) ++end;
        const std::string_view word = std::string_view(text).substr(at, end - at);
        std::optional<double> number;
        for (const auto& [name, meaning] : words) {
            if (word == name) number = meaning;
        }
        double parsed = 0;
        if (const auto [rest, failed] = std::from_chars(word.data(), word.data() + word.size(), parsed);
            !number && failed == std::errc::result_out_of_range && rest == word.data() + word.size()) {
            // Too small a number is read as 0 by the parser itself; this one is too large.
            const bool tiny = utils::Contains(word, "e-") || utils::Contains(word, "E-");
            if (!tiny) number = word.starts_with('-') ? -infinity : infinity;
        }
        if (number) {
            spelled.push_back({nulls, *number});
            text.replace(at, word.size(), "null");
            end = at + 4;
        }
        if (word == "null" || number) ++nulls;
        at = end;
    }
    return spelled;
}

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

Result<Value> ParseJsonLeniently(std::string_view text) {
    Result<Value> strict = ParseJson(text);
    if (strict) return strict;
    std::string respelled(text);
    std::vector<Spelled> spelled = respell(respelled);
    if (spelled.empty()) return strict;
    Builder builder(std::move(spelled));
    nlohmann::json::sax_parse(respelled, &builder);
    return builder.Take();
}

Result<std::string> WriteJson(const Value& value) {
    std::string out;
    TRY(append(out, value));
    return out;
}

}  // namespace morva::codec
