/*
 * Checks which addresses a console parameter may name, then talks to a live console over real
 * loopback sockets. The client and the console share one thread, so ask() has to drive the
 * console's poll() itself between its own reads. The console runs its lines through a DebugConsole
 * with an empty target.
 */
#include "game/devtools/net_console.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "game/devtools/debug_console.hpp"

namespace zq::devtools {
namespace {

TEST(NetConsole, OnlyAnAddressOfThisMachineNamesThePort) {
    struct Case {
        const char* repl;
        std::optional<int> port;
    } cases[] = {
        {"127.0.0.1:7777", 7777}, {"localhost:80", 80},   {"7000", 7000},         {"0.0.0.0:7777", std::nullopt},
        {"10.0.0.2:7777", std::nullopt}, {"127.0.0.1:x", std::nullopt}, {"127.0.0.1:70000", std::nullopt},
        {"[::]:7777", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(console_port(c.repl, &why), c.port) << c.repl;
        // Every refused parameter must also come with a reason.
        if (!c.port) {
            EXPECT_FALSE(why.empty()) << c.repl;
        }
    }
}

// A client socket bound to `from` (127.0.0.1 or another loopback address),
// connected to the console; its answer read until the console closes or
// a second of silence.
std::string ask(int port, const char* from, const std::string& lines, NetConsole& console, bool* closed) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &me.sin_addr);
    // Binding the client first fixes the peer address the console will see; the port is left at 0
    // for the system to choose.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This succeeds before the console has accepted anything, because the system completes
    // connections to a listening socket on its own.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
    std::string got;
    *closed = false;
    // A hundred rounds of at most 10 ms of waiting each make up the second of silence.
    for (int i = 0; i < 100 && !*closed; ++i) {
        console.poll();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            *closed = true;
        } else {
            got.append(buf, static_cast<std::size_t>(n));
        }
        // The console keeps an answered connection open, so the end of the expected answer, "4\n",
        // is what ends the wait early.
        if (got.ends_with("\n") && got.find("4\n") != std::string::npos) break;
    }
    ::close(fd);
    return got;
}

TEST(NetConsole, AnswersCommandsFromThisMachineAndRefusesAnyOtherAddress) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    DebugConsole commands(hub, ConsoleTarget{});
    NetConsole console(hub, 0, [&commands](std::string_view line) { return commands.run(line); });
    ASSERT_TRUE(console.listening());
    bool closed = false;
    // Covers both ways to write a command, with brackets or a space, and both line endings.
    EXPECT_EQ(ask(console.port(), "127.0.0.1", "d(3)\r\nd 4\n", console, &closed), "3\n4\n");
    // Another address of the loopback net reaches the port, and is turned away unanswered.
    EXPECT_EQ(ask(console.port(), "127.0.0.2", "victory()\n", console, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(console.refused(), 1);
}

}  // namespace
}  // namespace zq::devtools
