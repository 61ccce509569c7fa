/*
 * Accepts the server's TCP connections and starts serving each, and lets a coroutine wait for work
 * on another thread. Listen must come before Start: the first opens the port, the second stores
 * the site and starts the accept loop.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/transport.h"
#include "utils/lifetime.h"
#include "utils/log.h"

namespace morva::http {

using asio::ip::tcp;

class Server::Listener {
public:
    explicit Listener(platform::IoThread& io) : acceptor(io.Context()), clients(io.Clients()) {}

    Result<> Listen(std::uint16_t port) { return platform::ListenTCP(acceptor, port); }

    void Start(Site served) {
        // Must precede the accept loop, which dereferences the site for each connection.
        site.emplace(std::move(served));
        const tcp::endpoint at = acceptor.local_endpoint();
        Logf("[main] Listening  on {}:{}", at.address().is_v6() ? "[::]" : "0.0.0.0", at.port());
        asio::co_spawn(acceptor.get_executor(), accept(), RethrowUnlessNetworkError);
    }

private:
    Task<> accept() {
        while (true) {
            // ServeHttp is not awaited, so the loop goes straight on to the next client. It
            // receives the site and the session counter by reference: the Listener has to outlive
            // its connections.
            ServeHttp(co_await platform::AcceptTCP(acceptor), *site, lastSession, clients);
        }
    }

    tcp::acceptor acceptor;
    std::optional<Site> site;
    ws::SessionId lastSession = 0;
    platform::Admission& clients;
};

Server::Server(platform::IoThread& io) : listener(std::make_unique<Listener>(io)) {}

// Defined here because Listener is incomplete in the header, and its unique_ptr needs the full
// type.
Server::~Server() = default;

Result<> Server::Listen(std::uint16_t port) {
    return listener->Listen(port);
}

void Server::Start(Site site) {
    listener->Start(std::move(site));
}

Task<> RunOn(dispatch::Executor& executor, dispatch::Job job) {
    const auto start = [&executor]<class Resume>(Resume resume, dispatch::Job work) {
        // The completion handler can only be moved; the shared_ptr lets the job that holds it be
        // copied.
        executor.Post([work = std::move(work), resume = std::make_shared<Resume>(std::move(resume))] {
            // Resumes the coroutine through its own executor instead of on the pool's thread, and
            // does so even if the work throws.
            const utils::OnExit back([&] { asio::post(std::move(*resume)); });
            work();
        });
    };
    return asio::async_initiate<decltype(asio::use_awaitable), void()>(start, asio::use_awaitable, std::move(job));
}

}  // namespace morva::http
