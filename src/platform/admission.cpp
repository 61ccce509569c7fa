#include "platform/admission.h"

#include <algorithm>
#include <ranges>
#include <utility>
#include <vector>

#include "utils/fault.h"

namespace morva::platform {

struct Admission::Holder {
    std::string Address;
    std::function<void()> Close;
    bool Waiting = false;
    bool Released = false;
    /// In its listener's share and in the whole.
    std::vector<std::pair<Admission*, Holders::iterator>> Entries;
};

std::size_t ClientPlaces(std::uint64_t descriptorLimit) {
    // Under a limit too small for the reserve, the clients get half and the rest of the program the other half.
    const std::uint64_t places =
        descriptorLimit > 2 * ReservedDescriptors ? descriptorLimit - ReservedDescriptors : descriptorLimit / 2;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(places, 1, MostClients));
}

Admission::Place& Admission::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        if (holder) release(*holder);
        holder = std::move(other.holder);
    }
    return *this;
}

Admission::Place::~Place() {
    if (holder) release(*holder);
}

void Admission::Place::Waiting(bool waiting) {
    if (holder) holder->Waiting = waiting;
}

void Admission::Place::ClosedBy(std::function<void()> close) {
    if (holder) holder->Close = std::move(close);
}

void Admission::Place::Active() {
    if (holder) touch(*holder);
}

bool Admission::Place::Held() const {
    return holder && !holder->Released;
}

Admission::Admission(std::size_t capacity, Admission* whole) : capacity(capacity), whole(whole) {
    utils::Assert(capacity > 0, "an admission without places");
}

Admission::~Admission() {
    // A connection that outlives its listener keeps its place in the whole, but has none left here.
    for (const auto& holder : holders) {
        std::erase_if(holder->Entries, [this](const auto& entry) { return entry.first == this; });
    }
}

std::optional<Admission::Place> Admission::Admit(const std::string& address, bool fromPanel,
                                                 std::function<void()> close) {
    const Choice here = choose(address, fromPanel);
    const Choice overall = whole ? whole->choose(address, fromPanel) : Choice{};
    if (here.Refused || overall.Refused) return refuse();
    if (here.Closing) takeAway(here.Closing);
    // Closing the one here may have made room in the whole as well.
    if (whole && whole->Held() >= whole->Capacity()) {
        const Choice again = whole->choose(address, fromPanel);
        if (again.Refused) return refuse();
        takeAway(again.Closing);
    }
    refusedInARow = 0;

    const auto holder = std::make_shared<Holder>(Holder{.Address = address, .Close = std::move(close)});
    holder->Entries.emplace_back(this, enter(holder));
    if (whole) holder->Entries.emplace_back(whole, whole->enter(holder));
    return Place(holder);
}

std::nullopt_t Admission::refuse() {
    ++refusedInARow;
    return std::nullopt;
}

std::size_t Admission::HeldBy(const std::string& address) const {
    const auto found = perAddress.find(address);
    return found == perAddress.end() ? 0 : found->second;
}

Admission::Choice Admission::choose(const std::string& address, bool fromPanel) const {
    if (holders.size() < capacity) return {};
    const std::size_t most = std::ranges::max(perAddress | std::views::values);
    const std::size_t own = HeldBy(address);
    // Taking from an address that holds no more than the newcomer would then is only a swap: no fairer, and the two
    // would take turns closing each other. An address that holds nothing gets in all the same, or a neighbour that
    // takes many addresses, one connection each, would keep every new browser out.
    const bool fromTheMost = fromPanel || own == 0 || own + 1 < most;
    // Else it may only swap a connection of its own that waits for a request.
    const auto closable = [&](const std::string& holding) {
        return fromTheMost ? perAddress.at(holding) == most : holding == address;
    };
    const auto waiting =
        std::ranges::find_if(holders, [&](const auto& holder) { return holder->Waiting && closable(holder->Address); });
    if (waiting != holders.end()) return {.Closing = *waiting};
    // Its own busy connections are not given up for a newcomer of its own.
    if (!fromTheMost) return {.Refused = true};
    return {.Closing = *std::ranges::find_if(holders, [&](const auto& holder) { return closable(holder->Address); })};
}

Admission::Holders::iterator Admission::enter(const std::shared_ptr<Holder>& holder) {
    ++perAddress[holder->Address];
    return holders.insert(holders.end(), holder);
}

void Admission::leave(Holders::iterator entry, const std::string& address) {
    holders.erase(entry);
    if (const auto count = perAddress.find(address); --count->second == 0) perAddress.erase(count);
}

void Admission::release(Holder& holder) {
    if (std::exchange(holder.Released, true)) return;
    // Leaving removes the last reference that a level holds, so the holder is kept until all are gone.
    const auto entries = std::move(holder.Entries);
    const std::string address = holder.Address;
    for (const auto& [level, entry] : entries) level->leave(entry, address);
}

void Admission::touch(Holder& holder) {
    for (const auto& [level, entry] : holder.Entries)
        level->holders.splice(level->holders.end(), level->holders, entry);
}

void Admission::takeAway(const std::shared_ptr<Holder>& holder) {
    const std::function<void()> close = holder->Close;
    release(*holder);
    if (close) close();
}

}  // namespace morva::platform
