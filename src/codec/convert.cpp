#include "codec/convert.h"

#include <algorithm>
#include <cmath>

namespace morva::codec::detail {
namespace {

/// A whole number that was written with a point or an exponent counts as an integer, as far as doubles are exact.
Result<Value> integerOf(const Value& value) {
    constexpr double largestExact = 9007199254740992.0;
    if (value.As<std::int64_t>() || value.As<std::uint64_t>()) return value;
    const double number = TRY(NumberWithin(value, largestExact));
    if (number != std::trunc(number)) return Fail("{} is not a whole number", number);
    return Value(static_cast<std::int64_t>(number));
}

Failure outOfRange(const Value& value) {
    return Fail("{} is out of range", *value.Number());
}

}  // namespace

Failure Mismatch(const Value& found, std::string_view expected) {
    return Fail("expected {}, found {}", expected, found.KindName());
}

Result<std::int64_t> SignedIn(const Value& value, std::int64_t low, std::int64_t high) {
    const Value integer = TRY(integerOf(value));
    const auto* number = integer.As<std::int64_t>();
    if (!number || *number < low || *number > high) return outOfRange(value);
    return *number;
}

Result<std::uint64_t> UnsignedIn(const Value& value, std::uint64_t high) {
    const Value integer = TRY(integerOf(value));
    const auto* small = integer.As<std::int64_t>();
    const auto number = small ? static_cast<std::uint64_t>(*small) : *integer.As<std::uint64_t>();
    if ((small && *small < 0) || number > high) return outOfRange(value);
    return number;
}

Result<double> NumberWithin(const Value& value, double magnitude) {
    const auto number = value.Number();
    if (!number) return Mismatch(value, "a number");
    // TOML can spell nan and inf, which no setting may be.
    if (std::isnan(*number) || std::abs(*number) > magnitude) return outOfRange(value);
    return *number;
}

const Value* Lookup(const Value::Object& members, std::string_view key) {
    const Value* exact = nullptr;
    const Value* similar = nullptr;
    for (const Member& member : members) {
        if (member.Key.size() != key.size()) continue;
        if (member.Key == key) {
            exact = &member.Content;
        } else if (utils::EqualIgnoringCase(member.Key, key)) {
            similar = &member.Content;
        }
    }
    return exact ? exact : similar;
}

void Note(Result<>& first, const Result<>& next, std::string_view where) {
    if (!first || next) return;
    first = where.empty() ? Fail(next.error()) : Wrap(next.error(), "{}", where);
}

void Locate(const Reading& reading, std::size_t count, std::string_view where) {
    if (!reading.Bounded || where.empty()) return;
    for (auto note = reading.Bounded->begin() + static_cast<std::ptrdiff_t>(count); note != reading.Bounded->end();
         ++note)
        note->Text = fmt::format("{}: {}", where, note->Text);
}

bool Within(const Value& value, const Bounds& bounds) {
    if (const auto* members = value.As<Value::Object>()) {
        return std::ranges::all_of(*members, [&](const Member& member) { return Within(member.Content, bounds); });
    }
    if (const auto* items = value.As<Value::Array>()) {
        return std::ranges::all_of(*items, [&](const Value& item) { return Within(item, bounds); });
    }
    const auto number = value.Number();
    return !number || bounds.Holds(*number);
}

Result<> Bound(Value& value, const Bounds& bounds, const Reading& reading, bool nearest) {
    const auto boundEach = [&](auto& parts, auto where, auto content) -> Result<> {
        for (auto& part : parts) {
            const std::size_t told = reading.Bounded ? reading.Bounded->size() : 0;
            if (const Result<> bounded = Bound(content(part), bounds, reading, nearest); !bounded) {
                return Wrap(bounded.error(), "{}", where(part));
            }
            Locate(reading, told, where(part));
        }
        return {};
    };
    if (auto* members = value.As<Value::Object>()) {
        return boundEach(
            *members, [](const Member& member) { return member.Key; },
            [](Member& member) -> Value& { return member.Content; });
    }
    if (auto* items = value.As<Value::Array>()) {
        return boundEach(
            *items, [&](const Value& item) { return std::to_string(&item - items->data()); },
            [](Value& item) -> Value& { return item; });
    }
    const auto number = value.Number();
    if (!number || bounds.Holds(*number)) return {};
    const std::string outside = fmt::format("{} is outside its range {} to {}", *number, bounds.Low, bounds.High);
    if (!reading.Bounded) return Fail("{}", outside);
    if (std::isnan(*number) || !nearest) {
        reading.Bounded->push_back(Error{outside + ", and is left out"});
        value = Value();
    } else {
        value = bounds.Nearest(*number);
        reading.Bounded->push_back(Error{fmt::format("{}, and is taken as {}", outside, bounds.Nearest(*number))});
    }
    return {};
}

void Append(Value::Object& members, const Form& form, Value value) {
    if (!form.Embedded) {
        members.push_back({std::string(form.Key), std::move(value), form.Inline});
    } else if (auto* embedded = value.As<Value::Object>()) {
        std::ranges::move(*embedded, std::back_inserter(members));
    }
}

}  // namespace morva::codec::detail
