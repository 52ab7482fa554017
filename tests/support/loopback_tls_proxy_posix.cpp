/*
 * Puts TLS in front of a plain loopback server. The constructor creates a CA, has it sign a server
 * certificate, loads that into an OpenSSL context and starts the accept thread. Each client gets
 * its own thread, which completes the handshake, connects to the backend and copies bytes both
 * ways until one side ends or the stop flag is seen. The context and the listener are shared by
 * those threads, so the destructor joins them all before releasing either.
 */
#include "tests/support/loopback_tls_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace kz::test {
namespace {

// Lets unique_ptr release OpenSSL keys on each early return of the constructor.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL which certificates to take key identifiers from: "hash" uses the
    // subject's public key, and "keyid" uses the issuer's identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores its own copy, so this one is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key`, named `cn`, signed by `issuerKey` (self-signed
// when `issuer` is null).
Cert MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago until a day from now; the margin tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    // Must come before the extensions, because the subject key identifier is hashed from this key.
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the certificate names itself, so its own subject is copied in as issuer;
    // the subject must therefore be filled in first.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // The && chains stop at the first extension that fails. The leaf's "keyid:always" needs the CA
    // to carry a subject key identifier already, so the CA must be built first. The alternative
    // names cover both the host name and the address, because clients match the URL's host against
    // them.
    bool ok = ca ? AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                       AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                       AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash")
                 : AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                       AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
                       AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
                       AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // Signing comes last because the signature covers all the fields above; X509_sign returns the
    // signature's size, or 0 on failure.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

std::string ToPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // `data` points into the BIO's own memory and has no terminator to rely on, so the text is
    // copied by length before the BIO is freed.
    long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(len));
    BIO_free(bio);
    return pem;
}

int ConnectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Each failure returns early and leaves the context null or the listener invalid, which
// Listening() reports as false. The thread starts last, since it uses both.
LoopbackTlsProxy::LoopbackTlsProxy(int backendPort) : backendPort_(backendPort) {
    Key caKey(EVP_EC_gen("P-256"));
    Key leafKey(EVP_EC_gen("P-256"));
    if (!caKey || !leafKey) return;
    Cert ca = MakeCert(caKey.get(), "Korvane Test CA", nullptr, caKey.get(), 1, true);
    if (!ca) return;
    Cert leaf = MakeCert(leafKey.get(), "localhost", ca.get(), caKey.get(), 2, false);
    if (!leaf) return;
    caPem_ = ToPem(ca.get());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return;
    // The context takes its own references to the certificate and key, so the local owners may
    // release theirs when the constructor ends.
    if (SSL_CTX_use_certificate(ctx, leaf.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, leafKey.get()) != 1) {
        SSL_CTX_free(ctx);
        return;
    }
    context_ = ctx;
    listener_ = net::ListenLoopback(port_);
    if (listener_ == net::kInvalidSocket) return;
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackTlsProxy::~LoopbackTlsProxy() {
    stopping_ = true;
    // The acceptor goes first so that the connection list can't grow any more. The listener and
    // the context are released only after the joins, as the threads still use them.
    if (acceptor_.joinable()) acceptor_.join();
    std::list<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
    if (listener_ != net::kInvalidSocket) net::Close(listener_);
    if (context_) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string LoopbackTlsProxy::Url(std::string_view path, std::string_view host) const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

void LoopbackTlsProxy::AcceptLoop() {
    while (!stopping_) {
        // The 50 ms limit bounds how long a stop goes unnoticed; timeouts and errors both lead
        // back to the flag check.
        if (net::WaitReadable(listener_, 50) <= 0) continue;
        net::Socket client = net::Accept(listener_);
        if (client == net::kInvalidSocket) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] { Relay(client); });
    }
}

// Ends TLS and pumps bytes both ways until either side closes or the proxy stops.
void LoopbackTlsProxy::Relay(net::Socket client) {
    // OpenSSL writes to the client with write(): a client that went away
    // (a transfer cancelled mid-way) must fail that write, not raise
    // SIGPIPE in the whole test process. A blocked SIGPIPE raised by this
    // thread's own write stays pending here and is never delivered.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    int fd = static_cast<int>(client);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    int backend = -1;
    // The backend is contacted only after a completed handshake. On any earlier failure `backend`
    // stays -1, the loop is skipped and the cleanup below still runs.
    if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) backend = ConnectLoopback(backendPort_);
    char buffer[16384];
    while (backend >= 0 && !stopping_) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}};
        // Bytes OpenSSL has already decrypted are invisible to poll, so waiting could stall with
        // data at hand. When some are pending poll is skipped, revents stays 0 and only the client
        // side is served in that round.
        int ready = SSL_pending(ssl) > 0 ? 1 : ::poll(fds, 2, 50);
        if (ready < 0) break;
        if (ready == 0) continue;
        // Hang-ups and errors also lead to a read, whose result of 0 or less then ends the loop.
        if (SSL_pending(ssl) > 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            if (!net::SendAll(backend, buffer, static_cast<std::size_t>(n))) break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            long n = ::recv(backend, buffer, sizeof buffer, 0);
            // A backend that closes after its answer ends the relay here, once its last bytes have
            // been passed on.
            if (n <= 0) break;
            if (SSL_write(ssl, buffer, static_cast<int>(n)) <= 0) break;
        }
    }
    if (ssl) {
        // Tries to send the TLS close notice, by which a client tells a finished answer from a cut
        // one.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    if (backend >= 0) ::close(backend);
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free did not close it.
    net::Close(client);
}

}  // namespace kz::test
