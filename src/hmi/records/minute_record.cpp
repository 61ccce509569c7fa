#include "hmi/records/minute_record.h"

#include <algorithm>

#include "switchboard/table.h"

namespace morva::hmi {

Result<GraphLayout> GraphLayout::Checked(std::int64_t numEvaps, bool includeSF) {
    if (numEvaps < 0 || numEvaps > switchboard::MaxEvaporators) return Fail("invalid evaporator count {}", numEvaps);
    return GraphLayout{static_cast<std::size_t>(numEvaps), includeSF};
}

void GraphLayout::ShapeMultiLogRecord(Rows& rows, std::int64_t time, std::span<const double> stored) const {
    const std::span<double> row = rows.Add(time);
    if (HasProbe(stored)) {
        row.back() = stored.back();
        stored = stored.first(stored.size() - 1);
    }
    std::copy_n(stored.begin(), std::min(stored.size(), BaseColumns + NumEvaps), row.begin());
}

}  // namespace morva::hmi
