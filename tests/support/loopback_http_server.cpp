/*
 * Runs a small threaded HTTP server whose answers are written by a test's handler. The acceptor
 * thread polls the listener and starts one thread per connection; that thread reads a request head
 * and body, records the request, runs the handler on an Exchange and closes the socket. Waits on
 * sockets are cut into short slices so that each thread looks at the stop flag regularly. The
 * mutex guards the recorded requests and the thread list, and also pairs the stop flag with the
 * condition variable that handlers sleep on.
 */
#include "tests/support/loopback_http_server.h"

#include "core/base/ascii.h"

namespace kz::test {
namespace {

// Strips '\r' only at the back, so a value split on a bare line feed would still come out clean;
// inner blanks stay.
std::string Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

// Returns a copy of the first match, so a repeated header hides its later values; those remain
// reachable through `headers`.
std::string LoopbackHttpServer::Request::Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (Ascii::EqualsIgnoreCase(n, name)) return v;
    }
    return {};
}

bool LoopbackHttpServer::Exchange::Send(std::string_view bytes) {
    return net::SendAll(socket_, bytes.data(), bytes.size());
}

bool LoopbackHttpServer::Exchange::Reply(int status, std::string_view body,
                                         const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const auto& [n, v] : headers) head += n + ": " + v + "\r\n";
    // The length is taken from the body itself and "close" matches Serve, which closes the socket
    // after one request. A caller's headers go out before these two and are not checked for
    // duplicates.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return Send(head) && Send(body);
}

bool LoopbackHttpServer::Exchange::WaitStop(std::chrono::milliseconds wait) {
    std::unique_lock lock(server_.mutex_);
    // The predicate makes this return true at once when the stop came before the wait, and ignores
    // spurious wake-ups.
    return server_.stopCv_.wait_for(lock, wait, [this] { return server_.Stopping(); });
}

bool LoopbackHttpServer::Exchange::ClientClosed(std::chrono::milliseconds wait) {
    auto end = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    // Polls in 20 ms slices so that a stop is noticed before `wait` runs out. The last look after
    // a stop may take 500 ms, so the call can outlast `wait`.
    while (std::chrono::steady_clock::now() < end) {
        // A test usually stops the server right after dropping its side, so
        // once stopping the socket still gets one last, longer look: the
        // close may be in flight.
        bool stopping = server_.Stopping();
        int r = net::WaitReadable(socket_, stopping ? 500 : 20);
        if (r < 0) return true;
        if (r > 0) {
            // Bytes the client still sends are read and dropped; they must be drained, or the
            // socket would stay readable and the close behind them would never be seen.
            if (net::Receive(socket_, buffer, sizeof buffer) <= 0) return true;
            continue;
        }
        if (stopping) return false;
    }
    return false;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = net::ListenLoopback(port_);
    // Without a listener no thread starts; Listening() then reports false, and Stop still works
    // because it checks joinable().
    if (listener_ != net::kInvalidSocket) acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    Stop();
}

std::string LoopbackHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The order matters: the acceptor is joined first so that no connection thread can be added after
// the list is taken. A second call finds nothing to join and an already invalid listener.
void LoopbackHttpServer::Stop() {
    {
        // Setting the flag under the mutex keeps it from slipping between a waiter's check and its
        // sleep, which would lose the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    std::list<std::thread> threads;
    {
        // The list is moved out so that the joins run without the lock; a connection thread needs
        // the same mutex to record its request and would otherwise deadlock.
        std::lock_guard lock(mutex_);
        threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
    net::Close(listener_);
    listener_ = net::kInvalidSocket;
}

void LoopbackHttpServer::AcceptLoop() {
    while (!Stopping()) {
        int r = net::WaitReadable(listener_, 20);
        if (r < 0) return;
        if (r == 0) continue;
        net::Socket s = net::Accept(listener_);
        if (s == net::kInvalidSocket) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, s] { Serve(s); });
    }
}

void LoopbackHttpServer::Serve(net::Socket socket) {
    std::string data;
    char buffer[16384];
    std::size_t headEnd = std::string::npos;
    // Searches the whole buffer again after each read, since the blank line may be split across
    // two reads. A stop skips the search and leaves headEnd at npos, so the connection is closed
    // unanswered.
    while (!Stopping() && (headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        int r = net::WaitReadable(socket, 20);
        if (r < 0) break;
        if (r == 0) continue;
        long n = net::Receive(socket, buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    if (headEnd == std::string::npos) {
        net::Close(socket);
        return;
    }
    Request request;
    // A view into `data`, which must stay unchanged while the head is parsed. The final blank line
    // is left out, so the last header has no line end after it.
    std::string_view head(data.data(), headEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view first = head.substr(0, lineEnd);
    // The target lies between the first and the last space: in "GET /a?b HTTP/1.1" they are at 3
    // and 8, giving 4 characters from index 4, "/a?b". With fewer than two spaces both fields stay
    // empty.
    std::size_t sp1 = first.find(' ');
    std::size_t sp2 = first.rfind(' ');
    if (sp1 != std::string_view::npos && sp2 > sp1) {
        request.method = std::string(first.substr(0, sp1));
        request.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    }
    while (lineEnd != std::string_view::npos && lineEnd < head.size()) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view line =
            head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    std::size_t length = 0;
    if (std::string cl = request.Header("Content-Length"); !cl.empty()) length = std::stoul(cl);
    // Bytes after the head may already hold part of the body, so reading continues from there. If
    // the client closes early or the server stops, the shorter body is still recorded and handed
    // on.
    std::string body = data.substr(headEnd + 4);
    while (!Stopping() && body.size() < length) {
        int r = net::WaitReadable(socket, 20);
        if (r < 0) break;
        if (r == 0) continue;
        long n = net::Receive(socket, buffer, sizeof buffer);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    request.body = std::move(body);
    {
        // Recorded before the handler runs, so a test can see the request while its answer is
        // still being held back. It is copied because the original moves into the Exchange.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    Exchange exchange(*this, socket, std::move(request));
    if (handler_) handler_(exchange);
    net::Close(socket);
}

}  // namespace kz::test
