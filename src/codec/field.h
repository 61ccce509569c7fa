#pragma once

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

    constexpr const codec::Form& In(codec::Format format) const { return format == codec::Format::Json ? json : toml; }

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
};

}  // namespace morva
