#pragma once
#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/loopback_socket.h"

namespace kz::test {

// An HTTPS front for a LoopbackHttpServer (Linux only, OpenSSL): it makes a
// throw-away CA and a certificate for "localhost" and 127.0.0.1 when
// created, ends TLS on its own loopback port and relays the plain bytes to
// the backend's port. Clients trust it through CaPem().
class LoopbackTlsProxy {
public:
    explicit LoopbackTlsProxy(int backendPort);
    ~LoopbackTlsProxy();
    LoopbackTlsProxy(const LoopbackTlsProxy&) = delete;
    LoopbackTlsProxy& operator=(const LoopbackTlsProxy&) = delete;

    bool Listening() const { return listener_ != net::kInvalidSocket && context_ != nullptr; }
    int Port() const { return port_; }
    // The CA that signed the server certificate, as PEM.
    const std::string& CaPem() const { return caPem_; }
    // "https://" + host + ":" + port + path.
    std::string Url(std::string_view path = "/", std::string_view host = "localhost") const;

private:
    void AcceptLoop();
    void Relay(net::Socket client);

    int backendPort_;
    void* context_ = nullptr;  // SSL_CTX
    std::string caPem_;
    net::Socket listener_ = net::kInvalidSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::list<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace kz::test
