#include "platform/admission.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/duration.h"
#include "utils/fault.h"

namespace morva::platform {

struct Admission::Holder {
    std::string Address;
    bool FromPanel = false;
    std::function<void()> Close;
    Time Admitted;
    std::optional<Time> LastActive;
    Duration LongestPause{};
    bool Waiting = false;
    bool Settled = false;
    bool Released = false;
    /// Counts the admissions, so that of those that came at the same moment the later is the newer.
    std::uint64_t Serial = 0;
    /// In its listener's share and in the whole.
    std::vector<std::pair<Admission*, Holders::iterator>> Entries;
};

namespace {

/// An eighth of the places is kept for newcomers.
std::size_t placesToSettle(std::size_t capacity) {
    return capacity - (capacity + 7) / 8;
}

/// A few devices behind one address, or a browser with a few tabs.
std::size_t placesOfAHousehold(std::size_t capacity) {
    return std::max<std::size_t>(2, capacity / 16);
}

}  // namespace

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
    if (!holder || holder->Released || holder->Entries.empty()) return;
    const Time now = holder->Entries.front().first->clock.Now();
    if (holder->LastActive) holder->LongestPause = std::max(holder->LongestPause, now - *holder->LastActive);
    holder->LastActive = now;
}

bool Admission::Place::Held() const {
    return holder && !holder->Released;
}

Admission::Admission(const Clock& clock, std::size_t capacity, Admission* whole)
    : clock(clock),
      capacity(capacity),
      settledPlaces(placesToSettle(capacity)),
      householdPlaces(placesOfAHousehold(capacity)),
      whole(whole) {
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
    const Newcomer newcomer{.Address = address,
                            .FromPanel = fromPanel,
                            .Knocking = !fromPanel && knocking(address),
                            .Holds = HeldBy(address)};
    const Choice here = choose(newcomer);
    const Choice overall =
        whole ? whole->choose({address, fromPanel, newcomer.Knocking, whole->HeldBy(address)}) : Choice{};
    if (here.Refused || overall.Refused) return refuse(address);
    if (here.Closing) {
        takeAway(here.Closing);
        ++tally.Closed;
    }
    // Closing the one here may have made room in the whole as well.
    if (whole && whole->Held() >= whole->Capacity()) {
        const Choice again = whole->choose({address, fromPanel, newcomer.Knocking, whole->HeldBy(address)});
        if (again.Refused) return refuse(address);
        takeAway(again.Closing);
        ++tally.Closed;
    }

    const auto holder = std::make_shared<Holder>(Holder{.Address = address,
                                                        .FromPanel = fromPanel,
                                                        .Close = std::move(close),
                                                        .Admitted = clock.Now(),
                                                        .Serial = ++(whole ? whole->admitted : admitted)});
    holder->Entries.emplace_back(this, enter(holder));
    if (whole) holder->Entries.emplace_back(whole, whole->enter(holder));
    return Place(holder);
}

std::optional<Admission::Tally> Admission::TallyDue() {
    if (tally.Refused == 0 && tally.Closed == 0) return std::nullopt;
    const Time now = clock.Now();
    if (lastTally && now - *lastTally < TallyInterval) return std::nullopt;
    Tally due = std::exchange(tally, {});
    due.Over = lastTally ? now - *lastTally : Duration{};
    lastTally = now;
    return due;
}

std::string Admission::Describe(const Tally& due) const {
    const std::string over = due.Over > Duration{} ? fmt::format(" in {}", utils::FormatRounded(due.Over, 1s)) : "";
    return fmt::format("{} refused and {} closed to make room{}; {} of {} places held from {} addresses", due.Refused,
                       due.Closed, over, holders.size(), capacity, perAddress.size());
}

std::nullopt_t Admission::refuse(const std::string& address) {
    ++tally.Refused;
    turnedAway(address);
    return std::nullopt;
}

std::size_t Admission::HeldBy(const std::string& address) const {
    const auto found = perAddress.find(address);
    return found == perAddress.end() ? 0 : found->second;
}

Admission::Choice Admission::choose(const Newcomer& newcomer) {
    if (holders.size() < capacity) return {};
    settle();
    std::shared_ptr<Holder> closing;
    // The lowest rank goes first; then the address that holds the most beyond a household; then, of the connections
    // that are busy in their first moments, the newest, so that a crowd that comes all at once closes only its own and
    // leaves those it found; of the others, the one quiet for longest.
    std::tuple<int, std::size_t, std::int64_t> first{};
    for (const auto& holder : holders) {
        const std::optional<int> ranked = rank(*holder, newcomer);
        if (!ranked) continue;
        const bool newest =
            !holder->FromPanel && !holder->Waiting && !holder->Settled && clock.Since(holder->Admitted) < Settling;
        const Time sign = holder->LastActive.value_or(holder->Admitted);
        const std::size_t holds = perAddress.at(holder->Address);
        const std::tuple<int, std::size_t, std::int64_t> key{
            *ranked, holds > householdPlaces ? capacity - holds : capacity,
            newest ? -static_cast<std::int64_t>(holder->Serial) : sign.time_since_epoch().count()};
        if (!closing || key < first) {
            closing = holder;
            first = key;
        }
    }
    if (!closing) return {.Refused = true};
    return {.Closing = closing};
}

std::optional<int> Admission::rank(const Holder& holder, const Newcomer& newcomer) const {
    const bool fresh = clock.Since(holder.Admitted) < Settling;
    if (newcomer.FromPanel) {
        // The panel always gets in, from its own connections only when there is nobody else to take from.
        if (!holder.FromPanel) {
            if (holder.Waiting) return 0;
            if (!holder.Settled) return fresh ? 2 : 1;
            return 4;
        }
        return servedAtItsPace(holder) ? 5 : 3;
    }
    if (holder.FromPanel) return std::nullopt;
    const bool own = holder.Address == newcomer.Address;
    const std::size_t holds = perAddress.at(holder.Address);
    // From an address that would still hold no fewer than the newcomer, taking is fair; else it is only a swap.
    const bool fairer = holds >= newcomer.Holds + 2;
    // But a household's few, such as a browser's tabs in their first seconds, are not the crowd's to take.
    const bool crowding = fairer && holds > householdPlaces;
    const bool mayChoose = !newcomer.Knocking;
    // What only waits for a request is served by nobody; it goes for anyone but a crowd that knocks again.
    if (holder.Waiting) return own || crowding || mayChoose ? std::optional(0) : std::nullopt;
    if (holder.Settled) return crowding ? std::optional(2) : std::nullopt;
    if (crowding) return 1;
    // An address that holds nothing may swap with another's new connection, or a crowd on as many addresses as places
    // would keep every new browser out; but not when it knocks again, or such a crowd would close a connection for
    // each of its knocks.
    if (own || newcomer.Holds > 0 || !mayChoose) return std::nullopt;
    return fresh ? 4 : 3;
}

void Admission::settle() {
    const Time now = clock.Now();
    const auto roomToSettle = [](const Holder& holder) {
        return std::ranges::all_of(holder.Entries,
                                   [](const auto& entry) { return entry.first->settled < entry.first->settledPlaces; });
    };
    const auto count = [](Holder& holder, bool settling) {
        holder.Settled = settling;
        for (const auto& entry : holder.Entries) {
            if (settling) {
                ++entry.first->settled;
            } else {
                --entry.first->settled;
            }
        }
    };
    for (const auto& holder : holders) {
        const bool served = servedAtItsPace(*holder);
        if (holder->Settled && !served) count(*holder, false);
    }
    // The oldest first, so that a crowd that comes later waits behind the clients it found.
    for (const auto& holder : holders) {
        if (!holder->Settled && !holder->FromPanel && servedAtItsPace(*holder) && now - holder->Admitted >= Settling &&
            roomToSettle(*holder))
            count(*holder, true);
    }
}

bool Admission::servedAtItsPace(const Holder& holder) const {
    if (holder.Waiting || !holder.LastActive) return false;
    return clock.Since(*holder.LastActive) <= std::max(LeastQuiet, 2 * holder.LongestPause);
}

bool Admission::knocking(const std::string& address) const {
    const auto found = knockerIndex.find(address);
    if (found == knockerIndex.end() || clock.Since(found->second->second) >= KnockMemory) return false;
    // One that is served well here already is a user, not a crowd that knocks.
    return std::ranges::none_of(holders,
                                [&](const auto& holder) { return holder->Settled && holder->Address == address; });
}

void Admission::turnedAway(const std::string& address) {
    if (const auto found = knockerIndex.find(address); found != knockerIndex.end()) {
        knockers.erase(found->second);
        knockerIndex.erase(found);
    }
    knockerIndex[address] = knockers.insert(knockers.end(), {address, clock.Now()});
    if (knockers.size() > RememberedKnockers) {
        knockerIndex.erase(knockers.front().first);
        knockers.pop_front();
    }
}

Admission::Holders::iterator Admission::enter(const std::shared_ptr<Holder>& holder) {
    ++perAddress[holder->Address];
    return holders.insert(holders.end(), holder);
}

void Admission::leave(Holders::iterator entry, const std::string& address, bool wasSettled) {
    holders.erase(entry);
    if (wasSettled) --settled;
    if (const auto count = perAddress.find(address); --count->second == 0) perAddress.erase(count);
}

void Admission::release(Holder& holder) {
    if (std::exchange(holder.Released, true)) return;
    // Leaving removes the last reference that a level holds, so the holder is kept until all are gone.
    const auto entries = std::move(holder.Entries);
    const std::string address = holder.Address;
    for (const auto& [level, entry] : entries) level->leave(entry, address, holder.Settled);
}

void Admission::takeAway(const std::shared_ptr<Holder>& holder) {
    const std::function<void()> close = holder->Close;
    for (const auto& [level, entry] : holder->Entries) level->turnedAway(holder->Address);
    release(*holder);
    if (close) close();
}

}  // namespace morva::platform
