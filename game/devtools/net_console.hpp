#pragma once
// The network console of developer builds (start parameter `repl`): a TCP
// listener on 127.0.0.1 only, polled once a frame on the main thread. Each
// line a client sends is one console command; the answer goes back on the
// same connection. A peer whose address is not 127.0.0.1 is closed unanswered.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"

namespace zq::devtools {

/// The port of a `repl` parameter ("127.0.0.1:PORT", "localhost:PORT" or
/// a bare port); none, with the reason, for any other address.
std::optional<int> console_port(std::string_view repl, std::string* error);

class NetConsole {
public:
    using Run = std::function<std::string(std::string_view line)>;

    /// Listens on 127.0.0.1:`port` (0: a free port); `listening()` says whether it does.
    NetConsole(LogHub& logs, int port, Run run);
    ~NetConsole();
    NetConsole(const NetConsole&) = delete;
    NetConsole& operator=(const NetConsole&) = delete;

    bool listening() const { return m_listen >= 0; }
    int port() const { return m_port; }
    /// Accepts waiting clients, reads their lines and answers them; never blocks.
    void poll();
    /// Clients refused for their address since the start.
    int refused() const { return m_refused; }

private:
    struct Client {
        int fd = -1;
        std::string in, out;
    };
    void serve(Client& c);

    Logger m_log;
    Run m_run;
    int m_listen = -1;
    int m_port = 0;
    int m_refused = 0;
    std::vector<Client> m_clients;
};

}  // namespace zq::devtools
