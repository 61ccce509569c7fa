#pragma once

#include <memory>
#include <variant>

#include "dtos/program.h"

namespace morva::dtos {
struct AutoProgram;
struct DefrostProgram;
struct ProofingProgram;
struct StorageProgram;
}  // namespace morva::dtos

namespace morva::sm {

/// A program of any kind, or none. Programs are matched by identity.
using Program = std::variant<std::monostate, std::shared_ptr<const dtos::StorageProgram>,
                             std::shared_ptr<const dtos::ProofingProgram>, std::shared_ptr<const dtos::DefrostProgram>,
                             std::shared_ptr<const dtos::AutoProgram>>;

inline bool IsSome(const Program& program) {
    return !std::holds_alternative<std::monostate>(program);
}

/// Null unless it is a T.
template <class T>
std::shared_ptr<const T> As(const Program& program) {
    const auto* held = std::get_if<std::shared_ptr<const T>>(&program);
    return held ? *held : nullptr;
}

/// Whether `program` is the very record that `held` points to.
template <class T>
bool IsSame(const Program& program, const std::shared_ptr<const T>& held) {
    return held && As<T>(program) == held;
}

/// The operator cannot change them.
inline bool IsLocked(const dtos::Setpoints& setpoints) {
    return setpoints.Fixed && !setpoints.UserChangeable;
}

}  // namespace morva::sm
