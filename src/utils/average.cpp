#include "utils/average.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace morva::utils {

double Average::Update(double value, Time now) {
    while (!samples.empty() && now - samples.front().At >= window) samples.pop_front();
    samples.push_back({value, now});

    double sum = 0;
    for (const Sample& sample : samples) sum += sample.Value;
    return sum / static_cast<double>(samples.size());
}

void Summer::Add(double value) {
    // After the limit has been lowered the list keeps its length: one old value makes room for each new one.
    if (IsFull()) values.pop_front();
    values.push_back(value);
}

double Summer::Average() const {
    return Empty() ? NAN : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(Len());
}

double Summer::Min() const {
    return Empty() ? NAN : *std::ranges::min_element(values);
}

double Summer::Max() const {
    return Empty() ? NAN : *std::ranges::max_element(values);
}

}  // namespace morva::utils
