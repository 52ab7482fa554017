#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace kz::test {

// A small HTTP/1.1 server on 127.0.0.1 for the network tests: every
// connection carries one request, which the test's handler answers by
// writing raw bytes (so a test can delay, stall or break the answer).
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;  // as sent: "/path?query"
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The first header of that name (case-insensitive), "" when none.
        std::string Header(std::string_view name) const;
    };

    // One request being answered.
    class Exchange {
    public:
        const Request& request() const { return request_; }
        // Writes raw bytes; false when the client went away.
        bool Send(std::string_view bytes);
        // A complete answer with Content-Length and "Connection: close".
        bool Reply(int status, std::string_view body,
                   const std::vector<std::pair<std::string, std::string>>& headers = {});
        // Sleeps up to `wait`; returns early (true) when the server stops.
        bool WaitStop(std::chrono::milliseconds wait);
        // Waits up to `wait` for the client to close its side (true when it did).
        bool ClientClosed(std::chrono::milliseconds wait);

    private:
        friend class LoopbackHttpServer;
        Exchange(LoopbackHttpServer& server, net::Socket socket, Request request)
            : server_(server), socket_(socket), request_(std::move(request)) {}
        LoopbackHttpServer& server_;
        net::Socket socket_;
        Request request_;
    };

    using Handler = std::function<void(Exchange&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool Listening() const { return listener_ != net::kInvalidSocket; }
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(std::string_view path = "/") const;
    // Every request received so far, in arrival order.
    std::vector<Request> Requests() const;
    // Stops accepting, wakes handlers waiting in WaitStop and joins them.
    void Stop();

private:
    void AcceptLoop();
    void Serve(net::Socket socket);
    bool Stopping() const { return stopping_.load(); }

    Handler handler_;
    net::Socket listener_ = net::kInvalidSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopCv_;
    std::vector<Request> requests_;
    std::list<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace kz::test
