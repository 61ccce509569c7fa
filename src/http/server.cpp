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
    explicit Listener(asio::io_context& context) : acceptor(context) {}

    Result<> Listen(std::uint16_t port) { return platform::ListenTCP(acceptor, port); }

    void Start(Site served) {
        site.emplace(std::move(served));
        const tcp::endpoint at = acceptor.local_endpoint();
        Logf("[main] Listening  on {}:{}", at.address().is_v6() ? "[::]" : "0.0.0.0", at.port());
        asio::co_spawn(acceptor.get_executor(), accept(), RethrowUnlessNetworkError);
    }

private:
    Task<> accept() {
        while (true) {
            Socket socket = co_await platform::AcceptTCP(acceptor);
            if (!connections->MakeRoom()) {
                boost::system::error_code gone;
                Logf("[main] Refused a connection from {}: {} are open and busy",
                     socket.remote_endpoint(gone).address().to_string(), OpenConnections::Max);
                continue;
            }
            ServeHttp(std::move(socket), *site, lastSession, connections);
        }
    }

    tcp::acceptor acceptor;
    std::optional<Site> site;
    ws::SessionId lastSession = 0;
    const std::shared_ptr<OpenConnections> connections = std::make_shared<OpenConnections>();
};

bool OpenConnections::MakeRoom() {
    if (counted < Max) return true;
    const auto idle = std::ranges::find_if(open, [](const Open& entry) { return entry.Idle && !entry.Closed; });
    if (idle == open.end()) return false;
    idle->Closed = true;
    --counted;
    idle->Close();
    return true;
}

OpenConnections::Entry OpenConnections::Add(std::function<void()> close) {
    ++counted;
    return open.insert(open.end(), {std::move(close)});
}

void OpenConnections::Remove(Entry entry) {
    if (!entry->Closed) --counted;
    open.erase(entry);
}

Server::Server(platform::IoThread& io) : listener(std::make_unique<Listener>(io.Context())) {}

Server::~Server() = default;

Result<> Server::Listen(std::uint16_t port) {
    return listener->Listen(port);
}

void Server::Start(Site site) {
    listener->Start(std::move(site));
}

Task<> RunOn(dispatch::Executor& executor, dispatch::Job job) {
    const auto start = [&executor]<class Resume>(Resume resume, dispatch::Job work) {
        executor.Post([work = std::move(work), resume = std::make_shared<Resume>(std::move(resume))] {
            const utils::OnExit back([&] { asio::post(std::move(*resume)); });
            work();
        });
    };
    return asio::async_initiate<decltype(asio::use_awaitable), void()>(start, asio::use_awaitable, std::move(job));
}

}  // namespace morva::http
