#pragma once

#include <optional>
#include <string_view>
#include <tuple>

namespace morva {
namespace codec {

enum class Format { Json, Toml };

/// How one field appears in one format.
struct Form {
    std::string_view Key;
    bool Present = true;
    bool OmitEmpty = false;
    bool NullIfEmpty = false;
    bool Inline = false;
    bool Embedded = false;
};

/// The lowest and the highest number that a field may hold, both allowed.
struct Bounds {
    double Low = 0;
    double High = 0;

    constexpr bool Holds(double number) const { return number >= Low && number <= High; }
    /// The allowed number closest to `number`, which must be one.
    constexpr double Nearest(double number) const { return number < Low ? Low : number > High ? High : number; }
};

/// A type that lists its fields in `static constexpr auto Fields()`.
template <class T>
concept Record = requires { T::Fields(); };

}  // namespace codec

/// One entry of a record's field list: the member, and its key in JSON and TOML alike unless said otherwise.
template <class Owner, class Type>
class Field {
public:
    constexpr Field(Type Owner::* member, std::string_view key) : Member(member), json{key}, toml{key} {}

    /// The key in TOML files, where it differs.
    constexpr Field Toml(std::string_view key) const { return with(&Field::toml, &codec::Form::Key, key); }
    constexpr Field JsonOnly() const { return with(&Field::toml, &codec::Form::Present, false); }
    constexpr Field TomlOnly() const { return with(&Field::json, &codec::Form::Present, false); }

    /// Not written while it is zero, false, empty or absent. Such a record is left out of TOML only.
    constexpr Field OmitEmpty() const { return OmitEmptyInJson().OmitEmptyInToml(); }
    constexpr Field OmitEmptyInJson() const { return with(&Field::json, &codec::Form::OmitEmpty, true); }
    constexpr Field OmitEmptyInToml() const { return with(&Field::toml, &codec::Form::OmitEmpty, true); }

    /// An empty list or table is null in JSON.
    constexpr Field NullIfEmpty() const { return with(&Field::json, &codec::Form::NullIfEmpty, true); }

    /// In TOML a record, or a list of them, stands on one line.
    constexpr Field Inline() const { return with(&Field::toml, &codec::Form::Inline, true); }

    /// The member is a record whose fields stand among those of its owner; the key is not used.
    constexpr Field Embedded() const {
        return with(&Field::json, &codec::Form::Embedded, true).with(&Field::toml, &codec::Form::Embedded, true);
    }

    /// Every number that the field holds, itself or in a list, a table or an optional, lies within these, wherever the
    /// record is read from.
    constexpr Field Range(codec::Bounds range) const {
        Field changed = *this;
        changed.bounds = range;
        return changed;
    }
    constexpr Field Range(double low, double high) const { return Range(codec::Bounds{low, high}); }

    constexpr const codec::Form& In(codec::Format format) const { return format == codec::Format::Json ? json : toml; }
    /// Empty for a field without a range of its own: its type's range is all it has.
    constexpr const std::optional<codec::Bounds>& Bounds() const { return bounds; }

    Type Owner::* Member;

private:
    template <class Option>
    constexpr Field with(codec::Form Field::* form, Option codec::Form::* option, Option value) const {
        Field changed = *this;
        changed.*form.*option = value;
        return changed;
    }

    codec::Form json;
    codec::Form toml;
    std::optional<codec::Bounds> bounds;
};

}  // namespace morva
