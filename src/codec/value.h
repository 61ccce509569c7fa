#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morva::codec {

struct Member;

/// Any JSON or TOML value. Records pass through it on their way to and from text.
class Value {
public:
    using Array = std::vector<Value>;
    /// In the order written.
    using Object = std::vector<Member>;
    /// A float stays a float, so that 0.1f is written as 0.1. Only numbers above int64's range are unsigned.
    using Variant =
        std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, float, std::string, Array, Object>;

    Value();
    Value(std::nullptr_t);
    Value(std::string text);
    Value(std::string_view text);
    Value(const char* text);
    Value(Array items);
    Value(Object members);
    Value(double number);
    Value(float number);
    Value(std::int64_t number);
    Value(std::uint64_t number);

    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T number)
        : Value(static_cast<std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>>(number)) {}

    Value(bool flag);
    /// Would otherwise turn into a boolean.
    Value(const void*) = delete;

    // Out of line: they are large, and nearly every source file would otherwise compile its own.
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    bool IsNull() const { return data.index() == 0; }

    /// Null unless the value is exactly a T.
    template <class T>
    const T* As() const {
        return std::get_if<T>(&data);
    }
    template <class T>
    T* As() {
        return std::get_if<T>(&data);
    }

    /// Any kind of number.
    std::optional<double> Number() const;
    /// Whether every number in it is neither NaN nor an infinity, however deep it lies.
    bool IsFinite() const;

    /// An object's member with exactly this key.
    const Value* Find(std::string_view key) const;

    /// Replaces or adds a member. What is not an object becomes one.
    void Set(std::string_view key, Value value);

    /// "a number", "a list" and so on, for error texts.
    std::string_view KindName() const;

    const Variant& Data() const { return data; }

    /// Numbers are equal by value, and the order of an object's members does not count.
    bool operator==(const Value& other) const;

private:
    Variant data;
};

struct Member {
    std::string Key;
    Value Content;
    /// In TOML: on one line, instead of under headers of its own.
    bool Inline = false;
};

}  // namespace morva::codec
