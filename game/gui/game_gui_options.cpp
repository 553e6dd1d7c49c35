// The pause's options popup of a stage: the phone popup, or the desktop one
// with its "ingame" pages (sound, quit, restart, continue; the key
// bindings, which take effect at once), and the key assignment popup.
#include "game/gui/game_gui.hpp"

#include "framework/screen/game_screen.hpp"
#include "framework/sim/store.hpp"
#include "framework/stage/player_commands.hpp"

#include <utility>

namespace zq {

namespace {

std::unique_ptr<ZView> build_popup(ZuiDb& zui, UiFactory& factory, std::string_view layout, TablePtr ctx) {
    ctx->set("context", "ingame");
    const std::optional<TablePtr> tree = zui.get_table(layout, Value(ctx));
    if (!tree) return nullptr;
    return factory.new_from_table(**tree, (*tree)->get("class").string_or("ZView"));
}

}  // namespace

void StageGameGui::set_key_bindings(const std::map<std::string, std::string, std::less<>>& keys) {
    for (const auto& [binding, key] : keys) m_setup.keys[binding] = key;
}

void StageGameGui::toggle_options() {
    if (m_options_view) {
        close_options();
        return;
    }
    Store* s = store();
    if (!m_root || !s) return;
    const bool mobile = m_setup.is_mobile;
    std::unique_ptr<ZView> v =
        build_popup(m_zui, m_factory, mobile ? "popup_ingame_options" : "popup_options_desktop", screen_ctx());
    if (!v) {
        m_log.error("the options popup could not be built");
        return;
    }
    m_options_view = &m_root->add_child(std::move(v));
    m_root->set_responder(m_options_view);
    m_root->focus_view(nullptr);
    // The stage holds while the options are up; a stage paused before stays paused.
    m_options_paused = !s->paused && s->game_outcome.is_nil() && toggle_pause(*s).ok();
    OptionsServices services = m_setup.options;
    auto user_apply = services.apply_settings;
    services.apply_settings = [this, user_apply](const Table& t, const Table& before) {
        std::map<std::string, std::string, std::less<>> keys;
        for (std::string_view b : customizable_key_bindings()) keys.emplace(std::string(b), bound_key(t, b));
        set_key_bindings(keys);
        if (user_apply) user_apply(t, before);
    };
    m_options = std::make_unique<OptionsPopup>(*m_options_view, "ingame", std::move(services), m_log);
    // Carried out once the click or key is handled: the popup's own code is still running.
    m_options->on_action = [this](std::string_view action) { m_options_action = std::string(action); };
    m_options->on_assign_key = [this](const std::string& binding) { open_key_assignment(binding); };
}

void StageGameGui::close_options() {
    if (!m_root || !m_options_view) return;
    if (m_assign_view) {
        m_root->remove_child(*m_assign_view);
        m_assign_view = nullptr;
    }
    m_assign.reset();
    m_options.reset();
    m_root->set_responder(nullptr);
    m_root->focus_view(nullptr);
    m_root->remove_child(*m_options_view);
    m_options_view = nullptr;
    if (Store* s = store(); s && m_options_paused && s->paused) toggle_pause(*s);
    m_options_paused = false;
}

void StageGameGui::open_key_assignment(const std::string& binding) {
    if (!m_root || m_assign_view) return;
    std::unique_ptr<ZView> v = build_popup(m_zui, m_factory, "popup_shortcut_config", screen_ctx());
    if (!v) return;
    m_assign_view = &m_root->add_child(std::move(v));
    m_assign_binding = binding;
    m_root->set_responder(m_assign_view);
    m_root->focus_view(nullptr);
    const auto text = m_setup.env.text;
    m_assign = std::make_unique<KeyAssignment>(*m_assign_view, *m_options, binding, [text](std::string_view k) {
        return text ? text(k) : std::string(k);
    });
    // Closed once the key or click is handled: the popup's own code is still running.
    m_assign->on_done = [this] { m_close_assign = true; };
}

void StageGameGui::finish_options_input() {
    const std::string action = std::exchange(m_options_action, std::string());
    if (action == "close" || action == "continue") {
        close_options();
    } else if (action == "restart") {
        close_options();
        m_restart_asked = true;
    } else if (action == "quit") {
        close_options();
        // A plain word: the screen flow follows the stage with the map, no result to record.
        if (m_game && m_game->done_callback()) m_game->done_callback()(Value("quit"));
    }
    if (!m_close_assign || !m_root || !m_assign_view) return;
    m_close_assign = false;
    m_root->remove_child(*m_assign_view);
    m_assign_view = nullptr;
    m_assign.reset();
    m_root->set_responder(m_options_view);
    if (m_options) m_options->refresh();
    // The key cap that opened the popup has the focus again; shown at once
    // when the keys closed it, as they moved it there.
    ZView* cap = m_options_view ? m_options_view->ci("button_custom_" + m_assign_binding) : nullptr;
    if (m_assign_by_keys && cap) {
        m_root->move_focus(cap);
    } else {
        m_root->focus_view(cap);
    }
}

bool StageGameGui::options_key(std::string_view key, bool repeat) {
    if (m_assign && m_assign_view) {
        ZView* no = m_assign_view->ci("button_shortcut_config_no");
        ZView* yes = m_assign_view->ci("button_shortcut_config_yes");
        const bool cross = key == "dpleft" || key == "dpright" || key == "dpup" || key == "dpdown";
        if (cross || key == "tab") {
            // Every other key is one to give, so Tab and the pad's cross go
            // between No and Yes, once there is a key to say yes or no to.
            if (!m_assign->chosen().empty() && no && yes) {
                ZView* to = key == "dpleft" ? no : key == "dpright" ? yes : m_root->focused_view() == yes ? no : yes;
                m_root->move_focus(to);
            }
            return true;
        }
        m_assign->key(key);
        // With a key to give the mark is on the button Return presses: Yes,
        // unless the player moved it to No.
        ZView* focused = m_root->focused_view();
        if (!m_close_assign && !m_assign->chosen().empty() && yes && focused != no && focused != yes)
            m_root->move_focus(yes);
        m_assign_by_keys = true;
        finish_options_input();
        m_assign_by_keys = false;
        return true;
    }
    if (!m_options_view) return false;
    if (key == "escape" || key == "p") {
        close_options();
        return true;
    }
    const bool taken = (m_options && m_options->key(*m_root, key, repeat)) || m_root->key_pressed(key, false);
    finish_options_input();
    return taken;
}

}  // namespace zq
