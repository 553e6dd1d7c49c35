#pragma once
// The restore popup of the start screen (node `group_restore`, layout
// `popup_restore`): a restore link from the deep-link service opens it while
// the restore data is fetched; the data then asks for one of the three
// slots, to be replaced by the restored progress or to receive the restored
// gems; a failed fetch or refused data shows the error and a short code.
//
// The link's token is checked (charset, length) and percent-encoded into
// the https address of the restore service; the data is read as a saved
// table (never run) from that host only; its stars, difficulty and gems are
// clamped, achievement names the game lacks dropped, and a token once used
// is kept in the global save so that a link pays once.

#include <optional>
#include <string>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

class MenuScreen;
class ZView;

class RestorePopup {
public:
    enum class State { closed, fetching, failed, full, gems };

    /// Over the popup view `popup` of `screen` (hidden until a link comes).
    RestorePopup(MenuScreen& screen, ZView& popup);
    ~RestorePopup();
    RestorePopup(const RestorePopup&) = delete;
    RestorePopup& operator=(const RestorePopup&) = delete;

    /// Takes a waiting restore link from the deep-link service, if any, and
    /// opens the popup for it; true when one was taken.
    bool check_link();
    /// Opens the popup for a token read from a link (checked here).
    void open_for_token(const std::string& token);
    /// Closes without restoring.
    void close();

    State state() const { return m_state; }
    /// The code the error state shows ("404", "token", "used" ...).
    const std::string& error_code() const { return m_code; }

    /// The tokens a link may carry: letters, digits, "-" and "_", 8 to 128 of them.
    static bool token_ok(const std::string& token);
    /// Restore data with its values in range and only the game's achievement
    /// names; the record otherwise as it came.
    static Value sanitized(const Value& data, const std::vector<std::string>& achievements, double last_level);

private:
    void show_state(State state);
    void fail(const std::string& code);
    void fetched(int status, int code, const std::string& url, const std::optional<std::string>& body);
    void fill_slots();
    void slot_chosen(int index);
    std::vector<std::string> achievement_names() const;
    bool token_used(const std::string& token) const;
    void remember_token(const std::string& token);

    MenuScreen& m_screen;
    ZView& m_popup;
    State m_state = State::closed;
    std::string m_code, m_token;
    TablePtr m_slot;  // the restored slot, or the gems-only record
    double m_gems = 0;
    int m_request = -1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace zq
