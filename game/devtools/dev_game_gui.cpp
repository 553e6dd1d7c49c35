/*
 * Wraps the in-game GUI and passes calls on to it, adding developer tools around some of them. The
 * constructor wires the cheat panel, the debug console and the optional network console to members
 * of this object, so both consoles run commands through one DebugConsole. The views it adds sit in
 * the inner GUI's window, so init and destroy drop the pointers to them. Keys go to the console
 * view while it is open and otherwise to the inner GUI. The per-frame update polls the network
 * console, refreshes the stats label and delivers keys that commands pushed.
 */
#include "game/devtools/dev_game_gui.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "framework/core/format.hpp"
#include "framework/engine/renderer.hpp"

#include "framework/screen/game_screen.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/ui/window.hpp"
#include "game/gui/game_gui.hpp"

namespace zq::devtools {

namespace {
// Rows of output only; the input line is one more label below them.
constexpr std::size_t k_console_rows = 14;
constexpr double k_console_w = 760, k_console_row_h = 20;

// What a key name types, with and without shift; none for keys that type nothing.
std::optional<char> typed(std::string_view key, bool shift) {
    if (key == "space") return ' ';
    // Named keys such as "return" or "lshift" are longer than one character, so they end here.
    if (key.size() != 1) return std::nullopt;
    const char c = key[0];
    if (std::isalpha(static_cast<unsigned char>(c))) return shift ? static_cast<char>(std::toupper(c)) : c;
    if (!shift) return c;
    // The two strings pair up by position and must stay equally long: shift with "2" finds index 1
    // and gives "@".
    static const std::string plain = "1234567890-=[];',./\\`", shifted = "!@#$%^&*()_+{}:\"<>?|~";
    const auto at = plain.find(c);
    return at == std::string::npos ? c : shifted[at];
}
}  // namespace

// Page names are pushed in order into one list per page, and the titles run parallel to those
// lists. The two defaults tables map a level or a terrain to a page number.
Value debug_pages_value(const DebugEnemyPages& pages) {
    TablePtr out = Table::make(), list = Table::make(), names = Table::make();
    for (const auto& page : pages.pages) {
        TablePtr p = Table::make();
        for (const std::string& n : page) p->push(n);
        list->push(Value(p));
    }
    for (const std::string& t : pages.titles) names->push(t);
    TablePtr by_level = Table::make(), by_terrain = Table::make();
    for (const auto& [level, page] : pages.page_for_level) by_level->set(Key(level), static_cast<double>(page));
    for (const auto& [terrain, page] : pages.page_for_terrain) by_terrain->set(Key(terrain), static_cast<double>(page));
    out->set("enemy_pages", Value(list));
    out->set("enemy_page_names", Value(names));
    out->set("default_page_for_level", Value(by_level));
    out->set("default_page_for_terrain", Value(by_terrain));
    return Value(out);
}

// Each step down the table yields null when the one before is missing or not a table, so a null or
// partial feature table answers false.
bool remote_balance_listed(const TablePtr& features) {
    const Table* services = features ? features->get("platform_services").if_table() : nullptr;
    const Table* entry = services ? services->get("remote_balance").if_table() : nullptr;
    return entry && entry->get("enabled").truthy();
}

// Members are initialised in the order the header declares them, and this order matters: m_setup
// takes over the moved setup first, then m_zui and m_cheats read from it or keep pointers to
// members. The inner GUI is held by reference and must outlive this object.
DevGameGui::DevGameGui(StageGameGui& inner, DevToolsSetup setup)
    : m_inner(inner),
      m_setup(std::move(setup)),
      m_env(inner.setup().env),
      m_factory(m_env),
      m_zui(*m_setup.logs, m_setup.target),
      m_cheats(CheatPanelDeps{m_setup.logs, &m_zui, &m_factory, &m_setup.pages, &unlock_all_towers,
                              [this] { return m_stats; }, [this](bool on) { m_stats = on; }}),
      m_console(*m_setup.logs, ConsoleTarget{}) {
    register_kit_classes(m_factory);
    m_zui.set_folders(m_setup.zui_folders.empty() ? inner.setup().zui_folders : m_setup.zui_folders);
    ConsoleTarget& t = m_console.target();
    t.gui = this;
    // Asks for the root at each call instead of storing it, because init brings a new window.
    t.window = [this]() -> ZView* { return m_inner.root(); };
    // Without a hook of the program's, pushed keys reach the game screen at its next frame.
    t.push_key = m_setup.push_key ? m_setup.push_key : [this](std::string_view k) { m_pushed.emplace_back(k); };
    t.achievement_names = m_setup.achievement_names;
    t.missing_keys = m_setup.missing_keys;
    // Read when asked, so the list follows the data loaded at that moment; without data it is
    // empty.
    t.notification_names = [this] {
        std::vector<std::string> names;
        if (m_inner.setup().data)
            for (const auto& [name, n] : m_inner.setup().data->notifications) names.push_back(name);
        return names;
    };
    // Needs both the switch and a port. Otherwise m_net stays null and update skips the polling.
    if (m_setup.enabled && m_setup.console_port) {
        m_net = std::make_unique<NetConsole>(*m_setup.logs, *m_setup.console_port,
                                             [this](std::string_view line) { return m_console.run(line); });
    }
}

// Members go in reverse order, so m_net is destroyed before the m_console its callback uses.
DevGameGui::~DevGameGui() = default;

void DevGameGui::show_notification(std::string_view kind, const Value& name) {
    m_inner.show_notification(kind, name);
}
void DevGameGui::show_hero(EntityId hero) {
    m_inner.show_hero(hero);
}
void DevGameGui::show_end(bool victory) {
    m_inner.show_end(victory);
}

void DevGameGui::init(int screen_w, int screen_h, GameScreen& game) {
    // Must come first: bind_cheat_zone searches the window that the inner GUI has after this call.
    m_inner.init(screen_w, screen_h, game);
    m_game = &game;
    m_console.target().game = &game;
    // The GUI's window is new: nothing built over the old one survives.
    m_cheats.forget();
    // Only the view is dropped. The typed line and the output stay in m_line and m_lines, so a
    // console opened on the next stage shows them again.
    m_console_view = nullptr;
    if (m_setup.enabled) bind_cheat_zone();
}

void DevGameGui::bind_cheat_zone() {
    ZWindow* root = m_inner.root();
    ZView* zone = root ? root->ci("cheat_button") : nullptr;
    if (!zone) return;
    zone->propagate_on_click = false;
    zone->on_click_fn = [this](ZView&) {
        // The root and the game are looked up at the click, not captured when the zone was bound.
        ZWindow* r = m_inner.root();
        if (!r || !m_game) return;
        // A hidden panel shows again; a new one is built for the stage as it stands.
        if (ZView* panel = m_cheats.view(); panel && panel->hidden) {
            panel->hidden = false;
            return;
        }
        // With the panel already visible neither branch applies, and the click changes nothing.
        if (!m_cheats.view()) m_cheats.init(*m_game, *this, *r);
    };
}

void DevGameGui::destroy() {
    // Both pointers refer to views in the inner GUI's window, so they are let go before that GUI
    // is torn down.
    m_cheats.forget();
    m_console_view = nullptr;
    m_inner.destroy();
}

void DevGameGui::update(double dt) {
    m_inner.update(dt);
    if (m_net) m_net->poll();
    show_stats(dt);
    std::vector<std::string> keys;
    // Taking the whole list first keeps the loop valid if handling a key pushes another; that one
    // waits for the next frame.
    keys.swap(m_pushed);
    for (const std::string& k : keys) {
        if (!m_game) break;
        // The normal press handler runs only if the first call did not consume the key. The
        // release follows either way, so each pushed key is a full press and release.
        if (!m_game->keypressed_consumed(k, false)) m_game->keypressed(k, false);
        m_game->keyreleased(k);
    }
}

ItemWindow* DevGameGui::window() {
    return m_inner.window();
}

void DevGameGui::draw_layer_gui(Renderer& renderer) {
    // The inner GUI draws first, so the boxes lie over it.
    m_inner.draw_layer_gui(renderer);
    const std::vector<BoundsOverlay>& bounds = m_console.bounds_overlays();
    if (bounds.empty()) return;
    renderer.push();
    renderer.origin();
    for (const BoundsOverlay& b : bounds) {
        renderer.set_color(Color{255, 255, 0, 140});
        renderer.fill_rect({b.x, b.y, b.w, b.h});
        renderer.set_color(Color{255, 80, 0, 255});
        // Corners as a flat x, y list around the box: one at 10, 20 sized 30 by 40 gives 10,20,
        // 40,20, 40,60 and 10,60.
        renderer.stroke_polygon({b.x, b.y, b.x + b.w, b.y, b.x + b.w, b.y + b.h, b.x, b.y + b.h}, 2);
    }
    renderer.set_color(Color{255, 255, 255, 255});
    renderer.pop();
}
EntityPtr DevGameGui::selected_entity() const {
    return m_inner.selected_entity();
}
std::optional<Vec2> DevGameGui::s2g(double x, double y) const {
    return m_inner.s2g(x, y);
}
bool DevGameGui::gui_hidden() const {
    return m_inner.gui_hidden();
}
const IsmState* DevGameGui::get_ism_state() {
    return m_inner.get_ism_state();
}
std::vector<std::string> DevGameGui::fill_bag_view(double qty) {
    return m_inner.fill_bag_view(qty);
}
std::vector<std::string> DevGameGui::reload_list() const {
    return m_inner.reload_list();
}

bool DevGameGui::keypressed(std::string_view key, bool repeat) {
    // Tracked before the console can swallow the key, because typed needs the shift state while
    // the console is open.
    if (key == "lshift" || key == "rshift") m_shift = true;
    if (m_setup.enabled) {
        // Tested ahead of the open console, so the same key also closes it.
        if (key == k_console_key) {
            toggle_console();
            return true;
        }
        if (m_console_view) {
            type_key(key);
            return true;
        }
    }
    return m_inner.keypressed(key, repeat);
}

void DevGameGui::keyreleased(std::string_view key) {
    if (key == "lshift" || key == "rshift") m_shift = false;
    // Releases are passed on even while the console is open, so a key held down when it opened is
    // still released in the inner GUI.
    m_inner.keyreleased(key);
}

// The cheat panel's "Stats": frames a second and entities, over the HUD.
void DevGameGui::show_stats(double dt) {
    // Off and not shown since: nothing to hide, no view to look up each frame.
    if (!m_stats && !m_stats_shown) return;
    ZWindow* root = m_inner.root();
    ZView* label = root ? root->ci("dev_stats") : nullptr;
    if (!m_stats || !root) {
        if (label) label->hidden = true;
        // From the next frame on, the early return applies while the stats are off.
        m_stats_shown = false;
        return;
    }
    m_stats_shown = true;
    // The label is missing on first use and again after init brought a new window.
    if (!label) {
        auto l = std::make_unique<ZLabel>();
        l->id = "dev_stats";
        l->pos = {220, 8};
        l->size = {300, 20};
        l->font_name = "body";
        l->font_size = 15;
        l->colors["text"] = Color{255, 255, 120, 255};
        l->colors["background"] = Color{0, 0, 0, 160};
        label = &root->add(std::move(l));
    }
    label->hidden = false;
    // Running average with a tenth of weight for the newest frame. It starts at 0, so with steady
    // frames of 0.02 s the first reading is about 500 fps and then sinks towards 50.
    m_frame_time = m_frame_time * 0.9 + dt * 0.1;
    const Store* s = m_game ? m_game->store() : nullptr;
    if (auto* l = dynamic_cast<ZLabel*>(label))
        l->text = format("%s fps  %s entities", static_cast<long long>(m_frame_time > 0 ? 1 / m_frame_time : 0),
                         static_cast<double>(s ? s->entities.size() : 0));
}

void DevGameGui::toggle_console() {
    ZWindow* root = m_inner.root();
    if (!root) return;
    if (m_console_view) {
        // The window owns the view, so the pointer is cleared as soon as the view is removed.
        root->remove_child(*m_console_view);
        m_console_view = nullptr;
        return;
    }
    auto view = std::make_unique<ZView>();
    view->id = "dev_console";
    view->pos = {20, 80};
    // 14 output rows and the input row at 20 each, plus 6 of margin above and below, make 312.
    view->size = {k_console_w, k_console_row_h * (k_console_rows + 1) + 12};
    view->colors["background"] = Color{10, 10, 20, 215};
    view->propagate_on_click = view->propagate_on_down = view->propagate_on_up = false;
    // Runs one past the output rows: index 14 becomes the input label, at height 6 + 280 = 286.
    for (std::size_t i = 0; i <= k_console_rows; ++i) {
        auto label = std::make_unique<ZLabel>();
        label->id = i == k_console_rows ? "dev_console_input" : "dev_console_row_" + std::to_string(i + 1);
        label->pos = {8, 6 + k_console_row_h * static_cast<double>(i)};
        label->size = {k_console_w - 16, k_console_row_h};
        label->font_name = "body";
        label->font_size = 15;
        label->text_align = "left";
        label->colors["text"] = i == k_console_rows ? Color{255, 230, 120, 255} : Color{200, 255, 200, 255};
        view->add_child(std::move(label));
    }
    // Taken before the move, which leaves the unique pointer empty.
    m_console_view = view.get();
    root->add_child(std::move(view));
    if (m_lines.empty()) m_lines.emplace_back(std::string_view{"console: type a command (help lists them), return runs it, F2 closes"});
    show_console_lines();
}

void DevGameGui::type_key(std::string_view key) {
    if (key == "escape") {
        toggle_console();
        return;
    }
    if (key == "return" || key == "kpenter") {
        const std::string line = m_line;
        m_line.clear();
        if (!line.empty()) {
            m_history.push_back(line);
            m_lines.push_back("> " + line);
            // The answer is split so that each line fills a row of its own; an empty answer adds
            // none.
            std::istringstream answer(m_console.run(line));
            for (std::string l; std::getline(answer, l);) m_lines.push_back(l);
        }
    } else if (key == "backspace") {
        if (!m_line.empty()) m_line.pop_back();
    } else if (key == "up") {
        // Replaces whatever was typed with the last command run; pressing it again goes no further
        // back.
        if (!m_history.empty()) m_line = m_history.back();
    } else if (const std::optional<char> c = typed(key, m_shift)) {
        // Characters beyond 200 are dropped.
        if (m_line.size() < 200) m_line += *c;
    }
    show_console_lines();
}

void DevGameGui::show_console_lines() {
    if (!m_console_view) return;
    // Shows the newest lines: with 20 stored, first is 6 and the rows show indexes 6 to 19. With 5
    // stored, first is 0 and the remaining rows are blanked.
    const std::size_t first = m_lines.size() > k_console_rows ? m_lines.size() - k_console_rows : 0;
    for (std::size_t i = 0; i < k_console_rows; ++i) {
        auto* label = dynamic_cast<ZLabel*>(m_console_view->ci("dev_console_row_" + std::to_string(i + 1)));
        if (label) label->text = first + i < m_lines.size() ? m_lines[first + i] : std::string();
    }
    if (auto* input = dynamic_cast<ZLabel*>(m_console_view->ci("dev_console_input")))
        input->text = "dd> " + m_line + "_";
}

void DevGameGui::mousepressed(double x, double y, int button, bool touch) {
    // Once the console's spawn_animation set its hook, a right click on the
    // stage spawns that animation there instead of reaching the HUD.
    if (m_setup.enabled && button == 2 && !touch && m_console.right_click_installed())
        if (const std::optional<Vec2> at = s2g(x, y); at && m_console.right_click(at->x, at->y)) return;
    // Also reached when the point has no stage position or the console's hook declines the click.
    m_inner.mousepressed(x, y, button, touch);
}
// Passed on even if the console took the matching right press.
void DevGameGui::mousereleased(double x, double y, int button, bool touch) {
    m_inner.mousereleased(x, y, button, touch);
}
void DevGameGui::mousemoved(double x, double y, double dx, double dy, bool touch) {
    m_inner.mousemoved(x, y, dx, dy, touch);
}
// An open console captures keys only; wheel, touch and gamepad input still reach the inner GUI.
void DevGameGui::wheelmoved(double dx, double dy) {
    m_inner.wheelmoved(dx, dy);
}
void DevGameGui::touchpressed(std::int64_t id, double x, double y, double dx, double dy, double p) {
    m_inner.touchpressed(id, x, y, dx, dy, p);
}
void DevGameGui::touchreleased(std::int64_t id, double x, double y, double dx, double dy, double p) {
    m_inner.touchreleased(id, x, y, dx, dy, p);
}
void DevGameGui::touchmoved(std::int64_t id, double x, double y, double dx, double dy, double p) {
    m_inner.touchmoved(id, x, y, dx, dy, p);
}
void DevGameGui::gamepadaxis(int joystick, std::string_view axis, double value) {
    m_inner.gamepadaxis(joystick, axis, value);
}
void DevGameGui::gamepadpressed(int joystick, std::string_view button) {
    m_inner.gamepadpressed(joystick, button);
}
void DevGameGui::gamepadreleased(int joystick, std::string_view button) {
    m_inner.gamepadreleased(joystick, button);
}
void DevGameGui::joystickadded(int joystick) {
    m_inner.joystickadded(joystick);
}
void DevGameGui::joystickremoved(int joystick) {
    m_inner.joystickremoved(joystick);
}
void DevGameGui::focus(bool has_focus) {
    m_inner.focus(has_focus);
}

}  // namespace zq::devtools
