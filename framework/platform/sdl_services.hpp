#pragma once
// Clock, clipboard, web pages and quitting on SDL.

#include <functional>
#include <string>

#include "framework/core/log.hpp"
#include "framework/engine/platform_services.hpp"

namespace zq {

/// The system services. Clipboard calls need SDL's video part.
class SdlServices final : public SystemServices {
public:
    /// Hands an address to the browser; true when it was asked.
    using Launcher = std::function<bool(const std::string& url)>;
    /// `launcher`: none uses SDL_OpenURL, which starts the system's opener
    /// with the address as its one argument, never through a shell.
    explicit SdlServices(LogHub& logs, Launcher launcher = {});

    double time() const override;
    void sleep(double seconds) override;
    std::string clipboard_text() const override;
    void set_clipboard_text(std::string_view text) override;
    bool open_url(std::string_view url) override;
    void quit() override;
    bool quit_requested() const override { return m_quit; }

private:
    Logger m_log;
    Launcher m_launcher;
    std::uint64_t m_start;
    bool m_quit = false;
};

}  // namespace zq
