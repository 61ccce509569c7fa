#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace morva::platform {

/// Kept out of the clients' reach under any limit: the serial buses, the database with its journal, the settings
/// files, the backups and exports, the commands' pipes and the modem.
inline constexpr std::size_t ReservedDescriptors = 256;
/// A panel's memory holds this many clients' sessions, however many descriptors the program may have.
inline constexpr std::size_t MostClients = 400;

/// The places that network clients share, all listeners together, under the process's limit of open descriptors.
std::size_t ClientPlaces(std::uint64_t descriptorLimit);

/// Who may hold one of the places that a listener, or the whole program, has for network clients, and whom to close
/// when they are taken. When all are taken, a newcomer gets in by closing a connection of the address that holds the
/// most, if it is the panel itself (a loopback address), holds nothing yet, or holds fewer than that address would
/// keep; else it may take the place of one of its own connections that waits for a request; else it is refused. Of the
/// connections of the address that gives up one, one that waits for a request goes first, then the one quiet for
/// longest. So no neighbour, however many connections or addresses it takes, locks out the kiosk, a browser that comes
/// anew or a master with its one connection. Belongs to the socket thread.
class Admission {
public:
    struct Holder;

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
        /// Its client has just asked for something: of an address's busy connections, the quietest goes first.
        void Active();
        /// How to close the connection from now on, such as once it has become a WebSocket.
        void ClosedBy(std::function<void()> close);
        /// False once the place was taken for another.
        bool Held() const;

    private:
        std::shared_ptr<Holder> holder;
    };

    /// A share of `whole`, when given, which must outlive it: a newcomer needs room in both.
    explicit Admission(std::size_t capacity, Admission* whole = nullptr);
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    ~Admission();

    /// Empty when the newcomer is refused. `close` is called when the place is taken for another, and must give the
    /// descriptor back at once; the place counts as free from that moment.
    std::optional<Place> Admit(const std::string& address, bool fromPanel, std::function<void()> close);

    /// Since the last newcomer that got in. A crowd that keeps knocking is logged when this is a power of two, so its
    /// log lines stay few however fast it knocks.
    std::size_t RefusedInARow() const { return refusedInARow; }
    bool RefusalWorthALine() const { return std::has_single_bit(refusedInARow); }

    std::size_t Capacity() const { return capacity; }
    std::size_t Held() const { return holders.size(); }
    std::size_t HeldBy(const std::string& address) const;

private:
    using Holders = std::list<std::shared_ptr<Holder>>;

    /// Empty when there is room; the holder to close to make some; or refusal.
    struct Choice {
        bool Refused = false;
        std::shared_ptr<Holder> Closing;
    };
    Choice choose(const std::string& address, bool fromPanel) const;
    std::nullopt_t refuse();
    Holders::iterator enter(const std::shared_ptr<Holder>& holder);
    void leave(Holders::iterator entry, const std::string& address);
    static void release(Holder& holder);
    static void touch(Holder& holder);
    static void takeAway(const std::shared_ptr<Holder>& holder);

    const std::size_t capacity;
    Admission* const whole;
    Holders holders;  // quietest first
    std::map<std::string, std::size_t> perAddress;
    std::size_t refusedInARow = 0;
};

}  // namespace morva::platform
