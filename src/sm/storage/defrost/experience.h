#pragma once

#include "sm/storage/ice/estimator.h"
#include "sm/storage/learning/store.h"

namespace morva::sm::storage::defrost {

/// What the cabinet knows about its evaporators. There is one, which outlives the storage controllers. Owned by the
/// dispatcher.
struct Experience {
    explicit Experience(const Context& context) : Learned(context), Ice(context, Learned) {}
    Experience(const Experience&) = delete;
    Experience& operator=(const Experience&) = delete;

    learning::Store Learned;
    ice::Estimator Ice;
};

}  // namespace morva::sm::storage::defrost
