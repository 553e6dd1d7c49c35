#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one thread per connection,
// one request per connection, answers from a handler. Header-only so tests of
// any layer above can use it; nothing in a program includes it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zq {

/// A request as the loopback server read it; header names lower case.
struct LoopbackSeenRequest {
    std::string method, target;
    std::map<std::string, std::string> headers;
    std::string body;
};

/// The handler's answer. `hang`: send nothing and keep the connection open
/// until the server stops.
struct LoopbackReply {
    int code = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    bool hang = false;
};

/// A listening socket on a free port of 127.0.0.1 that hands each accepted
/// connection to `serve` on a thread of its own, until destroyed. `serve`
/// owns the socket and should return when `stop_fd()` turns readable.
class LoopbackListener {
public:
    using Serve = std::function<void(int fd)>;

    explicit LoopbackListener(Serve serve) : m_serve(std::move(serve)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listen < 0 || ::pipe(m_stop) != 0) throw std::runtime_error("loopback server: no socket");
        sockaddr_in addr = loopback_address(0);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0)
            throw std::runtime_error("loopback server: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_accepter = std::thread([this] { accept_loop(); });
    }
    /// Stops listening, wakes the connections and joins every thread.
    ~LoopbackListener() {
        const char c = 'x';
        [[maybe_unused]] const auto n = ::write(m_stop[1], &c, 1);
        m_accepter.join();
        for (auto& t : m_connections) t.join();
        ::close(m_listen);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return m_port; }
    /// Readable once the listener is stopping.
    int stop_fd() const { return m_stop[0]; }
    /// 127.0.0.1 at `port`.
    static sockaddr_in loopback_address(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        return addr;
    }

private:
    void accept_loop() {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd >= 0) m_connections.emplace_back([this, fd] { m_serve(fd); });
        }
    }

    Serve m_serve;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::thread m_accepter;
    std::vector<std::thread> m_connections;  // touched only by the accepter, then the destructor
};

/// Serves until destroyed. The handler runs on the connection's thread.
class LoopbackHttpServer {
public:
    /// The handler of every request.
    using Handler = std::function<LoopbackReply(const LoopbackSeenRequest&)>;

    /// Listens on a free port of 127.0.0.1.
    explicit LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) {}

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    /// The port listened on.
    int port() const { return m_listener.port(); }
    /// "http://127.0.0.1:PORT" followed by the path.
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }

    /// The requests read so far, in arrival order.
    std::vector<LoopbackSeenRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    /// Waits until `n` requests have been read.
    void wait_for_requests(std::size_t n) const {
        std::unique_lock lock(m_mutex);
        m_arrived.wait(lock, [&] { return m_seen.size() >= n; });
    }

private:

    // Reads into `buf` until `done` says enough or the peer closes.
    bool read_more(int fd, std::string& buf) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_listener.stop_fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents) return false;
        char chunk[4096];
        const auto n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    void serve(int fd) {
        std::string buf;
        std::size_t head_end;
        while ((head_end = buf.find("\r\n\r\n")) == std::string::npos)
            if (!read_more(fd, buf)) return finish(fd);
        LoopbackSeenRequest req;
        const std::string head = buf.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line =
                head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            req.headers[name] = value;
        }
        std::size_t length = 0;
        if (auto it = req.headers.find("content-length"); it != req.headers.end()) length = std::stoul(it->second);
        buf.erase(0, head_end + 4);
        while (buf.size() < length)
            if (!read_more(fd, buf)) return finish(fd);
        req.body = buf.substr(0, length);
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(req);
        }
        m_arrived.notify_all();
        const LoopbackReply reply = m_handler(req);
        if (reply.hang) {
            pollfd stop{m_listener.stop_fd(), POLLIN, 0};
            ::poll(&stop, 1, -1);
            return finish(fd);
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.code) + " Test\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        if (reply.code != 204 && reply.code != 304)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (reply.code != 204 && reply.code != 304 && req.method != "HEAD") out += reply.body;
        std::size_t sent = 0;
        while (sent < out.size()) {
            const auto n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        finish(fd);
    }

    static void finish(int fd) { ::close(fd); }

    Handler m_handler;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<LoopbackSeenRequest> m_seen;
    LoopbackListener m_listener{[this](int fd) { serve(fd); }};  // last: its threads use the members above
};

}  // namespace zq
