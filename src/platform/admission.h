#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace morva::platform {

/// Kept out of the clients' reach under any limit: the serial buses, the database with its journal, the settings
/// files, the backups and exports, the commands' pipes and the modem.
inline constexpr std::size_t ReservedDescriptors = 256;
/// A panel's memory holds this many clients' sessions, however many descriptors the program may have.
inline constexpr std::size_t MostClients = 400;

/// The places that network clients share, all listeners together, under the process's limit of open descriptors.
std::size_t ClientPlaces(std::uint64_t descriptorLimit);

/// Who may hold one of the places that a listener, or the whole program, has for network clients, and whom to close
/// when they are all taken. What is already served well is kept:
/// - The panel (a loopback address) is never closed for anybody else, and always gets in.
/// - A connection that its client has kept busy at its own pace for a while settles, and is then closed for nobody
///   but the panel, unless its address holds far more than a household would. Settled connections may hold only
///   seven places in eight, so that the rest always turns among newcomers.
/// - A newcomer takes the place of a connection that only waits for a request, or that is new itself, an address that
///   holds more than a household giving first; of those busy in their first seconds the newest goes, so that a crowd
///   that comes all at once closes its own and not those it found.
/// - An address that was just turned away and knocks again, holding nothing settled, takes only from its own that
///   wait or from an address that holds more than a household, so that a crowd that comes again as fast as it is
///   turned away closes nobody.
/// Belongs to the socket thread; its time comes from the clock it is given.
class Admission {
public:
    struct Holder;

    /// A connection is new for this long, and until its client has asked for something.
    static constexpr Duration Settling = 10s;
    /// Silent for twice its longest pause so far, and for at least this, a connection is no longer served at its pace.
    static constexpr Duration LeastQuiet = 1min;
    /// An address that was turned away this recently is knocking again.
    static constexpr Duration KnockMemory = 1min;
    static constexpr std::size_t RememberedKnockers = 1024;
    /// At most this often a line with the counts, so that a crowd costs the log a few lines a minute.
    static constexpr Duration TallyInterval = 1min;

    /// A connection's hold on its place. Letting go of it, or having it taken away, frees the place.
    class Place {
    public:
        Place() = default;
        explicit Place(std::shared_ptr<Holder> holder) : holder(std::move(holder)) {}
        Place(Place&&) noexcept = default;
        Place& operator=(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place();

        /// A connection that only waits for its client's next request is the first to go.
        void Waiting(bool waiting);
        /// Its client has just asked for, sent or taken something.
        void Active();
        /// How to close the connection from now on, such as once it has become a WebSocket.
        void ClosedBy(std::function<void()> close);
        /// False once the place was taken for another.
        bool Held() const;

    private:
        std::shared_ptr<Holder> holder;
    };

    /// Newcomers turned away and connections closed to make room for one, since the last tally.
    struct Tally {
        std::size_t Refused = 0;
        std::size_t Closed = 0;
        /// How long these were counted over.
        Duration Over{};
    };

    /// A share of `whole`, when given, which must outlive it: a newcomer needs room in both.
    Admission(const Clock& clock, std::size_t capacity, Admission* whole = nullptr);
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    ~Admission();

    /// Empty when the newcomer is refused. `close` is called when the place is taken for another, and must give the
    /// descriptor back at once; the place counts as free from that moment.
    std::optional<Place> Admit(const std::string& address, bool fromPanel, std::function<void()> close);

    /// The counts, when there are any and a line is due: at once after a calm, then once a tally interval.
    std::optional<Tally> TallyDue();
    /// The tally and who holds the places now, for a log line.
    std::string Describe(const Tally& due) const;

    std::size_t Capacity() const { return capacity; }
    std::size_t Held() const { return holders.size(); }
    std::size_t HeldBy(const std::string& address) const;
    std::size_t Addresses() const { return perAddress.size(); }

private:
    using Holders = std::list<std::shared_ptr<Holder>>;

    struct Newcomer {
        const std::string& Address;
        bool FromPanel;
        bool Knocking;
        std::size_t Holds;
    };
    /// Empty when there is room; the holder to close to make some; or refusal.
    struct Choice {
        bool Refused = false;
        std::shared_ptr<Holder> Closing;
    };
    Choice choose(const Newcomer& newcomer);
    /// Who goes first when a place must be made, the lowest first; empty for one that may not be closed for it.
    std::optional<int> rank(const Holder& holder, const Newcomer& newcomer) const;
    void settle();
    bool servedAtItsPace(const Holder& holder) const;
    bool knocking(const std::string& address) const;
    void turnedAway(const std::string& address);
    std::nullopt_t refuse(const std::string& address);
    Holders::iterator enter(const std::shared_ptr<Holder>& holder);
    void leave(Holders::iterator entry, const std::string& address, bool settled);
    static void release(Holder& holder);
    static void takeAway(const std::shared_ptr<Holder>& holder);

    const Clock& clock;
    const std::size_t capacity;
    /// What the settled connections may hold; the rest is for newcomers.
    const std::size_t settledPlaces;
    /// Beyond this, what an address holds is no longer one household's.
    const std::size_t householdPlaces;
    Admission* const whole;
    Holders holders;  // oldest first
    std::map<std::string, std::size_t> perAddress;
    std::size_t settled = 0;
    std::uint64_t admitted = 0;
    /// Most recently turned away last.
    std::list<std::pair<std::string, Time>> knockers;
    std::map<std::string, std::list<std::pair<std::string, Time>>::iterator> knockerIndex;
    Tally tally;
    std::optional<Time> lastTally;
};

}  // namespace morva::platform
