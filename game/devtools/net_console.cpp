/*
 * Serves a line-based text console over TCP from the caller's own thread, without waiting on any
 * socket. The constructor opens the listener, and each poll() takes in new clients, serves the
 * connected ones and then drops those that have closed. serve() moves bytes from the socket into a
 * client's `in`, hands complete lines to the run callback and sends the answers from `out`. Both
 * buffers live as long as the connection, so half a line or half an answer carries over to a later
 * poll.
 */
#include "game/devtools/net_console.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace zq::devtools {

namespace {
constexpr std::size_t k_max_line = 4096;
constexpr std::size_t k_max_clients = 4;

bool non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}
}  // namespace

std::optional<int> console_port(std::string_view repl, std::string* error) {
    std::string_view port = repl;
    if (const auto colon = repl.rfind(':'); colon != std::string_view::npos) {
        const std::string_view host = repl.substr(0, colon);
        port = repl.substr(colon + 1);
        if (host != "127.0.0.1" && host != "localhost") {
            if (error) *error = "the console listens on 127.0.0.1 only, not on " + std::string(host);
            return std::nullopt;
        }
    }
    int n = -1;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    // The number must use up the whole text: "80x" parses as 80 but stops at the x and is refused.
    // Port 0 passes and means a free port.
    if (ec != std::errc() || end != port.data() + port.size() || n < 0 || n > 65535) {
        if (error) *error = "no port in " + std::string(repl);
        return std::nullopt;
    }
    return n;
}

NetConsole::NetConsole(LogHub& logs, int port, Run run) : m_log(logs, "debug_tools"), m_run(std::move(run)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        m_log.error("console: no socket");
        return;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The listener must not block, or accept() in poll() would hold the frame until somebody
    // connects. After a failure here m_listen stays -1, which turns poll() into a no-op.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 || !non_blocking(fd)) {
        m_log.error("console: cannot listen on 127.0.0.1:%s", port);
        ::close(fd);
        return;
    }
    // With port 0 the system picks the number, so the real one is read back from the socket.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_listen = fd;
    m_log.info("console listening on 127.0.0.1:%s", m_port);
}

NetConsole::~NetConsole() {
    for (Client& c : m_clients) ::close(c.fd);
    if (m_listen >= 0) ::close(m_listen);
}

void NetConsole::poll() {
    if (m_listen < 0) return;
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept(m_listen, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0) break;
        // Only this machine's own address may type commands.
        if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK) ||
            m_clients.size() >= k_max_clients || !non_blocking(fd)) {
            char text[INET_ADDRSTRLEN] = "?";
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            m_log.warning("console: refused a connection from %s", std::string(text));
            ++m_refused;
            ::close(fd);
            continue;
        }
        m_clients.push_back(Client{fd, {}, {}});
    }
    for (Client& c : m_clients) serve(c);
    // serve() marks a closed client with fd -1; erasing waits until the loop over m_clients is
    // done.
    std::erase_if(m_clients, [](const Client& c) {
        if (c.fd >= 0) return false;
        return true;
    });
}

void NetConsole::serve(Client& c) {
    char buf[1024];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        break;
    }
    // With "d(3)\r\nd 4" in the buffer, "d(3)" runs now and "d 4" waits for its newline.
    for (std::size_t nl; (nl = c.in.find('\n')) != std::string::npos;) {
        std::string line = c.in.substr(0, nl);
        c.in.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        c.out += m_run(line);
    }
    if (c.in.size() > k_max_line) {
        c.out += "error: line too long\n";
        c.in.clear();
    }
    // What the socket does not take now stays in `out` for the next poll. MSG_NOSIGNAL turns a
    // write to a closed peer into an error instead of a SIGPIPE that would end the process.
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        c.out.erase(0, static_cast<std::size_t>(n));
    }
}

}  // namespace zq::devtools
