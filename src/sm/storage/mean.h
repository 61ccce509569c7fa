#pragma once

namespace morva::sm::storage {

/// The weighted mean of the values added so far; 0 while they weigh nothing.
class Mean {
public:
    void Add(double value, double weight = 1) {
        sum += value * weight;
        totalWeight += weight;
        ++count;
    }

    double Value() const { return totalWeight > 0 ? sum / totalWeight : 0; }
    double Weight() const { return totalWeight; }
    int Count() const { return count; }

private:
    double sum = 0;
    double totalWeight = 0;
    int count = 0;
};

}  // namespace morva::sm::storage
