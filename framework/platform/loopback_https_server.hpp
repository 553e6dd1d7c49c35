#pragma once
// The loopback test server behind TLS: a certificate for 127.0.0.1 made at
// start and signed by itself, in front of a LoopbackHttpServer. Clients
// trust it by its PEM text (CurlTransportOptions::trusted_ca_pem). For
// tests only; they link OpenSSL.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <memory>

#include "framework/platform/loopback_http_server.hpp"

namespace zq {

/// A TLS server context over a fresh 2048-bit key and a certificate for
/// 127.0.0.1 valid for an hour; its PEM text goes to `pem` when given.
inline SSL_CTX* make_self_signed_tls_context(std::string* pem = nullptr) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value)) {
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    if (pem) {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        char* data = nullptr;
        const long n = BIO_get_mem_data(out, &data);
        pem->assign(data, static_cast<std::size_t>(n));
        BIO_free(out);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

/// HTTPS on a free port of 127.0.0.1: each connection's TLS is ended here
/// and its bytes pass to and from the plain server, which answers from the
/// handler. Serves until destroyed.
class LoopbackHttpsServer {
public:
    explicit LoopbackHttpsServer(LoopbackHttpServer::Handler handler)
        : m_plain(std::move(handler)), m_ctx(make_self_signed_tls_context(&m_pem), &SSL_CTX_free) {
        // A client that goes away mid-answer must not end the test process:
        // SSL_write has no MSG_NOSIGNAL of its own.
        std::signal(SIGPIPE, SIG_IGN);
    }
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    int port() const { return m_listener.port(); }
    /// "https://127.0.0.1:PORT" followed by the path.
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port()) + path; }
    /// The certificate to trust, as PEM text.
    const std::string& certificate_pem() const { return m_pem; }
    /// The requests that came through, in arrival order.
    std::vector<LoopbackSeenRequest> requests() const { return m_plain.requests(); }
    /// Waits until at least `n` requests came through.
    void wait_for_requests(std::size_t n) const { m_plain.wait_for_requests(n); }
    /// How many TLS handshakes completed.
    int handshakes() const { return m_handshakes; }

private:
    // One connection: the handshake, then bytes both ways until either side closes.
    void relay(int fd) {
        SSL* ssl = SSL_new(m_ctx.get());
        SSL_set_fd(ssl, fd);
        const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = LoopbackListener::loopback_address(m_plain.port());
        if (SSL_accept(ssl) == 1 && ::connect(plain, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            ++m_handshakes;
            char buf[4096];
            for (bool open = true; open;) {
                pollfd fds[3] = {{fd, POLLIN, 0}, {plain, POLLIN, 0}, {m_listener.stop_fd(), POLLIN, 0}};
                if (SSL_pending(ssl) == 0 && ::poll(fds, 3, -1) < 0) break;
                if (fds[2].revents) break;
                if (SSL_pending(ssl) > 0 || fds[0].revents) {
                    const int n = SSL_read(ssl, buf, sizeof buf);
                    open = n > 0 && ::send(plain, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
                }
                if (open && fds[1].revents) {
                    const auto n = ::read(plain, buf, sizeof buf);
                    open = n > 0 && SSL_write(ssl, buf, static_cast<int>(n)) == n;
                }
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(plain);
        ::close(fd);
    }

    LoopbackHttpServer m_plain;
    std::string m_pem;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_ctx;
    std::atomic<int> m_handshakes = 0;
    LoopbackListener m_listener{[this](int fd) { relay(fd); }};  // last: joined before the rest goes
};

}  // namespace zq
