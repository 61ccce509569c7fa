#pragma once

// Between C++ values and codec::Value: booleans, numbers, enumerations (as their numbers), texts, records, optional and
// shared_ptr (absent is null), vector, array, and map with text or integer keys. Variants and other ranges can be
// written only. A type with a form of its own has `Value ToValue() const` and `Result<> FromValue(const Value&)`.

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/field.h"
#include "codec/value.h"
#include "utils/result.h"
#include "utils/text.h"

namespace morva::codec {

template <class T>
Value Encode(const T& source, Format format = Format::Json);

/// Reads over the present content: fields that `value` does not name keep theirs, as do those it gives a wrong type.
/// Lists are replaced and tables merged. The first failure is returned, with the path to it. A number outside its
/// field's range is such a failure: this is how a client's record is read, and a client is told what it sent wrong.
template <class T>
Result<> Decode(const Value& value, T& target, Format format = Format::Json);

/// The same for what a file or an archive holds, which nobody is there to correct: a number outside its field's range
/// is brought to the nearest end of it (NaN leaves the field as it was), the rest of the record is read as it stands,
/// and each such number is told in `bounded`, with the path to it.
template <class T>
Result<> DecodeBounding(const Value& value, T& target, Format format, std::vector<Error>& bounded);

/// Compares field by field, and through pointers.
template <class T>
bool Equal(const T& a, const T& b);

namespace detail {

/// How a value is being read.
struct Reading {
    Format In = Format::Json;
    /// Where the numbers brought into their fields' ranges are told; null where such a number is refused.
    std::vector<Error>* Bounded = nullptr;
};

template <class T>
Result<> Read(const Value& value, T& target, const Reading& reading);

template <class T, template <class...> class Template>
inline constexpr bool is = false;
template <template <class...> class Template, class... Args>
inline constexpr bool is<Template<Args...>, Template> = true;

template <class T>
concept Custom = requires(const T& value) { value.ToValue(); };
template <class T>
concept Text = std::convertible_to<const T&, std::string_view> && !std::same_as<T, std::nullptr_t>;
template <class T>
concept Nullable = is<T, std::optional> || is<T, std::shared_ptr>;
template <class T>
concept Table = requires { typename T::mapped_type; };
template <class T>
concept List = std::ranges::range<T> && !Text<T> && !Table<T>;
/// Enumerations travel as their numbers.
template <class T>
concept Number = (std::is_arithmetic_v<T> && !std::same_as<T, bool>) || std::is_enum_v<T>;

Failure Mismatch(const Value& found, std::string_view expected);
Result<std::int64_t> SignedIn(const Value& value, std::int64_t low, std::int64_t high);
Result<std::uint64_t> UnsignedIn(const Value& value, std::uint64_t high);
Result<double> NumberWithin(const Value& value, double magnitude);

/// The member for a field: the last with exactly its key, else the last that differs only in case.
const Value* Lookup(const Value::Object& members, std::string_view key);

/// Keeps the first failure of a list's items or a record's fields.
void Note(Result<>& first, const Result<>& next, std::string_view where);

/// Puts `where` in front of what has been told in `reading` since it held `count` notes.
void Locate(const Reading& reading, std::size_t count, std::string_view where);

/// Checks every number in `value` against `bounds`. Where the reading bounds them, one outside is brought within and
/// told; else the first is the failure. One that has no nearest, NaN or any number of an enumeration, whose neighbour
/// means something else, becomes null, which leaves its target as it was.
Result<> Bound(Value& value, const Bounds& bounds, const Reading& reading, bool nearest);

/// The innermost type of a list, a table or an optional.
template <class T>
struct Innermost {
    using Type = T;
};
template <class T>
struct Innermost<std::optional<T>> : Innermost<T> {};
template <class T>
struct Innermost<std::shared_ptr<T>> : Innermost<std::remove_const_t<T>> {};
template <class T, class Allocator>
struct Innermost<std::vector<T, Allocator>> : Innermost<T> {};
template <class T, std::size_t Size>
struct Innermost<std::array<T, Size>> : Innermost<T> {};
template <class Key, class T, class Compare, class Allocator>
struct Innermost<std::map<Key, T, Compare, Allocator>> : Innermost<T> {};

/// Whether every number in `value` lies within `bounds`.
bool Within(const Value& value, const Bounds& bounds);

template <Record T, class Visit>
void ForEachField(const Visit& visit) {
    static constexpr auto fields = T::Fields();
    std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}

template <class T>
bool IsEmpty(const T& value, Format format) {
    if constexpr (Record<T>) {
        bool empty = format == Format::Toml;
        ForEachField<T>([&](const auto& field) { empty = empty && IsEmpty(value.*field.Member, format); });
        return empty;
    } else if constexpr (std::same_as<T, Value>) {
        return value.IsNull();
    } else if constexpr (Nullable<T>) {
        return !value;
    } else if constexpr (std::ranges::range<T>) {
        return std::ranges::empty(value);
    } else if constexpr (std::is_scalar_v<T>) {
        return value == T{};
    } else {
        return Encode(value, format).IsNull();
    }
}

void Append(Value::Object& members, const Form& form, Value value);

template <class T>
void EncodeField(Value::Object& members, const Form& form, const T& value, Format format) {
    if (!form.Present || (form.OmitEmpty && IsEmpty(value, format))) return;
    Append(members, form, form.NullIfEmpty && IsEmpty(value, format) ? Value() : Encode(value, format));
}

/// A member or an item given as null keeps what it has, as the browsers expect; only a number that stands alone must
/// be one.
template <class T>
Result<> DecodePart(const Value& value, T& target, const Reading& reading, std::string_view where) {
    if (Number<T> && value.IsNull()) return {};
    const std::size_t told = reading.Bounded ? reading.Bounded->size() : 0;
    Result<> result = Read(value, target, reading);
    Locate(reading, told, where);
    return result;
}

template <class T, class Entry>
void DecodeField(const Value& record, const Entry& field, T& target, const Reading& reading, Result<>& result) {
    const Form& form = field.In(reading.In);
    if (!form.Present) return;
    const Value* value = form.Embedded ? &record : Lookup(*record.As<Value::Object>(), form.Key);
    if (!value) return;
    if (!field.Bounds() || Within(*value, *field.Bounds())) {
        return Note(result, DecodePart(*value, target, reading, form.Key), form.Key);
    }
    Value bounded = *value;
    const std::size_t told = reading.Bounded ? reading.Bounded->size() : 0;
    const Result<> within = Bound(bounded, *field.Bounds(), reading, !std::is_enum_v<typename Innermost<T>::Type>);
    Locate(reading, told, form.Key);
    if (!within) return Note(result, within, form.Key);
    // A number alone that had no nearest keeps what it has.
    if (!bounded.IsNull()) Note(result, DecodePart(bounded, target, reading, form.Key), form.Key);
}

template <class T>
Result<> DecodeScalar(const Value& value, T& target) {
    using Limits = std::numeric_limits<T>;
    if constexpr (std::same_as<T, bool> || std::same_as<T, std::string>) {
        if (!value.As<T>()) return Mismatch(value, Value(T{}).KindName());
        target = *value.As<T>();
    } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> number{};
        TRY(DecodeScalar(value, number));
        target = static_cast<T>(number);
    } else if constexpr (std::floating_point<T>) {
        target = static_cast<T>(TRY(NumberWithin(value, Limits::max())));
    } else if constexpr (std::is_signed_v<T>) {
        target = static_cast<T>(TRY(SignedIn(value, Limits::min(), Limits::max())));
    } else {
        target = static_cast<T>(TRY(UnsignedIn(value, Limits::max())));
    }
    return {};
}

template <Nullable T>
Result<> DecodeNullable(const Value& value, T& target, const Reading& reading) {
    using Content = std::remove_cvref_t<decltype(*target)>;
    Content content = target ? *target : Content{};
    Result<> result = Read(value, content, reading);
    if (!result && !Record<Content>) return result;
    if constexpr (is<T, std::optional>) {
        target = std::move(content);
    } else {
        target = std::make_shared<Content>(std::move(content));
    }
    return result;
}

template <List T>
Result<> DecodeList(const Value& value, T& target, const Reading& reading) {
    const auto* items = value.As<Value::Array>();
    if (!items) return Mismatch(value, "a list");
    if constexpr (is<T, std::vector>) target = T(items->size());
    Result<> result;
    for (std::size_t i = 0; i < std::min(items->size(), target.size()); ++i) {
        typename T::value_type item = std::move(target[i]);
        const std::string where = std::to_string(i);
        Note(result, DecodePart((*items)[i], item, reading, where), where);
        target[i] = std::move(item);
    }
    return result;
}

template <Table T>
Result<> DecodeTable(const Value& value, T& target, const Reading& reading) {
    using Key = typename T::key_type;
    const auto* members = value.As<Value::Object>();
    if (!members) return Mismatch(value, "an object");
    Result<> result;
    for (const Member& member : *members) {
        typename T::mapped_type item{};
        Result<> read = DecodePart(member.Content, item, reading, member.Key);
        if constexpr (std::integral<Key>) {
            const auto key = utils::ParseInt<Key>(member.Key);
            if (!key) read = Fail("the key is not a whole number");
            if (read) target[*key] = std::move(item);
        } else if (read) {
            target[member.Key] = std::move(item);
        }
        Note(result, read, member.Key);
    }
    return result;
}

}  // namespace detail

template <class T>
Value Encode(const T& source, Format format) {
    if constexpr (detail::Custom<T>) {
        return source.ToValue();
    } else if constexpr (Record<T>) {
        Value::Object members;
        detail::ForEachField<T>(
            [&](const auto& field) { detail::EncodeField(members, field.In(format), source.*field.Member, format); });
        return members;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<std::underlying_type_t<T>>(source);
    } else if constexpr (detail::Text<T>) {
        return std::string_view(source);
    } else if constexpr (detail::Nullable<T>) {
        return source ? Encode(*source, format) : Value();
    } else if constexpr (detail::is<T, std::variant>) {
        return std::visit([&](const auto& held) { return Encode(held, format); }, source);
    } else if constexpr (std::same_as<T, std::monostate>) {
        return {};
    } else if constexpr (std::same_as<T, Value::Object>) {
        return source;
    } else if constexpr (detail::Table<T>) {
        Value::Object members;
        for (const auto& [key, item] : source) members.push_back({fmt::format("{}", key), Encode(item, format)});
        return members;
    } else if constexpr (detail::List<T>) {
        Value::Array items;
        for (const auto& item : source) items.push_back(Encode(item, format));
        return items;
    } else {
        return source;
    }
}

template <class T>
Result<> Decode(const Value& value, T& target, Format format) {
    return detail::Read(value, target, {format});
}

template <class T>
Result<> DecodeBounding(const Value& value, T& target, Format format, std::vector<Error>& bounded) {
    return detail::Read(value, target, {format, &bounded});
}

template <class T>
Result<> detail::Read(const Value& value, T& target, const Reading& reading) {
    if constexpr (std::same_as<T, Value>) {
        target = value;
        return {};
    } else if constexpr (detail::Custom<T>) {
        return target.FromValue(value);
    } else if (value.IsNull()) {
        // Taken as 0, a missing set point would cool the dough to freezing.
        if constexpr (detail::Number<T>) return detail::Mismatch(value, "a number");
        if constexpr (detail::Nullable<T> || detail::Table<T> || detail::is<T, std::vector>) target = T{};
        return {};
    } else if constexpr (Record<T>) {
        if (!value.As<Value::Object>()) return detail::Mismatch(value, "an object");
        Result<> result;
        detail::ForEachField<T>(
            [&](const auto& field) { detail::DecodeField(value, field, target.*field.Member, reading, result); });
        return result;
    } else if constexpr (detail::Nullable<T>) {
        return detail::DecodeNullable(value, target, reading);
    } else if constexpr (detail::Table<T>) {
        return detail::DecodeTable(value, target, reading);
    } else if constexpr (detail::List<T>) {
        return detail::DecodeList(value, target, reading);
    } else {
        return detail::DecodeScalar(value, target);
    }
}

template <class T>
bool Equal(const T& a, const T& b) {
    if constexpr (Record<T>) {
        bool equal = true;
        detail::ForEachField<T>([&](const auto& field) { equal = equal && Equal(a.*field.Member, b.*field.Member); });
        return equal;
    } else if constexpr (detail::Nullable<T>) {
        return a && b ? Equal(*a, *b) : !a && !b;
    } else if constexpr (detail::is<T, std::pair>) {
        return a.first == b.first && Equal(a.second, b.second);
    } else if constexpr (detail::List<T> || detail::Table<T>) {
        return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return Equal(x, y); });
    } else if constexpr (detail::Custom<T> || detail::is<T, std::variant>) {
        return Encode(a) == Encode(b);
    } else {
        return a == b;
    }
}

}  // namespace morva::codec
