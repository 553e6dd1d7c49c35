/*
 * Runs the in-game interface of one stage: it builds the window from a layout, turns pointer, key
 * and pad input into commands, and shows the stage's state back. Input arrives through the
 * pressed, released and moved handlers; a tap on the battlefield becomes a world position, which
 * resolves an aim, picks a unit or opens a tower's ring menu. Menu buttons arm, then act through
 * the player commands on the store. The update step polls the store, refreshes the views and
 * closes whatever has gone stale. The window can be absent when the layout fails to build, so code
 * that uses it checks first. A stage starts with init, which resets the state before building, and
 * ends with destroy.
 */
#include "game/gui/game_gui.hpp"

#include <cmath>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/screen/item_window.hpp"
#include "framework/sim/store.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/ui/focus_mark.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/powers/items.hpp"
#include "game/widgets/gg_exo.hpp"
#include "game/widgets/gg_timeline.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {
namespace {

// Build spots and towers answer a tap this far from their position (world units).
constexpr double k_pick_radius = 45;
// Build buttons carry no ring place of their own; they fill these in order.
constexpr int k_build_places[] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 2, 4, 6, 8, 10, 12, 14, 16, 18};
constexpr double k_menu_button = 64;  // side of a ring button, GUI units

// Does nothing when the root is null, the id is not found or the view is not a label, so callers
// need not check the layout. The text is assigned only when it differs.
void set_label(ZView* root, std::string_view id, std::string text) {
    if (!root) return;
    if (auto* label = dynamic_cast<ZLabel*>(root->ci(id)); label && label->text != text) label->text = std::move(text);
}

// Rounds down, so 99.9 gold shows as 99 and the player never reads more than they can spend.
std::string whole(double n) { return std::to_string(static_cast<long long>(std::floor(n))); }

}  // namespace

// Covers towers that have no holder_id: they can be picked only while their own selection record
// allows it. Both the tap search and the check that keeps a menu open in update ask this.
bool selectable_stage_tower(const Entity& e) {
    return e.user_selection && e.user_selection->allowed;
}

// Ignores the caller's flag and passes false on. The atlas database is asked for at each lookup,
// and finding none gives no image instead of failing.
std::optional<UiImage> QuietAtlasImages::find(std::string_view name, bool) const {
    const AtlasDb* db = m_atlases ? m_atlases() : nullptr;
    if (!db) return std::nullopt;
    return AtlasUiImages(*db).find(name, false);
}

// Takes max_scale as a plain number or as a table, of which only x counts (1 when x is absent). A
// value of another kind leaves the scale as it was, but the key still counts as handled and does
// not reach the base class.
bool TowerMenuView::set_key(std::string_view key, const Value& value) {
    if (key == "max_scale") {
        if (const double* n = value.if_number()) {
            max_scale = *n;
        } else if (value.is_table()) {
            max_scale = value.as_table()->get("x").number_or(1);
        }
        return true;
    }
    return ZView::set_key(key, value);
}

// The logs are dereferenced while the members are being initialised, so the setup must hold them
// once it has been normalized.
StageGameGui::StageGameGui(GameGuiSetup setup)
    : m_setup(normalized_gui_setup(std::move(setup))),
      m_log(*m_setup.logs, "game_gui"),
      m_zui(*m_setup.logs, m_setup.target),
      m_factory(m_setup.env) {
    m_setup.env.logs = m_setup.logs;
    m_zui.set_folders(m_setup.zui_folders);
    register_kit_classes(m_factory);
    bind_shop();
    register_widget_classes(m_factory, m_host);
    m_factory.add_plain<TowerMenuView>("TowerMenu");
    m_factory.add_plain<ZELayoutView>("ZELayout");
    m_factory.add_plain<ZEListView>("ZEList");
    m_factory.add_plain<ZEButtonView>("ZEButton");
    for (const char* name : {"TouchView", "WorldImageView", "VictoryView6", "DefeatView6", "HeroPortrait",
                             "StageHeroPortrait", "PowerButton", "BagItemButton", "BossHealthBar",
                             "IncomingTooltip6", "AlertsView", "TowerMenuTooltip6", "AchievementView", "RBView"}) {
        // The factory calls this maker long after the loop has ended, so the lambda keeps its own
        // copy of the name. These classes have no view type of their own here; each becomes a view
        // that carries its class name.
        const std::string n = name;
        m_factory.add(n, {{}, [n](const std::vector<Value>&) { return std::make_unique<ZNamedView>(n); }});
    }
    // The battlefield's focus: the focus mark round the place the keys are on.
    m_factory.add_plain<ZFocusMarkView>("MousePointer");
}

StageGameGui::~StageGameGui() = default;

Store* StageGameGui::store() const { return m_game ? m_game->store() : nullptr; }

// When the setup brings data, its answer is final, even if it has no such place; the built-in
// table is used only without data. An empty result makes open_menu drop the item.
std::optional<Vec2> StageGameGui::ring_offset(int place) const {
    if (m_setup.data) return m_setup.data->ring_place(place);
    const std::optional<RingOffset> off = tower_menu_place_offset(place);
    return off ? std::optional<Vec2>(Vec2{off->x, off->y}) : std::nullopt;
}

// The game is stored first because store() goes through it. All state of a previous stage is
// cleared before the window is built, and the signals, cinematics and camera are connected only
// once the window's views can exist.
void StageGameGui::init(int screen_w, int screen_h, GameScreen& game) {
    m_game = &game;
    m_w = screen_w;
    m_h = screen_h;
    m_selected.reset();
    m_menu_open = false;
    m_armed.reset();
    m_stars = 0;
    m_restart_asked = false;
    m_aim = GuiAim::none;
    m_aim_entity.reset();
    m_powers = {};
    m_items = {};
    m_heroes.clear();
    m_focus.reset();
    m_boss = Value();
    m_flag_hovered = false;
    m_achievements.clear();
    m_ach_time = -1;
    m_fx_steps.clear();
    m_fx_clock = 0;
    m_balloons.clear();
    m_info_entity.reset();
    m_info_hidden = false;
    m_info_type = 0;
    m_info_shown = 0;
    m_shop_paused = false;
    if (m_setup.locale) m_setup.env.locale = m_setup.locale();
    build_window();
    connect_signals();
    connect_cinematics();
    connect_camera();
}

// Drops the old window before building a new one. The raw pointers into its views are cleared and
// the item window, which refers to the root, is released before the root goes. If the layout
// cannot be built, the root stays null and the other methods do nothing with it.
void StageGameGui::build_window() {
    m_feedback = nullptr;
    m_reward = nullptr;
    m_noti = nullptr;
    m_noti_name.clear();
    m_noti_paused = false;
    m_assign.reset();
    m_options.reset();
    m_options_view = m_assign_view = nullptr;
    m_options_paused = false;
    m_options_action.clear();
    m_close_assign = false;
    m_item_window.reset();
    m_root.reset();
    TablePtr ctx = screen_ctx();
    // The metrics go into the layout context only when the setup offers a remote balance and it
    // returns something other than nil.
    if (m_setup.remote_balance && !m_setup.remote_balance().is_nil()) {
        // The developer panel's metrics.
        ctx->set("remote_balance", true);
        ctx->set("rb_prop_w", 400.0);
        ctx->set("rb_prop_h", 24.0);
        ctx->set("rb_m", 10.0);
        ctx->set("rb_font_name", "body");
        ctx->set("rb_font_size", 14.0);
    }
    const std::optional<TablePtr> tree = m_zui.get_table("game_gui", Value(ctx));
    if (!tree) {
        m_log.error("the layout game_gui could not be built");
        return;
    }
    m_root = m_factory.new_from_table_as<ZWindow>(**tree, "ZWindow");
    if (!m_root) return;
    // The virtual screen scaled to the window, centred between its bars.
    m_root->scale = {m_screen.scale, m_screen.scale};
    m_root->pos = m_screen.origin;
    m_root->set_window_name("game_gui");
    offer_screen_frame(*ctx);
    // Holds a reference to the root window, so it is made after the root and must be released
    // before it.
    m_item_window = std::make_unique<ZWindowItem>(*m_root);
    bind_unit_buttons();
    build_notifications(Value(ctx));
    build_overlays(Value(ctx));
    bind_remote_balance();

    if (ZView* touch = m_root->ci("touch_view")) {
        // A press that panned the view taps nothing.
        touch->on_click_fn = [this](ZView&) {
            // Uses the point that mousereleased stored just before it passed the release to the
            // window.
            if (!m_pan.panning) tap_world(m_last_x, m_last_y);
        };
    }
    if (ZView* pause = m_root->ci("pause_button")) {
        pause->on_click_fn = [this](ZView&) { toggle_options(); };
    }
    // Both groups use the same button ids, so each button is looked up within its own group; a
    // search from the root could not tell them apart.
    for (const char* group : {"group_victory", "group_defeat"}) {
        ZView* g = m_root->ci(group);
        if (!g) continue;
        // The click only raises a flag. The restart itself happens at the start of the next
        // update, outside the button's own handler.
        if (ZView* b = g->ci("button_vd_restart")) b->on_click_fn = [this](ZView&) { m_restart_asked = true; };
        if (ZView* b = g->ci("button_vd_continue")) {
            b->on_click_fn = [this](ZView&) {
                Store* st = store();
                if (!m_game || !st || !m_game->done_callback()) return;
                // A won stage whose script names a screen to follow (a chapter's
                // end) hands the director that record instead of the plain result.
                const bool won = st->game_outcome.is_table() && st->game_outcome.as_table()->get("victory").truthy();
                m_game->done_callback()(won && st->custom_game_outcome.is_table() ? st->custom_game_outcome
                                                                                  : st->game_outcome);
            };
        }
    }
    // The wave flag is made in code, not by the layout. Its anchor is half its size, so the
    // position is its centre: 50 units from the left edge, halfway down. It starts hidden, and
    // refresh_wave_flag finds it by its id to show it when a wave can be called.
    if (ZView* flags = m_root->ci("layer_wave_flags")) {
        auto flag = std::make_unique<GG5Button>("waveFlag_0001", "waveFlag_0002");
        flag->id = "wave_flag";
        flag->size = {60, 60};
        flag->anchor = {30, 30};
        flag->pos = {50, m_screen.sh / 2};
        flag->hidden = true;
        flag->built();
        flag->on_enter_fn = [this](ZView&) { m_flag_hovered = true; };
        flag->on_exit_fn = [this](ZView&) { m_flag_hovered = false; };
        flag->on_click_fn = [this](ZView&) {
            Store* st = store();
            if (!st) return;
            call_next_wave(*st);
            hide_balloons("wave_selected", true);
            hide_balloons("wave_sent", true);
        };
        flags->add_child(std::move(flag));
    }
}

// Everything that points into the window, or refers to it as the item window does, is let go
// before the root is destroyed at the end.
void StageGameGui::destroy() {
    m_subs.clear();
    m_item_credit.reset();
    // The stage goes with the GUI: no one is left to hear of a dropped power.
    m_aim = GuiAim::none;
    m_drag_line.reset();
    m_info_entity.reset();
    m_balloons.clear();
    m_noti = nullptr;
    m_noti_name.clear();
    cancel_aim();
    m_heroes.clear();
    m_selected.reset();
    m_menu_open = false;
    m_armed.reset();
    m_feedback = nullptr;
    m_reward = nullptr;
    m_item_window.reset();
    m_root.reset();
}

ItemWindow* StageGameGui::window() { return m_item_window.get(); }

// World y grows upward and screen y downward, hence the flip about REF_H. At scale 2, a point 10
// units below REF_H lands 20 pixels below the view's origin. Without a game the point comes back
// unchanged.
Vec2 StageGameGui::g2s(double x, double y) const {
    if (!m_game) return {x, y};
    const ViewTransform v = m_game->camera_view();
    return {v.origin.x + v.scale * x, v.origin.y + v.scale * (REF_H - y)};
}

// The inverse of g2s: with origin x 100 and scale 2, screen x 300 gives world x 100. There is no
// answer without a game, or at scale 0, which would divide by zero.
std::optional<Vec2> StageGameGui::s2g(double x, double y) const {
    if (!m_game) return std::nullopt;
    const ViewTransform v = m_game->camera_view();
    if (v.scale == 0) return std::nullopt;
    return Vec2{(x - v.origin.x) / v.scale, REF_H - (y - v.origin.y) / v.scale};
}

// Takes screen coordinates. Taps are ignored once the stage has an outcome or while the GUI is
// hidden. While an aim is active the tap resolves it and does nothing else, so aiming over a tower
// does not open its menu.
void StageGameGui::tap_world(double x, double y) {
    Store* s = store();
    const std::optional<Vec2> at = s2g(x, y);
    if (!s || !at || !s->game_outcome.is_nil() || m_gui_hidden) return;
    if (m_aim != GuiAim::none) {
        resolve_aim(*at);
        return;
    }
    m_info_entity.reset();
    m_info_hidden = false;
    // What lies under the pointer first (a hero, a stage object or an enemy
    // takes the tap, a tower under it opens), then the nearest hero, spot or
    // tower (game/gui/README.md).
    EntityPtr best;
    if (tap_under_pointer(*at, best)) return;
    // When a tower under the pointer was already found, the searches for a hero and a unit are
    // skipped so that neither can take the tap from it.
    if (const EntityPtr hero = best ? EntityPtr{} : pick_hero(*at)) {
        start_aim(GuiAim::hero, 0, hero);
        return;
    }
    if (const EntityPtr unit = best ? EntityPtr{} : pick_unit(*at)) {
        start_aim(GuiAim::unit, 0, unit);
        return;
    }
    // A tower already found gets distance 0, which no other can beat because the test below is
    // strict. Otherwise the nearest within the radius wins: of two spots at 30 and 20 the second
    // is taken, and one at exactly 45 does not answer.
    double best_d = best ? 0 : k_pick_radius;
    for (const auto& [id, e] : s->entities) {
        // Passes over towers that are being removed, that refuse clicks, or that have neither a
        // holder nor leave to be selected.
        if (!e->tower || !e->pos || e->pending_removal || (e->ui && !e->ui->can_click) ||
            !(e->tower->holder_id || selectable_stage_tower(*e)))
            continue;
        const double d = std::hypot(e->pos->x - at->x, e->pos->y - at->y);
        if (d < best_d) {
            best_d = d;
            best = e;
        }
    }
    // A second tap on the tower whose menu is open closes the menu. In that case a tower was
    // found, so no enemy is looked for.
    if (!best || (m_menu_open && best == m_selected)) {
        close_menu();
        // Nothing to build on or move: an enemy under the tap shows its stats.
        if (!best) m_info_entity = pick_enemy(*at);
        return;
    }
    open_menu(best);
}

// The previous menu is closed before any check, so a failed check leaves no menu open. Because
// close_menu resets m_selected, the argument must not be a reference to that member; tap_world
// passes its own pointer.
void StageGameGui::open_menu(const EntityPtr& e) {
    close_menu();
    Store* s = store();
    ZView* view = m_root ? m_root->ci("tower_menu") : nullptr;
    if (!s || !view || !e->tower->type) return;
    // A tower without a level uses the menu of level 1.
    const int level = static_cast<int>(e->tower->level.value_or(1));
    const TowerMenu* menu = tower_menus(*s).menu(e->tower->type->str(), level);
    if (!menu) {
        m_log.debug("no tower menu for %s at level %s", e->tower->type->str(), level);
        return;
    }
    EntityDb& db = *s->services.db;
    std::size_t next_build = 0;
    for (const TowerMenuItem& item : *menu) {
        TowerMenuItem placed = item;
        if (item.action == "tw_upgrade") {
            // A menu lists every tower of the game; a stage offers those it has.
            if (!item.action_arg.is_string() || !db.find_template(item.action_arg.as_string())) continue;
            if (e->tower_holder && !build_offered(*s, item)) continue;
            // Place 0 means that the item names no place. Such items take the next one from
            // k_build_places: the first three offered go to 1, 3 and 5. The counter moves only for
            // items that passed the filters above, so a tower the stage lacks leaves no gap; items
            // beyond the table's end are dropped.
            if (placed.place == 0) {
                if (next_build >= std::size(k_build_places)) continue;
                placed.place = k_build_places[next_build++];
            }
        }
        // Items without a ring place are dropped here, which lets the button loop below
        // dereference ring_offset without checking.
        if (!ring_offset(placed.place)) continue;
        m_menu.push_back(std::move(placed));
    }
    // The menu may be drawn smaller than its layout but not larger. The cast is unchecked, so the
    // layout must build the view tower_menu as the class TowerMenu.
    const double s_gui = std::min(1.0, static_cast<TowerMenuView*>(view)->max_scale);
    const Vec2 centre = to_gui(g2s(e->pos->x, e->pos->y));
    view->pos = centre;
    view->scale = {s_gui, s_gui};
    // One button is added for each entry of m_menu, in the same order. The handlers, refresh_menu
    // and arm_button rely on this: index i means both m_menu[i] and child i. The view must
    // therefore hold no other children, which close_menu ensured by removing them all.
    for (std::size_t i = 0; i < m_menu.size(); ++i) {
        const TowerMenuItem& item = m_menu[i];
        auto b = std::make_unique<GG5Button>(item.image, item.halo);
        b->id = "tower_menu_" + item.action;
        b->size = {k_menu_button, k_menu_button};
        b->anchor = {k_menu_button / 2, k_menu_button / 2};
        const Vec2 off = *ring_offset(item.place);
        b->pos = {off.x, off.y};
        b->set_field("action", Value(item.action));
        b->built();
        b->on_click_fn = [this, i](ZView&) { tap_menu_button(i); };
        dress_menu_button(*b, item);
        view->add_child(std::move(b));
    }
    view->hidden = false;
    m_selected = e;
    m_menu_open = true;
    set_menu_shown(e, true);
    note_menu_open(true);
    // Greys out what cannot be paid at once, without waiting for the next update.
    refresh_menu(*s);
}

void StageGameGui::refresh_menu(Store& s) {
    ZView* view = m_root ? m_root->ci("tower_menu") : nullptr;
    if (!view) return;
    // Gold changes while the menu is open; what the player cannot pay stays greyed.
    for (std::size_t i = 0; i < m_menu.size() && i < view->children().size(); ++i) {
        bool affordable = true;
        // An empty result means the item was not handled there, and the rules below decide. A
        // result is the final word on whether the button can be used.
        if (const std::optional<bool> usable = refresh_menu_item(s, i, *view->children()[i])) {
            affordable = *usable;
        } else if (m_menu[i].action == "tw_upgrade") {
            EntityPtr next = s.services.db->find_template(m_menu[i].action_arg.as_string());
            // A build order is paid with the price of the tower it turns into.
            if (const std::string* built = next ? next->extra.get("build_name").if_string() : nullptr)
                next = s.services.db->find_template(*built);
            // The price may equal the gold: a tower at 100 stays open with 100 gold and is greyed
            // with 99. An unknown template, or one without a tower, is not greyed.
            affordable = !next || !next->tower || next->tower->price <= s.player_gold;
            if (next && next->tower) set_label(view->children()[i].get(), "price", whole(next->tower->price));
        } else if (m_menu[i].action == "tw_repair" && m_selected) {
            const Table* repair = m_selected->extra.get("repair").if_table();
            affordable = !repair || repair->get("cost").number_or(0) <= s.player_gold;
        } else if (const std::optional<bool> open = stage_offer_open(s, m_menu[i])) {
            affordable = *open;
        } else {
            // Items without a price rule, such as the rally point, keep the state they have.
            continue;
        }
        ZView& b = *view->children()[i];
        // The button is switched only when its state really changes, not on each update.
        if (affordable && b.disabled()) {
            b.enable();
        } else if (!affordable && !b.disabled()) {
            b.disable();
            // A greyed button loses its confirmation mark's claim, so once it can be paid again it
            // takes two taps as before.
            if (m_armed == i) m_armed.reset();
        }
    }
}

// Can be called with no menu open, and several callers do so. The buttons and m_menu are destroyed
// here, so a caller must not go on using a reference to an item. The selected tower is released
// last because set_menu_shown still needs it.
void StageGameGui::close_menu() {
    hide_tooltip();
    if (ZView* view = m_root ? m_root->ci("tower_menu") : nullptr) {
        view->remove_children();
        view->hidden = true;
    }
    m_menu.clear();
    m_armed.reset();
    m_menu_open = false;
    note_menu_open(false);
    set_menu_shown(m_selected, false);
    m_selected.reset();
}

// Moves the confirmation mark: the button armed before gets its plain image back, then the new one
// shows its check image if it has one. The index must lie within m_menu.
void StageGameGui::arm_button(std::size_t index) {
    ZView* view = m_root ? m_root->ci("tower_menu") : nullptr;
    if (view && m_armed && *m_armed < view->children().size()) {
        view->children()[*m_armed]->image_name = m_menu[*m_armed].image;
    }
    m_armed = index;
    if (view && index < view->children().size() && !m_menu[index].check.empty()) {
        view->children()[index]->image_name = m_menu[index].check;
    }
    show_tooltip(m_menu[index]);
    set_menu_hover(index);  // the keys' focus previews a skill as the pointer does
}

void StageGameGui::tap_menu_button(std::size_t index) {
    if (index >= m_menu.size()) return;
    // A button with a confirmation mark arms on the first tap and acts on
    // the second; one without (the rally point) acts at once.
    if (m_armed != index && !m_menu[index].check.empty()) {
        arm_button(index);
        return;
    }
    // A copy, because act closes the menu and so clears m_menu while the item is still in use.
    const TowerMenuItem item = m_menu[index];
    act(item);
}

void StageGameGui::act(const TowerMenuItem& item) {
    Store* s = store();
    if (!s || !m_selected) return;
    // Taken before the menu closes, since closing releases the selected tower and the feedback
    // still has to appear where it stood.
    const Vec2 at = g2s(m_selected->pos->x, m_selected->pos->y);
    CommandResult done;
    // The branches are ordered: the actions of stage towers come first, since they need no
    // holder_id. A branch that returns handles the menu itself; the others fall through to the
    // common ending.
    if (item.action == "tw_repair" && m_selected->user_selection) {
        // The stage tower pays and repairs itself on its next tick.
        done = tap_stage_object(m_selected);
    } else if (item.action == "tw_custom_no_close" || item.action == "tw_buy_attack") {
        act_stage_offer(item);
        return;
    } else if (item.action == "tw_custom_close") {
        // The stage tower takes the stake and acts on its next tick.
        done = choose_stage_offer(*s, m_selected, item.action_arg);
    } else if (!m_selected->tower->holder_id) {
        // The commands below dereference holder_id, so a tower without one stops here.
        return;
    } else if (item.action == "tw_upgrade") {
        // A free spot's ring builds, a tower's upgrades.
        const auto command = m_selected->tower_holder ? &build_tower : &upgrade_tower;
        done = command(*s, *m_selected->tower->holder_id, item.action_arg.as_string());
        hide_balloons("tap_twice", true);
    } else if (item.action == "tw_sell") {
        done = sell_tower(*s, *m_selected->tower->holder_id);
    } else if (item.action == "tw_rally" && m_selected->barrack) {
        // Keeps the tower alive and reachable even if starting the aim lets go of the selection.
        const EntityPtr tower = m_selected;
        start_aim(GuiAim::rally, 0, tower);
        return;
    } else if (act_tower_menu(item)) {
        return;
    } else {
        m_log.debug("tower menu action %s is not offered yet", item.action);
        return;
    }
    // Reached by both success and failure: the menu closes either way, and the mark shown tells
    // the player which it was.
    if (!done.ok()) m_log.error("%s", done.message);
    close_menu();
    show_feedback(done.ok(), at.x, at.y);
}

// Takes screen coordinates and converts them to GUI units. Resetting ts plays the mark from its
// start, and update hides it after half a second.
void StageGameGui::show_feedback(bool ok, double x, double y) {
    ZView* v = m_root ? m_root->ci(ok ? "feedback_ok_view" : "feedback_error_view") : nullptr;
    if (!v) return;
    v->pos = to_gui({x, y});
    v->ts = 0;
    v->hidden = false;
    m_feedback = v;
    m_feedback_left = 0.5;
}

// Takes a world position. An amount of zero or less shows nothing, and a new reward reuses the
// same label, replacing one still on show.
void StageGameGui::show_reward(double amount, Vec2 world) {
    auto* v = m_root ? dynamic_cast<ZLabel*>(m_root->ci("gold_reward_label")) : nullptr;
    if (!v || amount <= 0) return;
    v->text = format(tr()("INGAME_GOLD_REWARD"), amount);
    v->pos = to_gui(g2s(world.x, world.y));
    v->hidden = false;
    v->alpha = 1;
    m_reward = v;
    m_reward_left = v->field("show_time").number_or(1.5);
}

// Menu, aim and notification are closed even when the end view turns out to be missing. The rest
// then runs in order: input is confined to the end view, the figures of this outcome are chosen,
// and their animations start.
void StageGameGui::show_end(bool victory) {
    close_menu();
    cancel_aim();
    close_notification();
    Store* s = store();
    if (!m_root || !s) return;
    ZView* holder = m_root->ci(victory ? "victory_view" : "defeat_view");
    ZView* group = m_root->ci(victory ? "group_victory" : "group_defeat");
    if (!holder || !group) return;
    holder->hidden = false;
    // Nothing under the end view reacts to the player, and no hint of the
    // HUD's stays over it.
    if (m_options_view) close_options();
    m_root->set_responder(holder);
    hide_tooltip();
    m_flag_hovered = false;
    if (ZView* tip = m_root->ci("incoming_tooltip")) tip->hidden = true;
    hide_balloons("", false);
    const Table* outcome = s->game_outcome.if_table();
    // Stays 0 after a defeat or when the outcome carries no record.
    m_stars = victory && outcome ? static_cast<int>(outcome->get("stars").number_or(0)) : 0;
    // Each outcome shows its own figures; the gems show on both.
    for (const char* id : {"vd_exo_zudova", "vd_exo_victory_panel", "vd_exo_victory_flag", "vd_exo_stars"}) {
        if (ZView* v = group->ci(id)) v->hidden = !victory;
    }
    for (const char* id : {"vd_exo_vuduva", "vd_exo_defeat_panel"}) {
        if (ZView* v = group->ci(id)) v->hidden = victory;
    }
    // The figures have been stepping since the stage began; the view plays them from their start.
    const std::function<void(ZView&)> restart = [&restart](ZView& v) {
        // Hidden figures are skipped, so this has to run after the loops above have chosen which
        // ones show. Children are visited even below a hidden view.
        if (auto* exo = dynamic_cast<GGExo*>(&v); exo && !exo->hidden) {
            exo->ts = 0;
            exo->runs = 0;
        }
        for (const auto& c : v.children()) restart(*c);
    };
    restart(*group);
    // The animation names differ for one star and several: 1 gives 1star and run_1_star, 3 gives
    // 3stars and run_3_stars. A count of 0 uses the names for one star.
    for (const auto& [id, animation] : {std::pair{"vd_exo_stars", m_stars <= 1 ? std::string("1star") : format("%dstars", m_stars)},
                                        std::pair{"vd_exo_victory_flag", format(m_stars <= 1 ? "run_%d_star" : "run_%d_stars", std::max(1, m_stars))}}) {
        if (auto* exo = dynamic_cast<GGExo*>(group->ci(id))) {
            exo->exo_animation = animation;
            exo->runs = 0;
        }
    }
    if (ZView* stars = group->ci("vd_exo_stars"); stars && victory) {
        // The stars' own pictures, over the skeleton's, so the count reads without it.
        for (int i = 0; i < m_stars; ++i) {
            // Stars are 70 wide and start 80 apart, so three of them sit at x 10, 90 and 170 with
            // a gap of 10.
            auto star = std::make_unique<ZImageView>();
            star->id = "star_" + std::to_string(i + 1);
            star->image_name = "victory_defeat_ZUI_image_exo_stars_";
            star->size = {70, 70};
            star->pos = {10 + 80.0 * i, 5};
            star->set_field("filled", Value(true));
            stars->add_child(std::move(star));
        }
    }
    if (ZView* gems = group->ci("label_gems_amount")) {
        if (auto* l = dynamic_cast<ZLabel*>(gems)) l->text = whole(s->gems_collected);
    }
    if (ZView* badge = group->ci("image_mode_bagde")) {
        // The mode number is padded to four digits, so mode 1 picks the image ending in 0001.
        badge->image_name = format("victory_defeat_ZUI_image_mode_badge_%04d", static_cast<int>(s->level_mode));
    }
    // Under the badge only the outcome's word shows.
    if (ZView* done = group->ci("group_mode_completed_txt")) {
        for (const auto& l : done->children()) l->hidden = l->id != "label_victory_mode_completed";
    }
    const std::string run = victory ? "runvictory" : "rundefeat";
    for (const char* id : {"timeline_buttons", "timeline_txt"}) {
        if (auto* t = dynamic_cast<GGTimeline*>(group->ci(id))) t->start(run);
    }
    if (auto* badge = dynamic_cast<GGTimeline*>(group->ci("timeline_vd_modes_badge"))) {
        badge->start(victory ? "mode_victory_in" : "mode_defeat_in");
        // The loop follows the entrance, 42 frames at 30 per second, so 1.4 after the current
        // clock. The step holds a plain pointer into this window; init clears the pending steps
        // before it builds another.
        if (victory) m_fx_steps.push_back({m_fx_clock + 42.0 / 30, [badge] { badge->start("mode_victory_loop", true); }});
    }
    if (victory) build_victory_cards(*group);
    if (ZView* modal = m_root->ci("modal_bg_transparent_view")) modal->hidden = false;
    // The keys and the pad reach the two buttons; the focus starts where the
    // player most likely goes: on after a victory, again after a defeat.
    for (const char* id : {"button_vd_restart", "button_vd_continue"}) {
        if (ZView* b = group->ci(id)) b->focusable = true;
    }
    if (ZView* first = group->ci(victory ? "button_vd_continue" : "button_vd_restart")) m_root->focus_view(first);
}

// A visible end view is what marks the stage as over for keypressed, which then sends the
// remaining keys to it alone.
ZView* StageGameGui::end_view() const {
    if (!m_root) return nullptr;
    for (const char* id : {"victory_view", "defeat_view"}) {
        if (ZView* v = m_root->ci(id); v && !v->hidden) return v;
    }
    return nullptr;
}

// Expects the window to exist; update checks that before calling.
void StageGameGui::refresh_hud(const Store& s) {
    ZView* hud = m_root->ci("hud_view");
    set_label(hud, "hud_lives_label", whole(s.lives));
    set_label(hud, "hud_gold_label", whole(s.player_gold));
    const double total = s.wave_group_total;
    // The wave number is capped at the total, so group 16 of 15 reads 15/15.
    set_label(hud, "hud_waves_label", whole(std::min(s.wave_group_number, total)) + "/" + whole(total));
}

void StageGameGui::refresh_wave_flag(const Store& s) {
    ZView* flag = m_root->ci("wave_flag");
    if (!flag) return;
    // The first wave can be called at any time, later ones only when the next group is ready. A
    // call still pending hides the flag, so the same wave is not called twice.
    const bool ready = !s.waves_finished && !s.send_next_wave && s.game_outcome.is_nil() &&
                       (s.wave_group_number == 0 || s.next_wave_group_ready);
    flag->hidden = !ready;
}

void StageGameGui::update(double dt) {
    finish_options_input();
    // The flag is cleared before the restart, and update returns right after it so that nothing
    // below works on state read before it.
    if (m_restart_asked && m_game) {
        m_restart_asked = false;
        m_game->restart();
        return;
    }
    Store* s = store();
    if (!m_root || !s) return;
    // An open menu implies a selected tower, which is what allows the dereference. Each later
    // check asks m_menu_open again because this one may have closed the menu and released the
    // tower.
    if (m_menu_open && (m_selected->pending_removal || !s->entities.contains(m_selected->id))) close_menu();
    // A stage tower asks to be let go, or is not to be chosen now.
    if (m_menu_open && (m_selected->extra.get("trigger_deselect").truthy() ||
                        (!m_selected->tower->holder_id && !selectable_stage_tower(*m_selected)))) {
        // The request is used up here, before closing releases the tower; left set, it would close
        // the tower's next menu as well.
        m_selected->extra.set("trigger_deselect", Value());
        close_menu();
    }
    // An aim started before the stage was decided is dropped, so it cannot be resolved afterwards.
    if (m_aim != GuiAim::none && !s->game_outcome.is_nil()) cancel_aim();
    refresh_hud(*s);
    refresh_wave_flag(*s);
    refresh_units(*s);
    refresh_drag_line(*s);
    refresh_cinematics(dt);
    refresh_camera(dt);
    refresh_boss_bar(*s);
    refresh_incoming(*s);
    drop_used_icons();
    refresh_achievement(dt);
    refresh_overlays(dt);
    refresh_balloons(dt);
    refresh_infobar(*s, dt);
    set_selected_entity(*s, selected_entity());
    show_pointer();
    if (m_menu_open) refresh_menu(*s);
    if (m_feedback && (m_feedback_left -= dt) <= 0) {
        m_feedback->hidden = true;
        m_feedback = nullptr;
    }
    if (m_reward) {
        // It drifts up and fades over its last half second.
        m_reward_left -= dt;
        m_reward->pos.y -= m_reward->field("rise_speed").number_or(20) * dt;
        // With the default 1.5 seconds the label stays opaque for the first second, then fades:
        // 0.25 seconds before the end its alpha is 0.5. At the default speed it rises 30 units in
        // all.
        m_reward->alpha = std::clamp(m_reward_left / 0.5, 0.0, 1.0);
        if (m_reward_left <= 0) {
            m_reward->hidden = true;
            m_reward = nullptr;
        }
    }
    // Comes last, so the views advance with the values set in this update.
    m_root->update(dt);
}

void StageGameGui::draw_layer_gui(Renderer& renderer) {
    if (m_root) m_root->draw_root(renderer);
}

// The order of the checks is the priority: options and shop first, then the end view, pause,
// cinematics, notification, open menu or aim, the stage's own keys, the camera, and at last the
// window. Returning true means that the key is used up.
bool StageGameGui::keypressed(std::string_view key, bool repeat) {
    if (!m_root) return false;
    Store* s = store();
    if (options_key(key, repeat)) return true;
    if (shop_key(key)) return true;
    // The end view holds the keys: they walk and press its own buttons only
    // (no pause, no camera, even under a HUD the last cinematic left away).
    if (end_view()) return m_root->key_pressed(key, repeat);
    if (key == "p" && !repeat) {
        toggle_options();
        return true;
    }
    // While the GUI is hidden and the stage undecided, the cinematic gets the remaining keys.
    // Pause was tested earlier and so still works.
    if (m_gui_hidden && (!s || s->game_outcome.is_nil())) return cinematic_key(key);
    if (!m_noti_name.empty() && (key == "escape" || key == "return" || key == "space") && !repeat) {
        close_notification();
        return true;
    }
    if (key == "escape" && (m_menu_open || m_aim != GuiAim::none)) {
        close_menu();
        cancel_aim();
        return true;
    }
    const bool playing = s && s->game_outcome.is_nil() && !s->paused;
    if (playing && !repeat) {
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i + 1);
            // The comma makes the call and returns true whatever it did, so a power that cannot be
            // used still consumes its key.
            if (key == key_of("key_pow_" + n)) return tap_power(i), true;
            if (key == key_of("key_item_" + n)) return tap_item(i), true;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            if (key == key_of("key_hero_" + std::to_string(i + 1))) return tap_hero(i), true;
        }
        if (key == key_of("key_wave_info")) {
            m_flag_hovered = !m_flag_hovered;
            return true;
        }
        if (key == key_of("key_wave")) {
            // Goes through the flag's own click handler, so the key calls a wave only when the
            // pointer could. The key is used up even while the flag is hidden.
            if (ZView* flag = m_root->ci("wave_flag"); flag && !flag->hidden && flag->on_click_fn) flag->on_click_fn(*flag);
            return true;
        }
        if (key == key_of("key_tower_rally") && m_menu_open) {
            // If the open menu has no rally item, the key goes on to the checks below.
            for (std::size_t i = 0; i < m_menu.size(); ++i) {
                if (m_menu[i].action == "tw_rally") return tap_menu_button(i), true;
            }
        }
        if (key == "return" || key == "kpenter" || key == "space") return press_focus(), true;
    }
    // Unlike the actions above, moving the focus also accepts repeats, so a held key keeps moving
    // it.
    if (playing && nav_key(key)) return true;
    if (camera_key(key, true)) return true;
    return m_root->key_pressed(key, repeat);
}

void StageGameGui::keyreleased(std::string_view key) {
    // Told even when there is no window, so that a held camera key is let go.
    camera_key(key, false);
    if (m_root) m_root->key_released(key);
}

void StageGameGui::mousepressed(double x, double y, int button, bool) {
    // The pointer takes over from the keys; the other button lets go of an aim.
    m_focus.reset();
    if (ZView* p = m_root ? m_root->ci("mouse_pointer") : nullptr) p->hidden = true;
    // The press that cancels an aim goes no further and does not reach the window.
    if (button == 2 && m_aim != GuiAim::none) {
        cancel_aim();
        return;
    }
    if (button == 1) pan_press(x, y);
    if (m_root) m_root->mouse_pressed(x, y, button);
}

void StageGameGui::mousereleased(double x, double y, int button, bool) {
    // The release point must be stored before the window gets the release, because the
    // battlefield's click handler reads it from there.
    m_last_x = x;
    m_last_y = y;
    if (m_root) m_root->mouse_released(x, y, button);
    // Cleared only after the window has handled the release: the click handler tests panning, and
    // clearing it earlier would turn the end of a pan into a tap.
    if (button == 1) m_pan.down = m_pan.panning = false;
    finish_options_input();
}

void StageGameGui::mousemoved(double x, double y, double dx, double dy, bool touch) {
    // Movement reported as touch does not pan from here, but the hover handling below still runs
    // for it.
    if (!touch) pan_move(x, y);
    // Hover: the wave flag's report, the buttons' hover images, the ring's previews.
    if (m_root) m_root->mouse_moved(x, y, dx, dy);
    hover_menu_at(x, y);
}

void StageGameGui::gamepadpressed(int joystick, std::string_view button) {
    if (bag_pad(button)) return;
    // The pad plays as the keyboard does: the cross moves, A acts, B lets go.
    static constexpr std::pair<std::string_view, std::string_view> k_pad[] = {
        {"a", "return"}, {"b", "escape"}, {"start", "p"}, {"dpup", "dpup"}, {"dpdown", "dpdown"},
        {"dpleft", "dpleft"}, {"dpright", "dpright"}};
    for (const auto& [pad, key] : k_pad) {
        // If keypressed does not use the key, the search goes on and the button can still reach
        // the window at the end.
        if (button == pad && keypressed(key, false)) return;
    }
    // The buttons with an action of their own, as the options' gamepad help
    // captions them: each presses its action's key, so a rebound key follows.
    static constexpr std::pair<std::string_view, std::string_view> k_pad_actions[] = {
        {"leftshoulder", "key_hero_1"}, {"rightshoulder", "key_hero_2"}, {"y", "key_wave_info"}, {"x", "key_wave"}};
    for (const auto& [pad, binding] : k_pad_actions) {
        if (button == pad) {
            // Here the button is used up whether or not its action did anything, unlike the table
            // above.
            keypressed(key_of(binding), false);
            return;
        }
    }
    if (button == "rightstick") {
        pad_zoom();
        return;
    }
    if (m_root) m_root->gamepad_pressed(joystick, button);
}

}  // namespace zq
