#pragma once

// A new record holds its defaults. These are for the cases in which a field is to be zero, false or empty instead.

#include "codec/convert.h"

namespace morva::codec {

template <class T>
void Zero(T& target) {
    if constexpr (Record<T>) {
        detail::ForEachField<T>([&](const auto& field) { Zero(target.*field.Member); });
    } else if constexpr (detail::List<T> && !detail::is<T, std::vector>) {
        for (auto& item : target) Zero(item);
    } else {
        target = T{};
    }
}

/// Reads JSON into a record in which whatever it leaves out is zero.
template <Record T>
Result<T> DecodeOverZeros(const Value& json) {
    T record;
    Zero(record);
    TRY(Decode(json, record));
    return record;
}

/// Zeroes the fields and items that the JSON gives as null; Decode leaves most of them as they were.
template <class T>
void ZeroNulls(const Value& json, T& target) {
    if (json.IsNull()) return Zero(target);
    if constexpr (Record<T>) {
        const auto* members = json.As<Value::Object>();
        detail::ForEachField<T>([&](const auto& field) {
            const Form& form = field.In(Format::Json);
            const Value* value = members && form.Present ? detail::Lookup(*members, form.Key) : nullptr;
            if (value) ZeroNulls(*value, target.*field.Member);
        });
    } else if constexpr (detail::List<T>) {
        const auto* items = json.As<Value::Array>();
        for (std::size_t i = 0; items && i < std::min(items->size(), target.size()); ++i)
            ZeroNulls((*items)[i], target[i]);
    }
}

}  // namespace morva::codec
