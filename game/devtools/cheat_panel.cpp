/*
 * Builds the cheat panel from layout prototypes and ties its buttons to the game screen's debug
 * state, the store and the cheat actions. For each stage init reads the bundle, clones the main
 * view, attaches handlers and fills the path, custom and enemy rows; only then can it measure and
 * place them and hand the panel to its parent. The parent owns the views while this class keeps
 * bare pointers, which forget() must drop once the window is gone. Handlers ask the game for its
 * store at each click. A path button sets the debug path that enemy buttons read later.
 */
#include "game/devtools/cheat_panel.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/format.hpp"
#include "framework/core/property_path.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/screen/game_gui.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/world/paths.hpp"
#include "game/devtools/cheat_actions.hpp"

namespace zq::devtools {

namespace {
// The fallback serves both a missing table and a key that holds no colour, so a layout without
// "colors" still gives a usable panel.
Color color_of(const Table* t, std::string_view key, Color fallback) {
    const std::optional<Color> c = t ? ui_color_of(t->get(key)) : std::nullopt;
    return c.value_or(fallback);
}

// A multiplier as the time label shows it: whole numbers bare, others with
// up to 14 significant digits.
std::string multiplier_text(double m) {
    // 2.0 becomes "x2" and 0.5 goes on to the general form as "x0.5". The 1e15 bound keeps the
    // cast well inside the range of long long.
    if (m == std::floor(m) && std::fabs(m) < 1e15) return format("x%s", static_cast<long long>(m));
    char buf[40];
    std::snprintf(buf, sizeof buf, "x%.14g", m);
    return buf;
}

std::string rate_text(double rate) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14g/s", rate);
    return buf;
}
}  // namespace

// Hidden children take neither room nor gap. Two children 30 and 20 wide with a gap of 4 land at 0
// and 34 and give a width of 54.
void lay_out(ZView& row, bool across, double gap) {
    double at = 0, breadth = 0;
    for (const auto& c : row.children()) {
        if (c->hidden) continue;
        c->pos = across ? Vec2{at, 0} : Vec2{0, at};
        at += (across ? c->size.x : c->size.y) + gap;
        breadth = std::max(breadth, across ? c->size.y : c->size.x);
    }
    // The loop leaves one gap too many after the last child. With no shown child this would be
    // -gap, hence the floor at zero.
    at = std::max(0.0, at - gap);
    row.size = across ? Vec2{at, breadth} : Vec2{breadth, at};
}

void lay_out_wrapped(ZView& v, bool across, double limit, double gap, double line_gap) {
    // `along` is the axis the children follow, `line` the one the lines stack on.
    const auto along = [across](Vec2 s) { return across ? s.x : s.y; };
    // These two pick the axes, so the loop below serves rows and columns alike.
    const auto line = [across](Vec2 s) { return across ? s.y : s.x; };
    double at = 0, line_at = 0, breadth = 0, extent = 0;
    for (const auto& c : v.children()) {
        if (c->hidden) continue;
        // The test on `at` keeps the first child of a line where it is even if it alone exceeds
        // the limit; otherwise an oversized child would open an empty line before it. With limit
        // 100, gap 4 and three children of 40, the first two stand at 0 and 44, and the third
        // would end at 128, so it starts a new line.
        if (at > 0 && at + along(c->size) > limit) {
            line_at += breadth + line_gap;
            at = breadth = 0;
        }
        c->pos = across ? Vec2{at, line_at} : Vec2{line_at, at};
        // Measured before the gap is added, so the longest line counts without a trailing gap.
        extent = std::max(extent, at + along(c->size));
        at += along(c->size) + gap;
        breadth = std::max(breadth, line(c->size));
    }
    const double lines = line_at + breadth;
    v.size = across ? Vec2{extent, lines} : Vec2{lines, extent};
}

// `logs` must be set, as it is dereferenced here. The logger reads m_deps, not the moved-from
// parameter, and relies on m_deps being declared before m_log.
CheatPanel::CheatPanel(CheatPanelDeps deps) : m_deps(std::move(deps)), m_log(*m_deps.logs, "game_gui_cheats") {}

TablePtr CheatPanel::prototype(const std::string& name) const {
    const Value& v = m_bundle ? m_bundle->get(name) : Value();
    return v.is_table() ? v.as_table() : nullptr;
}

// Makes a new view tree from a prototype on every call, captions included, and passes ownership to
// the caller. A missing prototype is logged and gives null, so callers have to check before using
// the result.
std::unique_ptr<ZView> CheatPanel::clone(const std::string& name) const {
    TablePtr node = prototype(name);
    if (!node) {
        m_log.error("game_gui_cheats has no prototype %s", name);
        return nullptr;
    }
    std::unique_ptr<ZView> view = m_deps.factory->new_from_table(*node, node->get("class").string_or("ZView"));
    if (view) caption(*view);
    return view;
}

// Every node with a `title` gets its one-line caption; each button stops the
// click, so nothing reaches the battlefield under the panel.
void CheatPanel::caption(ZView& button) const {
    const Table* colors = m_bundle ? m_bundle->get("colors").if_table() : nullptr;
    if (const std::string* title = button.field("title").if_string()) {
        auto label = std::make_unique<ZLabel>();
        // This id is the contract with the rest of the class: the frame rate, path number, time
        // multiplier and custom texts are written by looking up "text" inside the button.
        label->id = "text";
        label->text = *title;
        label->font_name = "hud";
        label->font_size = button.field("title_size").number_or(17);
        label->text_align = "center";
        label->size = button.size;
        label->colors["text"] = ui_color_of(button.field("title_color")).value_or(Color{255, 255, 255, 255});
        button.add_child(std::move(label));
        button.propagate_on_click = false;
        button.propagate_on_down = button.propagate_on_up = false;
        // A background from the layout wins. Otherwise a toggle starts in the "disabled" colour,
        // until set_toggle paints its real state.
        if (!button.colors.contains("background")) {
            button.colors["background"] = button.field("toggle").truthy() ? color_of(colors, "disabled", {100, 100, 100, 255})
                                                                          : color_of(colors, "button", {70, 70, 110, 255});
        }
    }
    // A call adds a label only to its own view and before this walk starts, so the child list does
    // not change while it is being walked.
    for (const auto& c : button.children()) caption(*c);
}

// Only paints; the state itself lives with whoever calls. The single-step button, known by its id,
// has an "on" colour of its own.
void CheatPanel::set_toggle(ZView& button, bool on) const {
    const Table* colors = m_bundle ? m_bundle->get("colors").if_table() : nullptr;
    button.colors["background"] = on ? color_of(colors, button.id == "step" ? "step_enabled" : "enabled", {60, 140, 60, 255})
                                     : color_of(colors, "disabled", {100, 100, 100, 255});
}

// Pointers into the former panel are cleared before anything can fail, while m_rate is kept, so
// the rate chosen earlier carries over to the next stage.
ZView* CheatPanel::init(GameScreen& game, InGameGui& gui, ZView& parent) {
    m_game = &game;
    m_gui = &gui;
    m_parent = &parent;
    m_time_view = nullptr;
    m_path_buttons.clear();
    m_selected_path.reset();
    const std::optional<TablePtr> bundle = m_deps.zui ? m_deps.zui->get_table("game_gui_cheats") : std::nullopt;
    if (!bundle || !*bundle) {
        m_log.error("the layout game_gui_cheats could not be read");
        return nullptr;
    }
    m_bundle = *bundle;
    std::unique_ptr<ZView> panel = clone("main_ui");
    if (!panel) return nullptr;
    ZView& p = *panel;
    p.propagate_on_click = p.propagate_on_down = p.propagate_on_up = false;
    Store* s = game.store();

    // An id the layout lacks is passed over, so a button can be left out of the layout without
    // breaking the others. The handlers hold `this`, so this object must outlive the views.
    const auto on = [&p](const char* id, std::function<void(ZView&)> fn) {
        if (ZView* v = p.ci(id)) v->on_click_fn = std::move(fn);
    };
    // Hides the panel without destroying it: m_view stays valid and the panel can be shown again.
    on("close", [this](ZView&) {
        if (m_view) m_view->hidden = true;
    });
    // The store is fetched at the click and may be null by then; the pointer read during init is
    // not captured.
    on("cheat_gold_button", [this](ZView&) {
        if (Store* st = m_game->store()) st->player_gold = k_cheat_gold;
    });
    on("cheat_lives_button", [this](ZView&) {
        if (Store* st = m_game->store()) st->lives = k_cheat_lives;
    });
    on("cheat_skip_wave_button", [this](ZView&) {
        if (Store* st = m_game->store()) st->force_next_wave = true;
    });
    on("cheat_win_button", [this](ZView&) {
        if (Store* st = m_game->store()) forced_victory(*st);
    });
    // The selection is read at the click and may be empty, which hurt_selected turns into no
    // effect.
    on("cheat_kill_button", [this](ZView&) {
        if (Store* st = m_game->store()) hurt_selected(*st, m_gui->selected_entity(), true);
    });
    on("cheat_damage_button", [this](ZView&) {
        if (Store* st = m_game->store()) hurt_selected(*st, m_gui->selected_entity(), false);
    });
    // Flips a switch that belongs to the caller and outlasts this panel, which is why init paints
    // the button from its current value.
    on("cheat_unlock_towers", [this](ZView& b) {
        if (!m_deps.unlock_all_towers) return;
        *m_deps.unlock_all_towers = !*m_deps.unlock_all_towers;
        set_toggle(b, *m_deps.unlock_all_towers);
    });
    on("cheat_speed", [this](ZView&) { toggle_speed(); });
    on("cheat_auto_play", [this](ZView& b) {
        Store* st = m_game->store();
        if (!st) return;
        toggle_auto_player(*m_game, *st, m_rate);
        m_auto_play = !m_auto_play;
        set_toggle(b, m_auto_play);
    });
    // Halving and doubling run into the clamp in set_rate: from 1 upward the steps are 2, 4, 8 and
    // 16, and a further click stays at 16.
    on("cheat_auto_play_less", [this](ZView&) { set_rate(m_rate / 2); });
    on("cheat_auto_play_more", [this](ZView&) { set_rate(m_rate * 2); });
    // Switches between 30 and the rate that follows from the tick length. With a tick of 1/60 and
    // nothing forced, a click forces 30; once 30 is forced, the next click forces 1 /
    // tick_length() instead.
    on("cheat_change_fps_ui_button", [this](ZView&) {
        const double draw_fps = 1 / m_game->tick_length();
        m_game->force_fps(m_game->forced_fps_value().value_or(draw_fps) == 30 ? draw_fps : 30);
        refresh_fps_label();
    });
    on("cheat_draw_stats", [this](ZView& b) {
        if (!m_deps.stats_shown || !m_deps.show_stats) return;
        m_deps.show_stats(!m_deps.stats_shown());
        set_toggle(b, m_deps.stats_shown());
    });
    // The colour is taken from gui_hidden() after the signals, so the button shows what the HUD
    // reports and not what was asked of it.
    on("cheat_hide_ui_button", [this](ZView& b) {
        Store* st = m_game->store();
        if (!st) return;
        if (m_gui->gui_hidden()) {
            emit_signal(*st, "show-gui");
        } else {
            emit_signal(*st, "hide-gui", true);
            emit_signal(*st, "tutorial-resume-input");
        }
        set_toggle(b, m_gui->gui_hidden());
    });
    // Here "on" means visible, the reverse of the HUD button above, hence the negated flag.
    on("cheat_safe_area", [this](ZView& b) {
        ZView* area = m_parent ? m_parent->ci("safe_area") : nullptr;
        if (!area) return;
        area->hidden = !area->hidden;
        set_toggle(b, !area->hidden);
    });

    // The toggles as the stage stands now.
    const ZView* area = parent.ci("safe_area");
    if (ZView* b = p.ci("cheat_hide_ui_button")) set_toggle(*b, gui.gui_hidden());
    if (ZView* b = p.ci("cheat_safe_area")) set_toggle(*b, area && !area->hidden);
    if (ZView* b = p.ci("cheat_draw_stats")) set_toggle(*b, m_deps.stats_shown && m_deps.stats_shown());
    if (ZView* b = p.ci("cheat_unlock_towers")) set_toggle(*b, m_deps.unlock_all_towers && *m_deps.unlock_all_towers);
    if (ZView* b = p.ci("cheat_speed")) set_toggle(*b, false);
    // Asked of the store because an automatic player may already be running when the panel is
    // built.
    m_auto_play = s && auto_player_running(*s);
    if (ZView* b = p.ci("cheat_auto_play")) set_toggle(*b, m_auto_play);
    // Must precede the next two calls: both find their labels through m_view and would leave the
    // text alone, or write to a former panel, without it.
    m_view = &p;
    refresh_fps_label();
    set_rate(m_rate);

    ZView* rows = p.ci("cheat_rows");
    if (rows) {
        if (ZView* paths = rows->ci("cheat_view_paths")) build_path_buttons(*paths);
        // The rows have to be filled before the loop below, since their sizes follow from their
        // children. This call may also take the custom row out altogether.
        build_custom_buttons(*rows);
        build_enemy_rows(*rows);
        // With buttons 42 wide, the tenth in a line starts at 9 * 46 = 414 and ends at 456, inside
        // the limit of 460; an eleventh would start at 460 and so wraps.
        for (const auto& row : rows->children()) {
            // Ten enemies a line: a long page wraps rather than widening the panel.
            if (ZView* buttons = row->ci("buttons")) lay_out_wrapped(*buttons, true, 10 * 46, 4, 4);
            // A row with anything beside its buttons, such as a title, keeps 68 units free on the
            // left for it.
            if (ZView* buttons = row->ci("buttons"); buttons && row->children().size() > 1) buttons->pos.x = 68;
            if (!row->ci("buttons")) lay_out(*row, true);
            else row->size = {68 + row->ci("buttons")->size.x, std::max(42.0, row->ci("buttons")->size.y)};
        }
        // Rows that would run past the window's bottom go on in a second column.
        lay_out_wrapped(*rows, false, parent.size.y - p.pos.y - rows->pos.y - 13, 4, 16);
        // The margin of 13 is the one subtracted from the column limit above, so a full column and
        // its margin together just reach the window's bottom.
        p.size = {rows->pos.x + rows->size.x + 13, rows->pos.y + rows->size.y + 13};
        // The whole panel inside the window, moved up and left as far as it needs.
        p.pos.x = std::max(0.0, std::min(p.pos.x, parent.size.x - p.size.x));
        // A panel 700 high placed at 100 in a window of 768 moves up to 68. One taller than the
        // window starts at 0, so its top stays in view.
        p.pos.y = std::max(0.0, std::min(p.pos.y, parent.size.y - p.size.y));
    }
    // Ownership passes to the parent here. The view itself does not move, so m_view and the
    // handlers' pointers to it stay good.
    parent.add_child(std::move(panel));
    return m_view;
}

// Clamps first, so the label and the running players get the same value. Works without a view, but
// m_game must be set, so init has to come first.
void CheatPanel::set_rate(double rate) {
    m_rate = clamp_auto_player_rate(rate);
    if (ZView* label = m_view ? m_view->ci("cheat_auto_play_rate") : nullptr)
        if (auto* l = dynamic_cast<ZLabel*>(label)) l->text = rate_text(m_rate);
    if (Store* st = m_game->store()) set_auto_player_rate(*st, m_rate);
}

void CheatPanel::refresh_fps_label() {
    ZView* b = m_view ? m_view->ci("cheat_change_fps_ui_button") : nullptr;
    auto* l = b ? dynamic_cast<ZLabel*>(b->ci("text")) : nullptr;
    if (!l) return;
    // A forced rate wins over the tick length. Rounding hides the inexact inverse: a tick of
    // 0.0333 gives about 30.03 and reads "30fps".
    const double fps = m_game->forced_fps_value().value_or(1 / m_game->tick_length());
    l->text = format("%sfps", static_cast<long long>(std::lround(fps)));
}

// Opens the time control or, when it is open, removes it. Opening puts the multiplier back to 1;
// closing leaves it at the value last chosen, so the game goes on at that speed.
void CheatPanel::toggle_speed() {
    ZView* toggle = m_view ? m_view->ci("cheat_speed") : nullptr;
    if (m_time_view) {
        if (m_parent) m_parent->remove_child(*m_time_view);
        m_time_view = nullptr;
        if (toggle) set_toggle(*toggle, false);
        return;
    }
    if (toggle) set_toggle(*toggle, true);
    GameScreen::DebugState& dbg = m_game->debug_state();
    dbg.time_mult = 1;
    std::unique_ptr<ZView> view = clone("time_control_ui");
    if (!view || !m_parent) return;
    ZView& t = *view;
    t.propagate_on_click = t.propagate_on_down = t.propagate_on_up = false;
    // Looks the label up on each use through `t`. The reference stays valid because the closures
    // holding it belong to views inside `t`.
    const auto label = [&t]() { return t.ci("time-label") ? dynamic_cast<ZLabel*>(t.ci("time-label")->ci("text")) : nullptr; };
    const auto show = [this, label]() {
        if (ZLabel* l = label()) l->text = multiplier_text(m_game->debug_state().time_mult);
    };
    // Starting from 1, two halvings give 0.25 and the label "x0.25"; doubling stops at 64.
    const auto times = [this, show](double f) {
        GameScreen::DebugState& d = m_game->debug_state();
        d.time_mult = std::clamp(d.time_mult * f, 0.0, 64.0);
        show();
    };
    if (ZView* v = t.ci("close")) v->on_click_fn = [this](ZView&) { toggle_speed(); };
    if (ZView* v = t.ci("time-1")) v->on_click_fn = [times](ZView&) { times(0.5); };
    if (ZView* v = t.ci("time+1")) v->on_click_fn = [times](ZView&) { times(2); };
    if (ZView* v = t.ci("time-label")) {
        // The way out of single stepping as well as back to normal speed: it lifts the pause that
        // the step button sets and repaints that button.
        v->on_click_fn = [this, show, &t](ZView&) {
            m_game->debug_state().time_mult = 1;
            if (Store* st = m_game->store()) st->paused = false;
            if (ZView* step = t.ci("step")) set_toggle(*step, false);
            show();
        };
    }
    if (ZView* v = t.ci("step")) {
        // The pause stays on after the click, so a further click only has to raise `step` again.
        v->on_click_fn = [this](ZView& b) {
            if (Store* st = m_game->store()) {
                st->paused = true;
                st->step = true;
            }
            set_toggle(b, true);
        };
        // The control may be opened while the stage is already paused, so the button starts from
        // the store's state.
        const Store* st = m_game->store();
        set_toggle(*v, st && st->paused);
    }
    if (ZView* row = t.ci("time_row")) lay_out(*row, true, 24);
    show();
    m_time_view = &t;
    m_parent->add_child(std::move(view));
}

// Paths are numbered from 1 in labels, ids and active_pi, whereas m_path_buttons and
// m_selected_path count from 0. The handler therefore captures both `i` and `index`: the first
// button has i = 1 and index = 0.
void CheatPanel::build_path_buttons(ZView& row) {
    ZView* buttons = row.ci("buttons");
    Store* s = m_game->store();
    const PathDb* paths = s ? s->services.path_db : nullptr;
    if (!buttons || !paths) return;
    for (std::size_t i = 1; i <= paths->paths().size(); ++i) {
        std::unique_ptr<ZView> b = clone("path_button");
        if (!b) return;
        if (auto* l = dynamic_cast<ZLabel*>(b->ci("text"))) l->text = std::to_string(i);
        b->id = "path_" + std::to_string(i);
        const Color normal = b->colors["background"];
        const Color selected = ui_color_of(b->field("selected_color")).value_or(Color{255, 0, 0, 255});
        const std::size_t index = m_path_buttons.size();
        b->on_click_fn = [this, index, i, normal, selected](ZView& v) {
            GameScreen::DebugState& dbg = m_game->debug_state();
            // A second click on the chosen path stops the drawing but leaves active_pi alone, so
            // enemies sent afterwards still enter on that path.
            if (m_selected_path == index) {
                m_log.info("Deselecting path  %i", static_cast<int>(i));
                dbg.draw_paths = 0;
                v.colors["background"] = normal;
                m_selected_path.reset();
                return;
            }
            m_log.info("Selecting path  %i", static_cast<int>(i));
            // The loop also repaints the clicked button, so its selected colour has to be set
            // afterwards.
            for (ZView* other : m_path_buttons) other->colors["background"] = normal;
            v.colors["background"] = selected;
            dbg.draw_paths = 1;
            dbg.active_pi = static_cast<int>(i);
            m_game->drop_debug_canvases();
            m_selected_path = index;
        };
        // The bare pointer is taken before ownership moves to the row, since `b` is empty after
        // the move.
        m_path_buttons.push_back(b.get());
        buttons->add_child(std::move(b));
    }
}

// Gathers the buttons that entities in the store offer at this moment; entities that join later
// add none until the panel is built again. Entries without a hook are skipped.
void CheatPanel::build_custom_buttons(ZView& rows) {
    ZView* custom = rows.ci("cheat_view_custom");
    Store* s = m_game->store();
    if (!custom) return;
    if (s) {
        for (const auto& [id, e] : s->entities) {
            if (!e || !e->cheats) continue;
            for (const auto& entry : e->cheats->buttons) {
                if (!entry || !entry->fn) continue;
                std::unique_ptr<ZView> b = clone("text_button");
                if (!b) return;
                if (auto* l = dynamic_cast<ZLabel*>(b->ci("text"))) l->text = entry->text.value_or("");
                // Copies, because the handler runs long after the loop's references have ended.
                const CheatButtonHook fn = entry->fn;
                const EntityPtr self = e;
                b->on_click_fn = [this, fn, self](ZView&) {
                    if (Store* st = m_game->store()) fn(nullptr, *st, self);
                };
                custom->add_child(std::move(b));
            }
        }
    }
    // Without a contributed button the row goes, so that it takes no line in the panel.
    if (custom->children().empty()) rows.remove_child(*custom);
}

namespace {
// The enemy's walk animation: the first sprite's prefix and the first of its
// `angles.walk`, else the sprite's name; empty when the template has none.
std::string walk_of(Entity& tpl) {
    // Errors are collected but not examined: a missing property shows up as a value that is not a
    // string. A prefix "orc" with a first walk entry "walk" gives "orc_walk".
    std::string error;
    const Value prefix = get_property(node_of(tpl), "render.sprites[1].prefix", &error);
    Value walk = get_property(node_of(tpl), "render.sprites[1].angles.walk[1]", &error);
    if (!walk.is_string()) walk = get_property(node_of(tpl), "render.sprites[1].name", &error);
    if (!prefix.is_string() || !walk.is_string()) return {};
    return prefix.as_string() + "_" + walk.as_string();
}
// A picture of any size fills its view, whole and centred.
void fit_image(ZView& view) {
    const std::optional<UiImage> img =
        view.env && view.env->images && !view.image_name.empty() ? view.env->images->find(view.image_name) : std::nullopt;
    if (!img || img->w <= 0 || img->h <= 0) return;
    // The smaller ratio lets the whole picture fit. One of 100 by 50 in a view of 40 by 40 gets
    // min(0.4, 0.8) = 0.4, is drawn 40 by 20 and sits 10 down from the top.
    const double k = std::min(view.size.x / img->w, view.size.y / img->h);
    view.image_scale = k;
    view.image_offset = {(view.size.x - img->w * k) / 2, (view.size.y - img->h * k) / 2};
}
}  // namespace

// Pages count from 1 in ids and titles and from 0 in the list. Names without a template, or whose
// template is no enemy, are skipped.
void CheatPanel::build_enemy_rows(ZView& rows) {
    Store* s = m_game->store();
    EntityDb* db = s ? s->services.db : nullptr;
    if (!m_deps.pages || !db) return;
    for (std::size_t page = 1; page <= m_deps.pages->pages.size(); ++page) {
        std::unique_ptr<ZView> row = clone("enemy_row");
        if (!row) return;
        row->id = "enemy_row_" + std::to_string(page);
        if (auto* title = dynamic_cast<ZLabel*>(row->ci("title"))) title->text = m_deps.pages->title(static_cast<int>(page));
        ZView* buttons = row->ci("buttons");
        for (const std::string& name : m_deps.pages->pages[page - 1]) {
            const EntityPtr tpl = db->find_template(name);
            if (!tpl || !tpl->enemy) continue;
            // Only the enemies whose walk the stage loaded: the stage's own.
            const AnimationDb* animations = s->services.animations;
            const std::string walk = walk_of(*tpl);
            // Without an animation database there is nothing to test against, so every enemy on
            // the page stays in.
            if (animations && (walk.empty() || !animations->has_animation(walk))) continue;
            std::unique_ptr<ZView> b = clone("enemy_button");
            if (!b) return;
            b->id = "enemy_" + name;
            b->propagate_on_click = b->propagate_on_down = b->propagate_on_up = false;
            // Its portrait where the template has one, else the first frame of its walk.
            if (ZView* image = b->ci("enemy_image")) {
                std::string error;
                const Value portrait = get_property(node_of(*tpl), "info.portrait", &error);
                if (const std::string* p = portrait.if_string()) {
                    image->image_name = *p;
                } else if (animations) {
                    if (const std::optional<AnimationFrame> f = animations->fn(walk, 0, true)) image->image_name = f->name;
                }
                // Comes after the image name is chosen, as the scale depends on that picture's
                // size.
                fit_image(*image);
            }
            // And its name, small, over the picture.
            if (auto* label = dynamic_cast<ZLabel*>(b->ci("enemy_name")))
                label->text = name.starts_with("enemy_") ? name.substr(6) : name;
            // Keeps its own copy of the name and reads the path and lane setting at the click, so
            // choosing another path affects buttons already built.
            b->on_click_fn = [this, name](ZView&) {
                Store* st = m_game->store();
                if (!st) return;
                const GameScreen::DebugState& dbg = m_game->debug_state();
                m_log.info("Spawning bichito %s on path %i", name, dbg.active_pi);
                spawn_enemy(*m_game, *st, name, dbg.active_pi, dbg.random_subpath);
            };
            if (buttons) buttons->add_child(std::move(b));
        }
        // A page with no enemy left is dropped with its title, since the row was never handed to
        // the panel.
        if (buttons && !buttons->children().empty()) rows.add_child(std::move(row));
    }
}

}  // namespace zq::devtools
