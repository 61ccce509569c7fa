#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fcntl.h>

#include "http/transport.h"
#include "utils/lifetime.h"
#include "utils/log.h"

namespace morva::http {

using asio::ip::tcp;

class Server::Listener {
public:
    explicit Listener(asio::io_context& context) : acceptor(context) {}

    Result<> Listen(std::uint16_t port) {
        boost::system::error_code error;
        tcp::endpoint endpoint(tcp::v6(), port);
        acceptor.open(endpoint.protocol(), error);
        if (error) {
            // A kernel without IPv6.
            endpoint = {tcp::v4(), port};
            acceptor.open(endpoint.protocol(), error);
        } else {
            acceptor.set_option(asio::ip::v6_only(false), error);
        }
        if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error) acceptor.bind(endpoint, error);
        if (!error) acceptor.listen(tcp::acceptor::max_listen_connections, error);
        if (error) {
            acceptor = tcp::acceptor(acceptor.get_executor());
            return FailSystem(error, fmt::format("listen tcp :{}", port));
        }
        ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
        return {};
    }

    void Start(Site served) {
        site.emplace(std::move(served));
        const tcp::endpoint at = acceptor.local_endpoint();
        Logf("[main] Listening  on {}:{}", at.address().is_v6() ? "[::]" : "0.0.0.0", at.port());
        asio::co_spawn(acceptor.get_executor(), accept(), RethrowUnlessNetworkError);
    }

private:
    Task<> accept() {
        asio::steady_timer pause(acceptor.get_executor());
        while (true) {
            boost::system::error_code error;
            Socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                // Out of descriptors, as a rule, which passes.
                pause.expires_after(100ms);
                co_await pause.async_wait(asio::use_awaitable);
                continue;
            }
            ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
            socket.set_option(tcp::no_delay(true), error);
            ServeHttp(std::move(socket), *site, lastSession);
        }
    }

    tcp::acceptor acceptor;
    std::optional<Site> site;
    ws::SessionId lastSession = 0;
};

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

void RethrowUnlessNetworkError(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const boost::system::system_error&) {
        return;
    }
}

}  // namespace morva::http
