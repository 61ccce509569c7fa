/*
 * Holds one JSON or TOML value in a variant and gives the operations that must look at its kind.
 * Number is the common view of the four numeric alternatives, and IsFinite and the equality of
 * unlike kinds build on it. Objects are plain vectors of members, so Find and Set search them from
 * the front and their order survives.
 */
#include "codec/value.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morva::codec {

Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(std::string text) : data(std::move(text)) {}
Value::Value(std::string_view text) : data(std::string(text)) {}
Value::Value(const char* text) : data(std::string(text)) {}
Value::Value(Array items) : data(std::move(items)) {}
Value::Value(Object members) : data(std::move(members)) {}
Value::Value(double number) : data(number) {}
Value::Value(float number) : data(number) {}
Value::Value(std::int64_t number) : data(number) {}
// 5 is stored as int64 and 2^63 as uint64, so that an integer has one form however it was passed
// in.
Value::Value(std::uint64_t number)
    : data(std::in_range<std::int64_t>(number) ? Variant(static_cast<std::int64_t>(number)) : Variant(number)) {}
Value::Value(bool flag) : data(flag) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

std::optional<double> Value::Number() const {
    if (const auto* number = As<double>()) return *number;
    if (const auto* number = As<float>()) return *number;
    if (const auto* number = As<std::int64_t>()) return static_cast<double>(*number);
    if (const auto* number = As<std::uint64_t>()) return static_cast<double>(*number);
    return std::nullopt;
}

bool Value::IsFinite() const {
    if (const auto* members = As<Object>()) {
        return std::ranges::all_of(*members, [](const Member& member) { return member.Content.IsFinite(); });
    }
    if (const auto* items = As<Array>()) return std::ranges::all_of(*items, &Value::IsFinite);
    // Null, a boolean and a text have no number and count as finite.
    const auto number = Number();
    return !number || std::isfinite(*number);
}

const Value* Value::Find(std::string_view key) const {
    const auto* members = As<Object>();
    if (!members) return nullptr;
    const auto found = std::ranges::find(*members, key, &Member::Key);
    return found == members->end() ? nullptr : &found->Content;
}

// Replacing keeps the member's place and its Inline flag. Whatever a non-object held is lost.
void Value::Set(std::string_view key, Value value) {
    if (!As<Object>()) data = Object{};
    Object& members = *As<Object>();
    const auto found = std::ranges::find(members, key, &Member::Key);
    if (found == members.end()) {
        members.push_back({std::string(key), std::move(value)});
    } else {
        found->Content = std::move(value);
    }
}

std::string_view Value::KindName() const {
    if (IsNull()) return "null";
    if (As<bool>()) return "a boolean";
    if (As<std::string>()) return "a text";
    if (As<Array>()) return "a list";
    if (As<Object>()) return "an object";
    return "a number";
}

bool Value::operator==(const Value& other) const {
    // 1 and 1.0 lie in different alternatives and compare as doubles. The first Number() is needed
    // because two values without one, such as null and a text, would otherwise be equal.
    if (data.index() != other.data.index()) return Number() && Number() == other.Number();
    return std::visit(
        [&]<class T>(const T& mine) {
            const T& theirs = *other.As<T>();
            if constexpr (std::same_as<T, Object>) {
                // Inline is not compared, as it bears only on how TOML is laid out.
                return std::ranges::is_permutation(mine, theirs, [](const Member& a, const Member& b) {
                    return a.Key == b.Key && a.Content == b.Content;
                });
            } else {
                return mine == theirs;
            }
        },
        data);
}

}  // namespace morva::codec
