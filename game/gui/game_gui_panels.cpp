// The in-game GUI's information panels: the tower menu's tooltip and the
// incoming-wave tooltip over the wave flag.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/sim/store.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/gui/game_gui.hpp"
#include "game/gui/game_gui_texts.hpp"
#include "framework/ui/tweens.hpp"
#include "game/widgets/gg_exo.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/gg_timeline.hpp"
#include "game/widgets/gui_utils.hpp"

namespace zq {
namespace {

// The notification icons one under another from `top`, the newest on top.
void stack_icons(ZView& column, double top) {
    // The pitch is the icon's 96 units plus this gap: with the default 2, icons sit at top, top +
    // 98 and top + 196. Hidden children keep their slot too, so drop_used_icons removes them
    // before it stacks again.
    const double space = column.field("icon_space_y").number_or(2);
    for (std::size_t i = 0; i < column.children().size(); ++i) {
        column.children()[i]->pos = {0, top + static_cast<double>(i) * (96 + space)};
    }
}

// The ring's outer edge from its centre, GUI units, where the tooltip begins.
constexpr double k_ring_reach = 100;
// The remote-balance panel's text: dark on its light plate.
constexpr Color k_rb_text{20, 20, 20, 255};

// The root may be null, the id missing or the view not a label; the call then does nothing, which
// lets callers pass the result of a group lookup unchecked. The text is assigned only when it
// differs.
void put_text(ZView* root, std::string_view id, const std::string& text) {
    if (auto* l = dynamic_cast<ZLabel*>(root ? root->ci(id) : nullptr); l && l->text != text) l->text = text;
}

// An absent number stays nil rather than becoming 0, so callers can tell "no damage given" from
// "damage 0" and fall back to another source.
Value number_or_nil(const std::optional<double>& v) { return v ? Value(*v) : Value(); }

// Each stat icon of the tooltip's rows its own picture (the layout gives
// them one shared name).
constexpr std::pair<std::string_view, std::string_view> k_stat_icons[] = {
    {"image_tower_stats_icon_damage", "gui_tower_menu_tooltip_image_tower_stats_icons_0001"},
    {"image_tower_stats_icon_cooldown", "gui_tower_menu_tooltip_image_tower_stats_icons_0002"},
    {"image_tower_stats_icon_health", "gui_tower_menu_tooltip_image_tower_stats_icons_0003"},
    {"image_tower_stats_icon_armor", "gui_tower_menu_tooltip_image_tower_stats_icons_0004"},
};

}  // namespace

// Without a text service the key itself comes back. open_notification relies on that same sign, a
// text equal to its key, to tell that a line has no translation.
GuiTr StageGameGui::tr() const {
    if (m_setup.env.text) return m_setup.env.text;
    return [](std::string_view key) { return std::string(key); };
}

// Fills the title and description from the menu item, then picks one row of stats by what the
// item's tower would be: a barrack, an attacker, or a plain phrase. Last it places the tooltip
// beside the selected tower's ring. When the root, the store or a selected entity with a position
// is lacking it returns early and leaves the tooltip as it was.
void StageGameGui::show_tooltip(const TowerMenuItem& item) {
    ZView* tip = m_root ? m_root->ci("tower_menu_tooltip") : nullptr;
    Store* s = store();
    if (!tip || !s || !m_selected || !m_selected->pos) return;
    const GuiTr t = tr();
    const MenuTip text = menu_item_tip(item);
    put_text(tip, "label_title", text.title.empty() ? std::string() : t(text.title));
    put_text(tip, "label_desc", text.desc.empty() ? std::string() : t(text.desc));
    enum class Row { none, tower, barrack, phrase } row = Row::none;
    // Only an upgrade or build order with a template name has stats to look up; for other items
    // this stays null and the phrase row is the one left to try.
    EntityPtr next = item.action == "tw_upgrade" && item.action_arg.is_string()
                         ? s->services.db->find_template(item.action_arg.as_string())
                         : nullptr;
    // A build order shows the construction first: its stats are the tower it makes.
    if (const Value made = next ? next->extra.get("build_name") : Value(); made.is_string())
        next = s->services.db->find_template(made.as_string());
    ZView* rows = tip->ci("bottom_views");
    // Both groups use the same icon ids, so the lookup goes through the group; searching from the
    // rows view could find the other group's icon.
    for (const auto& [id, picture] : k_stat_icons) {
        for (const char* group : {"bottom_type_tower", "bottom_type_barrack"}) {
            ZView* r = rows ? rows->ci(group) : nullptr;
            if (ZView* icon = r ? r->ci(id) : nullptr; icon && icon->image_name != picture) icon->image_name = picture;
        }
    }
    // The barrack is tested before the attacks, so a tower that has both is described by its
    // soldiers.
    if (next && next->barrack) {
        row = Row::barrack;
        const EntityPtr soldier = s->services.db->find_template(next->barrack->soldier_type.str());
        ZView* r = rows ? rows->ci("bottom_type_barrack") : nullptr;
        if (soldier && soldier->health) {
            put_text(r, "label_health", std::to_string(static_cast<long long>(soldier->health->hp_max)));
            put_text(r, "label_armor", armor_value_desc(Value(soldier->health->armor), true, t));
        }
        // Damage is read from the soldier's first melee attack; further attacks do not show in the
        // tooltip.
        if (soldier && soldier->melee && !soldier->melee->attacks.empty()) {
            const Attack& a = *soldier->melee->attacks.front();
            put_text(r, "label_damage", damage_value_desc(number_or_nil(a.damage_min), number_or_nil(a.damage_max), t));
        }
    } else if (next && next->attacks) {
        row = Row::tower;
        ZView* r = rows ? rows->ci("bottom_type_tower") : nullptr;
        // The cooldown of the whole attack set comes first; the first attack's own cooldown fills
        // in only when the set gives none.
        Value lo, hi, cooldown = number_or_nil(next->attacks->cooldown);
        if (!next->attacks->list.empty()) {
            const Attack& a = *next->attacks->list.front();
            lo = number_or_nil(a.damage_min);
            hi = number_or_nil(a.damage_max);
            if (cooldown.is_nil()) cooldown = number_or_nil(a.cooldown);
            // A shooting tower's damage is its projectile's.
            if (hi.is_nil() && a.bullet) {
                const EntityPtr b = s->services.db->find_template(a.bullet->str());
                if (b && b->bullet) {
                    // Both ends are taken from the projectile together, so a minimum given on the
                    // attack itself is dropped once its maximum is missing. The two numbers then
                    // come from one source.
                    lo = b->bullet->damage_min;
                    hi = b->bullet->damage_max;
                }
            }
        }
        put_text(r, "label_damage", damage_value_desc(lo, hi, t) + " ");
        put_text(r, "label_cooldown", cooldown_value_desc(cooldown, t));
    } else if (!item.tt_phrase.empty()) {
        // Reached only when the item leads to no barrack and no attacks, so a phrase on an item
        // with stats is not shown.
        row = Row::phrase;
        put_text(rows, "label_phrase", t(item.tt_phrase));
    }
    // All three groups are set on each call, because the previous item may have left another one
    // visible. With no row chosen all three are hidden.
    if (rows) {
        if (ZView* v = rows->ci("bottom_type_tower")) v->hidden = row != Row::tower;
        if (ZView* v = rows->ci("bottom_type_barrack")) v->hidden = row != Row::barrack;
        if (ZView* v = rows->ci("bottom_type_phrase")) v->hidden = row != Row::phrase;
    }
    // Beside the ring, on the side with room, scaled as the ring is.
    const double max_scale = tip->field("max_scale").is_table()
                                 ? tip->field("max_scale").as_table()->get("x").number_or(1)
                                 : tip->field("max_scale").number_or(1);
    // The scale is capped at 1, so a larger max_scale in the layout does not enlarge the tooltip.
    const double sc = std::min(1.0, max_scale);
    const double wide = tip->field("wide_offset").number_or(25);
    const Vec2 c = to_gui(g2s(m_selected->pos->x, m_selected->pos->y));
    const double w = tip->size.x * sc, h = tip->size.y * sc;
    // At scale 1 and an offset of 25 the tooltip starts 125 units right of the tower. For a tower
    // at 1100 on a 1280 wide screen and a tooltip 300 wide, that is 1225 and ends at 1525, so it
    // flips to the left: 1100 - 125 - 300 = 675.
    double x = c.x + (k_ring_reach + wide) * sc;
    const double sw = m_screen.sw, sh = m_screen.sh;
    if (x + w > sw) x = c.x - (k_ring_reach + wide) * sc - w;
    tip->scale = {sc, sc};
    // The inner max keeps the upper bound at or above 0, which std::clamp requires. A tooltip
    // larger than the screen is placed at 0 and runs over the right or bottom edge.
    tip->pos = {std::clamp(x, 0.0, std::max(0.0, sw - w)), std::clamp(c.y - h / 2, 0.0, std::max(0.0, sh - h))};
    // An item with no title, no description and no stats has nothing to tell, so the tooltip stays
    // hidden although it was placed.
    tip->hidden = text.title.empty() && text.desc.empty() && row == Row::none;
}

void StageGameGui::hide_tooltip() {
    if (ZView* tip = m_root ? m_root->ci("tower_menu_tooltip") : nullptr) tip->hidden = true;
}

// Shows or hides the wave report from the state of this update, so nothing else needs to close it
// when the pointer leaves, the flag goes or the group is gone. The root must exist: it is used
// here without a check.
void StageGameGui::refresh_incoming(const Store& s) {
    ZView* tip = m_root->ci("incoming_tooltip");
    ZView* flag = m_root->ci("wave_flag");
    if (!tip || !flag) return;
    // The next group's creeps show while the pointer rests on the flag.
    const bool show = m_flag_hovered && !flag->hidden && s.next_wave_group_ready;
    tip->hidden = !show;
    if (!show) return;
    // Gives the report the text key of a creep from its template. A missing database, an unknown
    // template or one without info yields no key, and the report has to do without the name.
    const GuiTemplateKey key_of = [&s](std::string_view name) -> std::optional<std::string> {
        const EntityPtr e = s.services.db ? s.services.db->find_template(name) : nullptr;
        // The report puts "_NAME" after the key, by the rule of unit_name_key.
        if (!e || !e->info) return std::nullopt;
        return e->info->i18n_key;
    };
    // The one flag stands for every entrance: the report counts every path.
    const std::string report = incoming_wave_report(*s.next_wave_group_ready, std::nullopt, s.level_mode, tr(), key_of);
    // The label is made at the first showing and kept as the tooltip's child; later calls find it
    // there and change only its text.
    if (tip->children().empty()) {
        auto label = std::make_unique<ZLabel>();
        label->id = "incoming_tooltip_text";
        label->size = tip->size;
        label->font_name = "fla_body2";
        label->font_size = 15;
        label->colors["background"] = Color{0, 0, 0, 170};
        tip->add_child(std::move(label));
    }
    put_text(tip, "incoming_tooltip_text", report);
    // The left edge starts at the flag's right side and the middle of the height is at the flag's
    // top. A flag at (40, 300) that is 60 wide, with a tooltip 80 high, gives (100, 260).
    tip->pos = {flag->pos.x + flag->size.x, flag->pos.y - tip->size.y / 2};
}

}  // namespace zq

namespace zq {

// Builds the window that holds all the popups, hidden, and hooks their done buttons to
// close_notification. If the data, the layer or the layout is missing, m_noti is not set here, and
// opening or closing a popup returns at once while it is null.
void StageGameGui::build_notifications(const Value& ctx) {
    ZView* top = m_root ? m_root->ci("layer_gui_top") : nullptr;
    if (!top || !m_setup.data) return;
    const std::optional<TablePtr> tree = m_zui.get_table("ingame_notifications_zq6", ctx);
    if (!tree) {
        m_log.error("the layout ingame_notifications_zq6 could not be built");
        return;
    }
    std::unique_ptr<ZView> window = m_factory.new_from_table(**tree, "ZView");
    if (!window) return;
    window->id = "notification_view";
    window->size = {m_screen.sw, m_screen.sh};
    window->hidden = true;
    // Every popup is built visible at one place; one shows at a time.
    for (const auto& popup : window->children()) {
        popup->hidden = true;
        if (ZView* done = popup->ci("button_done")) done->on_click_fn = [this](ZView&) { close_notification(); };
    }
    // Above the battle and the HUD, below the end views.
    const auto& kids = top->children();
    // Starting at the end means the window is appended when there is no victory view. With it at
    // index 1 the window goes in at 1 and pushes the victory view to 2, so later siblings still
    // draw over the popups.
    std::size_t at = kids.size();
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (kids[i]->id == "victory_view") at = i;
    }
    // The layer owns the window; this is a borrowed pointer, good for as long as the window stays
    // in the tree.
    m_noti = &top->add_child(std::move(window), at);
}

// Handles two kinds: "view" opens the popup right away, once per slot, and "icon" queues a picture
// whose click opens it. Any other kind does nothing. The name must be a string with a row in the
// notification data.
void StageGameGui::show_notification(std::string_view kind, const Value& name) {
    Store* s = store();
    const std::string* n = name.if_string();
    if (!s || !n || !m_setup.data || !m_root) return;
    // A level can silence its notifications. This comes before the seen record is touched, so a
    // popup silenced here is not counted as told and can still open in a later stage.
    if (s->level && s->level->hide_notifications.truthy()) return;
    const auto row = m_setup.data->notifications.find(*n);
    if (row == m_setup.data->notifications.end()) {
        m_log.debug("no notification row %s", *n);
        return;
    }
    if (kind == "view") {
        // A popup tells each slot once.
        if (s->seen && s->seen->get(*n).truthy()) return;
        // The record is created on first need. The dirty mark goes with the change so that whoever
        // saves the slot can tell it has to be written.
        if (!s->seen) s->seen = Table::make();
        s->seen->set(*n, true);
        s->seen_dirty = true;
        open_notification(*n);
        return;
    }
    ZView* column = m_root->ci("notification_queue_view");
    // An icon without a picture could not be seen or recognised in the column, so its row is
    // passed over.
    if (kind != "icon" || !column || row->second.icon.empty()) return;
    for (const auto& icon : column->children()) {
        // A hidden icon of the same name has been clicked and merely waits to be removed; it does
        // not block a new one.
        if (icon->field("notification") == Value(*n) && !icon->hidden) return;
    }
    // A limit of 0 means no limit, since the loop below then does not run. With a limit of 3 and
    // three icons in the column, one is removed first, and the new icon makes it three again.
    const std::size_t most = notification_icon_limit(*s);
    // Without any settings new icons enter at the top; with settings that lack this key they enter
    // at the bottom.
    const bool top_insert = !s->services.settings || s->services.settings->get("notifications_top_insert").truthy();
    // The oldest icon makes room: the last of the column when new ones enter at the top.
    while (most > 0 && column->children().size() >= most)
        column->remove_child(top_insert ? *column->children().back() : *column->children().front());
    auto icon = std::make_unique<ZImageView>();
    icon->id = "notification_icon";
    icon->image_name = row->second.icon;
    icon->size = {96, 96};
    icon->set_field("notification", Value(*n));
    // The click stops at the icon. Passed on, the same tap would also act on what lies beneath it.
    icon->propagate_on_click = icon->propagate_on_down = icon->propagate_on_up = false;
    // The name is copied because the click comes much later, while n points into the caller's
    // value.
    const std::string shown = *n;
    // The icon goes at the next update: it cannot leave the tree inside its own click.
    icon->on_click_fn = [this, shown](ZView& v) {
        v.hidden = true;
        open_notification(shown);
    };
    // Insertion at 0 pushes the older icons down, at the child count it appends. The stacking
    // afterwards moves all of them, since an insertion at the top changes the place of every icon.
    column->add_child(std::move(icon), top_insert ? 0 : column->children().size());
    m_icons_top = notification_icons_top(*column);
    stack_icons(*column, m_icons_top);
}

// How far down the column the icons must start to clear the stage hero's portrait, in the column's
// own units. It is 0 when the portrait is missing or hidden, or when the column has no height to
// scale by.
double StageGameGui::notification_icons_top(const ZView& column) const {
    const ZView* portrait = m_root ? m_root->ci("hero_portrait_101") : nullptr;
    // The portrait counts as hidden when it or any view above it is hidden, so the walk goes up
    // through all its parents.
    for (const ZView* v = portrait; v; v = v->parent())
        if (v->hidden) return 0;
    if (!portrait || column.size.y <= 0) return 0;
    // Both rectangles on the screen; the column's own units from its scale there.
    const PixelRect c = column.screen_rect();
    const PixelRect p = portrait->screen_rect();
    // Units per pixel: a column 400 units high that covers 200 pixels gives 2. If the portrait
    // ends 30 pixels below the column's top, the icons start at 30 * 2 + 2 = 62. A portrait that
    // ends well above the column gives a negative number, which becomes 0.
    const double units = c.h > 0 ? column.size.y / c.h : 1;
    const double space = column.field("icon_space_y").number_or(2);
    return std::max(0.0, (p.y + p.h - c.y) * units + space);
}

namespace {
// The notice's slide and its time down, seconds.
constexpr double k_notice_slide = 0.3;
constexpr double k_notice_stay = 3;
}  // namespace

// Plays the earned achievements one after another. A negative m_ach_time means that no notice is
// down; otherwise it is the seconds since the front one started. The front entry stays in the
// queue until its notice has gone back up, so the queue is empty only when nothing is left to
// show.
void StageGameGui::refresh_achievement(double dt) {
    ZView* notice = m_root ? m_root->ci("achievement_view") : nullptr;
    if (!notice || m_achievements.empty()) return;
    const double shown_y = notice->field("shown_y").number_or(15);
    const double hidden_y = notice->field("hidden_y").number_or(-90);
    if (m_ach_time < 0) {
        // The next earned one comes down, filled from its name.
        const std::string& name = m_achievements.front();
        const GuiTr t = tr();
        put_text(notice, "label_achievement_name", t("ACHIEVEMENT_" + name + "_NAME"));
        put_text(notice, "label_achievement_desc", t("ACHIEVEMENT_" + name + "_DESCRIPTION"));
        if (ZView* icon = notice->ci("image_ingame_achievements_icon_ui")) {
            // The number comes from an optional callback that may also have no answer; the picture
            // is then blanked, so the previous achievement's icon does not remain. Number 7 gives
            // achievements_icons_007.
            const std::optional<double> n = m_setup.achievement_icon ? m_setup.achievement_icon(name) : std::nullopt;
            icon->image_name = n ? format("achievements_icons_%03d", static_cast<int>(*n)) : std::string();
        }
        for (const char* fx : {"animation_ingame_achievements_ui_glow_fx", "animation_ingame_achievements_ui_fx"}) {
            if (ZView* a = notice->ci(fx)) {
                // Setting the clock back to 0 replays the effect, which would otherwise go on from
                // where the last notice left it.
                a->ts = 0;
                a->hidden = false;
            }
        }
        notice->hidden = false;
        // The notice starts at exactly 0 and dt is not added in this call, so a long frame does
        // not skip part of the slide down.
        m_ach_time = 0;
    } else {
        m_ach_time += dt;
    }
    // The stay ends at 0.3 + 3 = 3.3 seconds and the whole notice at 3.6. At 0.15 and again at
    // 3.45 the fraction is 0.5, which with the default positions is -90 + 105 * 0.5 = -37.5.
    const double out = k_notice_slide + k_notice_stay;
    double f = 1;
    if (m_ach_time < k_notice_slide) f = m_ach_time / k_notice_slide;
    else if (m_ach_time > out) f = std::max(0.0, 1 - (m_ach_time - out) / k_notice_slide);
    notice->pos.y = hidden_y + (shown_y - hidden_y) * f;
    if (m_ach_time >= out + k_notice_slide) {
        notice->hidden = true;
        notice->pos.y = hidden_y;
        // Erasing and setting the time negative belong together: the next call then takes the new
        // front entry as a fresh notice.
        m_achievements.erase(m_achievements.begin());
        m_ach_time = -1;
    }
}

// Adds the effect layouts to their containers once the root exists; it is used without a check. A
// container or layout that is missing is skipped, and play_overlay later finds no view for it and
// does nothing.
void StageGameGui::build_overlays(const Value& ctx) {
    // Item effects in one container, power effects in the other; both let
    // every tap through to the battlefield.
    for (const auto& [container, layout] : {std::pair{"item_fx_container", "item_bomb"},
                                            std::pair{"power_fx_container", "power_royal_edict"},
                                            std::pair{"power_fx_container", "power_wintersongs_wrath"}}) {
        ZView* holder = m_root->ci(container);
        const std::optional<TablePtr> tree = holder ? m_zui.get_table(layout, ctx) : std::nullopt;
        if (!tree) continue;
        if (std::unique_ptr<ZView> v = m_factory.new_from_table(**tree, "ZView")) holder->add_child(std::move(v));
    }
}

// Starts the screen effect that belongs to a signal. What must happen later is not waited for but
// queued in m_fx_steps with a time on m_fx_clock, and refresh_overlays runs it.
void StageGameGui::play_overlay(std::string_view signal, std::span<const Value> args) {
    if (!m_root) return;
    // Showing also rewinds: the view's clock and an exo's run count go back to 0, so an effect
    // played a second time starts from its beginning. The lambda is copied into the queued steps,
    // hence it captures only this.
    const auto show = [this](std::string_view id, bool shown) {
        if (ZView* v = m_root->ci(id)) {
            v->hidden = !shown;
            v->ts = 0;
            if (auto* exo = dynamic_cast<GGExo*>(v)) exo->runs = 0;
        }
    };
    const double now = m_fx_clock;
    if (signal == "fat-boy-explosion-sequence") {
        if (auto* red = m_root->ci_as<GGExo>("item_bomb_red_screen")) {
            show(red->id, true);
            // Shown for one run of its animation; one without a skeleton has no run to show.
            red->on_exo_finished = [](GGExo& exo, int) { exo.hidden = true; };
            red->hidden = !red->playable();
        }
    } else if (signal == "royal-edict-trumpet-sequence") {
        // The trumpets sound at once; the confetti burst at the first time
        // and everything is gone a while after the second.
        const double burst = !args.empty() ? args[0].number_or(40.0 / 30) : 40.0 / 30;
        // With no arguments the confetti starts about 1.33 seconds from now, and everything is
        // hidden at about 1.93 + 1.5 = 3.43 seconds.
        const double end = args.size() > 1 ? args[1].number_or(58.0 / 30) : 58.0 / 30;
        show("power_royal_edict_trumpets", true);
        show("power_royal_edict_trumpets_m", true);
        m_fx_steps.push_back({now + burst, [show] {
                                  show("power_royal_edict_confetti", true);
                                  show("power_royal_edict_confetti_m", true);
                              }});
        m_fx_steps.push_back({now + end + 1.5, [show] {
                                  for (const char* id : {"power_royal_edict_trumpets", "power_royal_edict_trumpets_m",
                                                         "power_royal_edict_confetti", "power_royal_edict_confetti_m"}) {
                                      show(id, false);
                                  }
                              }});
    } else if (ZView* ice = m_root->ci("layer_user_power_wintersongs_wrath")) {
        // Only the exact start signal fades the ice in. Any other signal that gets this far fades
        // it out, so callers must pass on just the signals that belong to these effects.
        const bool start = signal == "wintersongs-ice-sequence-start";
        if (start) ice->hidden = false;
        if (UiTweens* t = ice->tweens()) {
            // The running fade is cancelled and the new one begins at the present alpha, so a
            // start that comes while the ice is going out at 0.4 rises from 0.4 without a jump.
            // The view is hidden only once a fade-out has ended.
            t->cancel(ice);
            t->tween(ice, ice->alpha, start ? 1 : 0, 0.5, EaseKind::linear, [ice](double a) { ice->alpha = a; },
                     start ? std::function<void()>() : [ice] { ice->hidden = true; });
        } else {
            // Without tweens the end state is set at once, so the ice still comes and goes, just
            // without a fade.
            ice->alpha = start ? 1 : 0;
            ice->hidden = !start;
        }
    }
}

// Advances the effect clock and runs the steps whose time has come. Due steps run in the order
// they were queued, not by their times, and a step that one of them adds waits for the next call
// at the earliest.
void StageGameGui::refresh_overlays(double dt) {
    m_fx_clock += dt;
    // Steps may add steps; run the due ones from a copy.
    std::vector<FxStep> due;
    for (auto it = m_fx_steps.begin(); it != m_fx_steps.end();) {
        if (it->at <= m_fx_clock) {
            due.push_back(std::move(*it));
            it = m_fx_steps.erase(it);
        } else {
            ++it;
        }
    }
    for (FxStep& s : due) s.run();
}

// Reads a balloon's shape from its space-separated flags. "callout-bottom-add_as_child
// self-al-left bg_shadow-black" gives the tip "bottom", the alignment "left" and a shadow. Unknown
// words are ignored, and of two flags of one kind the last one counts.
BalloonShape balloon_shape(const std::string& flags, bool has_line) {
    BalloonShape b;
    std::vector<std::string> words;
    for (std::size_t at = 0; at < flags.size();) {
        // The last word has no space after it, so find returns npos and the min turns that into
        // the end of the string. Two spaces in a row give an empty word, which is not added.
        const std::size_t end = std::min(flags.find(' ', at), flags.size());
        if (end > at) words.push_back(flags.substr(at, end - at));
        at = end + 1;
    }
    const auto has = [&](std::string_view w) { return std::find(words.begin(), words.end(), w) != words.end(); };
    for (const std::string& w : words) {
        if (w.starts_with("callout-")) {
            // Both prefixes, "callout-" and "self-al-", are 8 characters long, so the same cut
            // serves each.
            const std::string side = w.substr(8);
            b.tip = side == "tipless" ? "none" : side == "bottom-add_as_child" ? "bottom" : side;
        } else if (w.starts_with("self-al-")) {
            b.align = w.substr(8);
        }
    }
    b.shadow = has("bg_shadow-black");
    // A border needs a line colour in the row and no "borderless" flag; the flag wins over the
    // colour.
    b.line = has_line && !has("borderless");
    return b;
}

std::vector<std::string> StageGameGui::balloons_shown() const {
    std::vector<std::string> ids;
    for (const Balloon& b : m_balloons) ids.push_back(b.id);
    return ids;
}

// Builds one balloon from its data row: a box holding the drawn body and, on top of it, the text.
// The row's origin decides whether it follows a world position, sits at the screen's right edge or
// is placed at another view. The layer owns the views and m_balloons keeps the timing and the
// borrowed pointer.
void StageGameGui::show_balloon(const std::string& id, std::optional<Vec2> world, const std::string& text_key) {
    ZView* layer = m_root ? m_root->ci("layer_gui_hud") : nullptr;
    // A stage script that goes on talking after the end is not drawn over the end view.
    if (!layer || !m_setup.data || end_view()) return;
    const auto row = m_setup.data->balloons.find(id);
    if (row == m_setup.data->balloons.end()) {
        m_log.debug("no text balloon %s", id);
        return;
    }
    // A balloon of the same id is replaced, so an id stands in the list at most once and its time
    // starts anew.
    hide_balloons(id, false);
    const Table& r = *row->second;
    // A key passed by the caller wins over the row's own text.
    const std::string key = !text_key.empty() ? text_key : std::string(r.get("text").string_or(""));
    Balloon b;
    b.id = id;
    b.hide_cond = std::string(r.get("hide_cond").string_or(""));
    // Without a number here b.left stays empty and the balloon remains until something hides it.
    if (r.get("time").is_number()) b.left = r.get("time").as_number();
    b.offset = ui_vec_of(r.get("offset")).value_or(Vec2{});
    b.scale_world = r.get("scale_world").truthy();
    const std::string origin(r.get("origin").string_or("world"));
    const Vec2 size = ui_vec_of(r.get("size")).value_or(Vec2{200, 50});
    const Vec2 pad = ui_vec_of(r.get("padding")).value_or(Vec2{});
    // The text carries its row's effects (outline, drop shadow), so light
    // text stays readable on a light balloon.
    auto label = std::make_unique<GGShaderLabel>();
    if (const Table* fx = r.get("body_shader_data").if_table()) {
        label->set_key("shaders", fx->get("shaders"));
        label->set_key("shader_args", fx->get("shader_args"));
    }
    label->id = "balloon_" + id;
    label->text = key.empty() ? std::string() : tr()(key);
    // The padding is added on both sides: a text of 200 by 50 with padding (10, 5) makes a label
    // of 220 by 60, and the text starts at (10, 5) inside it.
    label->size = {size.x + 2 * pad.x, size.y + 2 * pad.y};
    label->text_offset = pad;
    label->text_size = size;
    label->text_align = "center";
    label->vertical_align = "middle";
    label->font_name = std::string(r.get("body_font").string_or("body"));
    label->font_size = 16;
    if (auto c = ui_color_of(r.get("text_color"))) label->colors["text"] = *c;
    // Label, box and frame all pass taps on, so a balloon does not block the battlefield or the
    // buttons under it.
    label->propagate_on_click = label->propagate_on_down = label->propagate_on_up = true;
    const BalloonShape shape = balloon_shape(std::string(r.get("flags").string_or("")), r.get("line_color").is_table());
    // The text lies on a body of its own, the body's pointer ends on the
    // origin (a tipless balloon puts the point its flags name there).
    auto box = std::make_unique<ZView>();
    box->id = "balloon_box_" + id;
    box->size = label->size;
    // The bottom middle is the anchor until the layout names its own foot point; it also serves
    // when the layout cannot be built and the text stands without a body.
    box->anchor = {label->size.x / 2, label->size.y};
    box->propagate_on_click = box->propagate_on_down = box->propagate_on_up = true;
    const TablePtr fctx = Table::make_record({{"w", label->size.x}, {"h", label->size.y}, {"tip", Value(shape.tip)},
                                              {"align", Value(shape.align)}, {"shadow", Value(shape.shadow)}});
    // The layout is given a background in all cases; a row without one gets four zeros, that is a
    // fully transparent colour.
    fctx->set("bg", r.get("bg_color").is_table() ? r.get("bg_color") : Value(Table::make({Value(0), Value(0), Value(0), Value(0)})));
    if (shape.line) fctx->set("line", r.get("line_color"));
    if (const std::optional<TablePtr> tree = m_zui.get_table("game_gui_text_balloon", Value(fctx))) {
        if (std::unique_ptr<ZView> frame = m_factory.new_from_table(**tree, "ZView")) {
            frame->propagate_on_click = frame->propagate_on_down = frame->propagate_on_up = true;
            if (const std::optional<Vec2> foot = ui_vec_of(frame->field("foot"))) box->anchor = *foot;
            box->add_child(std::move(frame));
        }
    } else {
        m_log.error("the layout game_gui_text_balloon could not be built");
    }
    // The label goes in after the frame, so the text is drawn over the body and not hidden by it.
    box->add_child(std::move(label));
    if (origin == "world") {
        b.world = world;
        // A balloon tied to the world cannot be placed without a position. The box has not been
        // handed to the layer yet, so it is simply freed on return.
        if (!b.world) {
            m_log.debug("text balloon %s needs a world position", id);
            return;
        }
    } else if (origin == "world-middle-right-safe") {
        box->pos = Vec2{m_screen.sw - 10.0, m_screen.sh / 2.0} + b.offset;
    } else if (origin.starts_with("id:")) {
        // Takes the part between the first and second colon: in "id:wave_flag:top" the second
        // colon is at 12, so 9 characters from 3 give "wave_flag". With no second colon the count
        // is huge and substr takes the rest.
        const std::string view_id = origin.substr(3, origin.find(':', 3) - 3);
        ZView* at = m_root->ci(view_id);
        if (!at) return;
        const PixelRect rect = at->screen_rect();
        // The point is the middle of the view's top edge, worked out once. Unlike a world balloon,
        // this one does not follow if the view moves later.
        box->pos = to_gui({rect.x + rect.w / 2, rect.y}) + b.offset;
    }
    b.view = &layer->add_child(std::move(box));
    m_balloons.push_back(std::move(b));
    // A step of zero time puts a world balloon in place at once, so it is not drawn in a wrong
    // spot until the next update.
    refresh_balloons(0);
}

// Removes balloons by id or, with by_cond, those that carry the given hide condition, which can be
// several. The view leaves the layer before the entry is erased, because the entry holds the only
// pointer by which it can be found here.
void StageGameGui::hide_balloons(std::string_view id_or_cond, bool by_cond) {
    ZView* layer = m_root ? m_root->ci("layer_gui_hud") : nullptr;
    for (auto it = m_balloons.begin(); it != m_balloons.end();) {
        // No id: the balloon that is showing goes.
        const bool match = by_cond ? it->hide_cond == id_or_cond : (id_or_cond.empty() || it->id == id_or_cond);
        if (!match) {
            ++it;
            continue;
        }
        if (layer && it->view) layer->remove_child(*it->view);
        it = m_balloons.erase(it);
    }
}

void StageGameGui::refresh_balloons(double dt) {
    // Expired ids are copied and handled after the loop: hide_balloons erases from m_balloons,
    // which would break the iteration, and it takes a view of the id that must not point into the
    // erased entry.
    std::vector<std::string> expired;
    for (Balloon& b : m_balloons) {
        if (b.world && b.view) {
            b.view->pos = to_gui(g2s(b.world->x, b.world->y)) + b.offset;
        }
        // Balloons without a time are skipped by the first test, so the subtraction touches only
        // those that can expire.
        if (b.left && (*b.left -= dt) <= 0) expired.push_back(b.id);
    }
    for (const std::string& id : expired) hide_balloons(id, false);
}

namespace {

// The filled armour pips of a group: as many as the armour's grade.
void set_pips(ZView* group, std::string_view magic, double armor) {
    // The armour is turned into a grade first: grade 2 shows pips 1 and 2 and hides 3, grade 0
    // hides all three. With the prefix "magic_" the second pip is armor_icon_magic_02.
    const int grade = armor_value_descrete(Value(armor));
    for (int i = 1; i <= 3; ++i) {
        const std::string id = "armor_icon_" + std::string(magic) + "0" + std::to_string(i);
        if (ZView* pip = group->ci(id)) pip->hidden = i > grade;
    }
}

// A view may be visible itself and still not be drawn because a parent is hidden, so the whole
// chain is checked. A null view counts as shown; callers test for it first.
bool shown_up_to_root(const ZView* v) {
    for (; v; v = v->parent())
        if (v->hidden) return false;
    return true;
}

// How far (parent units) the info bar at `y` must rise to clear the bottom
// row's shown buttons beneath it: on a narrow window the centred bar meets
// the powers or the bag.
double infobar_lift(const ZView& bar, double y) {
    const ZView* bg = bar.ci("background");
    if (!bg || bg->size.y <= 0) return 0;
    const PixelRect now = bg->screen_rect();
    const double k = now.h / bg->size.y;  // pixels per unit
    if (k <= 0) return 0;
    constexpr double gap = 6;
    // Where the background's bottom would be with the bar at `y`, not where it is now. Measuring
    // the present place would change the answer while the bar slides. With one pixel per unit, a
    // bottom now at 650, the bar at 700 and a target of 680, this is 630.
    const double bottom = now.y + now.h + (y - bar.pos.y) * k;
    double limit = bottom;
    const ZView* hud = bar.parent();
    for (const char* row : {"powers_view", "bag_view", "hero_portraits_view"}) {
        const ZView* group = hud ? hud->ci(row) : nullptr;
        if (!group || !shown_up_to_root(group)) continue;
        for (const auto& c : group->children()) {
            if (c->hidden) continue;
            const PixelRect r = c->screen_rect();
            // Only buttons that share some width with the bar count; edges that just touch do not.
            // For a bottom at 630 and a button top at 610, the limit is 610 - 6 = 604 and the lift
            // 26. If nothing is in the way the limit stays at the bottom and the lift is 0.
            if (r.x < now.x + now.w && now.x < r.x + r.w) limit = std::min(limit, r.y - gap * k);
        }
    }
    return (bottom - limit) / k;
}

// The first of `names` the loaded atlases hold; empty when none is.
std::string first_shown(const UiImages* images, std::initializer_list<std::string> names) {
    for (const std::string& n : names)
        if (!n.empty() && images && images->find(n, false)) return n;
    return {};
}

// A unit without an attack still goes through the same wording with nil values, so the label is
// rewritten and does not keep the last unit's damage.
std::string damage_text(const Attack* a, const GuiTr& t) {
    if (!a) return damage_value_desc(Value(), Value(), t);
    return damage_value_desc(number_or_nil(a->damage_min), number_or_nil(a->damage_max), t);
}

}  // namespace

std::string StageGameGui::infobar_portrait(const Entity& e) {
    const UiImages* images = m_setup.env.images;
    // Its own portrait (heroes, soldiers); an enemy's the icon its
    // notification shows; a tower's the picture of the button that builds it.
    std::string own = e.info && e.info->portrait ? std::string(e.info->portrait->view()) : std::string();
    // These are fallbacks, tried in this order after the entity's own portrait. Each is used only
    // if its picture is in the loaded atlases, so a name that is not loaded gives way to the next.
    std::string notified, built;
    if (m_setup.data) {
        if (const auto row = m_setup.data->notifications.find(e.template_name.view()); row != m_setup.data->notifications.end())
            notified = row->second.icon;
    }
    if (e.tower && e.tower->type) {
        // Looks through the first menu of a build spot for the item of this tower's type; if
        // several items share the type, the last one gives the picture.
        if (const std::vector<TowerMenu>* holder = m_setup.menus.find("holder"); holder && !holder->empty()) {
            for (const TowerMenuItem& item : holder->front())
                if (item.type == e.tower->type->view()) built = item.image;
        }
    }
    return first_shown(images, {own, notified, built});
}

// Runs on each update: it chooses the unit to describe, works out which stats group fits it, fills
// that group, and slides the bar in or out. Type 0 means there is nothing to show. The heading is
// refilled only when the unit or its group changes, the health on each call.
void StageGameGui::refresh_infobar(const Store& s, double dt) {
    ZView* bar = m_root->ci("infobar_view");
    if (!bar) return;
    // A unit picked for information comes before the selected entity.
    EntityPtr e = m_info_entity ? m_info_entity : selected_entity();
    // A unit may leave the battle while the bar still describes it. The held pointer is dropped
    // then, so the next update falls back to the selection; for this one the bar has nothing to
    // show.
    if (e && (e->pending_removal || !s.entities.contains(e->id))) {
        if (e == m_info_entity) m_info_entity.reset();
        e.reset();
    }
    // A build spot has nothing to tell.
    if (e && e->tower_holder) e.reset();
    int type = 0;
    const GuiTr t = tr();
    ZView* part = bar->ci("infobar_part_a");
    // Null when the panel or that group is missing from the layout; put_text accepts that,
    // set_pips does not, so callers test the group before setting pips.
    const auto group = [part](int n) { return part ? part->ci("infobar_stats_type_" + std::to_string(n)) : nullptr; };
    // The entity's own record where its template names one: a stage tower
    // with a barrack (the druid) is not its bear, a boss not a plain enemy.
    // The towers' shared record knows less than the bar (no-range and magic
    // kinds, a barrack's soldiers), so those keep the bar's own reading.
    const bool own_fn = e && !m_info_hidden && e->info && e->info->fn && e->info->fn != &tower_common_get_info;
    const TablePtr own = own_fn ? e->info->fn(e, s) : nullptr;
    const int own_type = own ? static_cast<int>(own->get("type").number_or(0)) : 0;
    // The unit's own record is used only if it names a group the layout has; otherwise the general
    // reading below takes over.
    if (own_type > 0 && group(own_type)) {
        type = own_type;
        ZView* g = group(type);
        const Table& r = *own;
        const auto number = [&r](const char* k, double fallback) { return r.get(k).number_or(fallback); };
        put_text(g, "damage", damage_value_desc(r.get("damage_min"), r.get("damage_max"), t));
        // Labels are written only for the keys the record has, so a record must supply what its
        // group displays; a label without a key keeps its earlier text.
        if (r.has("hp_max")) put_text(g, "health", std::to_string(static_cast<long long>(number("hp_max", 0))));
        if (r.has("lives")) put_text(g, "lives", std::to_string(static_cast<long long>(number("lives", 0))));
        if (r.has("respawn")) put_text(g, "respawn", format_number(number("respawn", 0)) + "s");
        if (r.has("cooldown")) put_text(g, "cooldown", cooldown_value_desc(r.get("cooldown"), t));
        if (r.has("range")) put_text(g, "range", range_value_desc(r.get("range"), t));
        if (r.has("armor")) set_pips(g, "", number("armor", 0));
        if (r.has("magic_armor")) set_pips(g, "magic_", number("magic_armor", 0));
    } else if (e && !m_info_hidden) {
        // The order of these tests decides for units that fit several: enemy first, then a tower
        // with a barrack, a tower with attacks, and last a soldier or hero.
        if (e->enemy) {
            type = 1;
            if (ZView* g = group(1); g && e->health) {
                const Attack* a = e->melee && !e->melee->attacks.empty() ? e->melee->attacks.front().get() : nullptr;
                put_text(g, "damage", damage_text(a, t));
                put_text(g, "lives", std::to_string(static_cast<long long>(e->enemy->lives_cost)));
                set_pips(g, "", e->health->armor);
                set_pips(g, "magic_", e->health->magic_armor);
            }
        } else if (e->tower && e->barrack) {
            type = 4;
            // The figures come from the soldier's template, not from the men standing in front of
            // the tower, so they show even while all of those are dead.
            const EntityPtr soldier = s.services.db->find_template(e->barrack->soldier_type.str());
            if (ZView* g = group(4); g && soldier && soldier->health) {
                put_text(g, "health", std::to_string(static_cast<long long>(soldier->health->hp_max)));
                const Attack* a = soldier->melee && !soldier->melee->attacks.empty() ? soldier->melee->attacks.front().get() : nullptr;
                put_text(g, "damage", damage_text(a, t));
                set_pips(g, "", soldier->health->armor);
                set_pips(g, "magic_", soldier->health->magic_armor);
            }
        } else if (e->tower && e->attacks) {
            const Attack* a = e->attacks->list.empty() ? nullptr : e->attacks->list.front().get();
            // damage_type is a set of bits, so the magical bit is tested on its own and other bits
            // may be set beside it.
            const bool magic = a && a->damage_type && (*a->damage_type & DAMAGE_MAGICAL);
            // The range is tested first: a magical tower with range 0 belongs to group 6, not 5.
            type = e->attacks->range <= 0 ? 6 : magic ? 5 : 3;
            if (ZView* g = group(type)) {
                Value lo = a ? number_or_nil(a->damage_min) : Value(), hi = a ? number_or_nil(a->damage_max) : Value();
                // The same fallback as in show_tooltip, so the menu and the bar agree on a
                // shooting tower's damage: when the attack gives no maximum, both ends come from
                // the projectile.
                if (a && hi.is_nil() && a->bullet) {
                    const EntityPtr b = s.services.db->find_template(a->bullet->str());
                    if (b && b->bullet) {
                        lo = b->bullet->damage_min;
                        hi = b->bullet->damage_max;
                    }
                }
                put_text(g, "damage", damage_value_desc(lo, hi, t));
                const std::optional<double> cd = e->attacks->cooldown ? e->attacks->cooldown : a ? a->cooldown : std::nullopt;
                put_text(g, "cooldown", cooldown_value_desc(number_or_nil(cd), t));
                put_text(g, "range", range_value_desc(Value(e->attacks->range), t));
            }
        } else if (e->soldier || e->hero) {
            type = 2;
            if (ZView* g = group(2); g && e->health) {
                const Attack* a = e->melee && !e->melee->attacks.empty() ? e->melee->attacks.front().get() : nullptr;
                put_text(g, "damage", damage_text(a, t));
                put_text(g, "respawn", format_number(e->health->dead_lifetime) + "s");
                set_pips(g, "", e->health->armor);
                set_pips(g, "magic_", e->health->magic_armor);
            }
        }
    }
    // The heading follows the unit, not only its kind: one enemy tapped after
    // another keeps the bar up and must show the second.
    const EntityId shown_id = type != 0 && e ? e->id : 0;
    // Rewriting the heading only on a change spares the translation and the picture search on each
    // update. Comparing the type alone would miss a second unit of the same kind.
    if (type != 0 && (type != m_info_type || shown_id != m_info_shown) && part) {
        for (int n : {1, 2, 3, 4, 5, 6, 8, 9}) {
            if (ZView* g = group(n)) g->hidden = n != type;
        }
        const std::string name = t(unit_name_key(*e));
        for (const char* head : {"with_portrait", "with_health"}) {
            if (ZView* h = part->ci(head)) put_text(h, "title", name);
        }
        // The two headings exclude each other: the one with a health bar is for units that have
        // health, the plain portrait for the rest, such as towers without it.
        if (ZView* h = part->ci("with_portrait")) h->hidden = e->health != nullptr;
        if (ZView* h = part->ci("with_health")) h->hidden = e->health == nullptr;
        const std::string picture = infobar_portrait(*e);
        for (const char* head : {"with_portrait", "with_health"}) {
            if (ZView* v = part->ci(head) ? part->ci(head)->ci("portrait") : nullptr) v->image_name = picture;
        }
    }
    // Stored as 0 when the bar has nothing to show, so choosing the same unit again later counts
    // as a change and fills the heading anew.
    m_info_shown = shown_id;
    if (type != 0 && e && e->health) {
        if (ZView* h = part ? part->ci("with_health") : nullptr) {
            // A dead unit shows 0 whatever its hp field holds, and a unit whose hp is not set yet
            // counts as full. Rounding up in the text keeps a living unit with 0.4 hp at 1 instead
            // of 0.
            const double hp = e->health->dead ? 0 : e->health->hp.value_or(e->health->hp_max);
            put_text(h, "health", format("%d/%d", static_cast<int>(std::ceil(hp)), static_cast<int>(e->health->hp_max)));
            // The maximum is raised to at least 1 so the division is defined, and the clamp keeps
            // the fill within its frame when hp goes below 0 or above the maximum.
            if (ZView* fill = h->ci("health_bar")) fill->scale.x = std::clamp(hp / std::max(1.0, e->health->hp_max), 0.0, 1.0);
        }
    }
    m_info_type = type;
    // If the layout does not name the position, the bar's present one is the target, so it stays
    // where it is.
    double target = bar->field(type != 0 ? "shown_y" : "hidden_y").number_or(bar->pos.y);
    if (type != 0) target -= infobar_lift(*bar, target);
    // Slides toward where it belongs, the whole way in about a tenth of a second.
    const double step = 1500 * dt;
    // At 60 updates a second the step is 25 units. Within one step of the target the bar lands on
    // it exactly; otherwise it would swing to and fro around it.
    bar->pos.y = std::abs(target - bar->pos.y) <= step ? target : bar->pos.y + (target > bar->pos.y ? step : -step);
}

// Takes its own key and hands all others to the base view. A style that is not a string becomes
// "vertical", and relayout treats anything but "horizontal" as vertical.
bool ZELayoutView::set_key(std::string_view key, const Value& value) {
    if (key == "style") {
        style = std::string(value.string_or("vertical"));
        return true;
    }
    return ZView::set_key(key, value);
}

// Lines the visible children up one after another and takes the size they need. Two children of 50
// by 30 and 80 by 20 stacked vertically sit at 0 and 30 and give 80 by 50. Hidden ones take no
// room, so it has to run again after a child is shown or hidden.
void ZELayoutView::relayout() {
    double at = 0, across = 0;
    for (const auto& c : children()) {
        if (c->hidden) continue;
        if (style == "horizontal") {
            c->pos = {at, 0};
            at += c->size.x;
            across = std::max(across, c->size.y);
        } else {
            c->pos = {0, at};
            at += c->size.y;
            across = std::max(across, c->size.x);
        }
    }
    size = style == "horizontal" ? Vec2{at, across} : Vec2{across, at};
}

// Appends a row under the others, carrying its data for selected_data. The id counts from 1 while
// the selection counts from 0. The click keeps the index from the time of adding, which holds as
// long as rows are removed all together, as clear_rows does.
void ZEListView::add_row(const std::string& text, Value data) {
    auto row = std::make_unique<ZLabel>();
    const std::size_t index = children().size();
    row->id = "row_" + std::to_string(index + 1);
    row->text = text;
    row->font_name = "body";
    row->font_size = 12;
    row->colors["text"] = k_rb_text;
    row->size = {size.x, row_height};
    row->pos = {0, row_height * static_cast<double>(index)};
    row->set_field("data", std::move(data));
    row->propagate_on_click = false;
    row->on_click_fn = [this, index](ZView&) {
        selected = index;
        for (std::size_t i = 0; i < children().size(); ++i) {
            children()[i]->colors["background"] = i == index ? Color{120, 160, 220, 255} : Color{0, 0, 0, 0};
        }
    };
    add_child(std::move(row));
}

void ZEListView::clear_rows() {
    remove_children();
    // The selection is an index; kept over a refill, it would point at an unrelated new row.
    selected.reset();
}

Value ZEListView::selected_data() const {
    // Nil stands for no selection, and also for a row that was added without data. Callers such as
    // the apply button treat both as no choice.
    if (!selected || *selected >= children().size()) return Value();
    return children()[*selected]->field("data");
}

bool ZEButtonView::set_key(std::string_view key, const Value& value) {
    if (key == "title" || key == "tab") {
        (key == "title" ? title : tab) = std::string(value.string_or(""));
        return true;
    }
    return ZView::set_key(key, value);
}

// Makes the button's caption from title, which must have been set by then because the text is
// copied here. The label passes clicks up to the button and the button stops them there.
void ZEButtonView::built() {
    auto label = std::make_unique<ZLabel>();
    label->text = title;
    label->font_name = "body";
    label->font_size = 14;
    label->colors["text"] = k_rb_text;
    label->size = size;
    label->text_align = "center";
    label->propagate_on_click = true;
    add_child(std::move(label));
    set_active(false);
    propagate_on_click = false;
}

void ZEButtonView::set_active(bool active) {
    colors["background"] = active ? Color{255, 225, 120, 255} : Color{160, 160, 160, 255};
}

// Hooks up the balance panel's buttons. The handlers hold plain pointers to the panel, so the
// panel must stay in the tree for as long as its buttons can be clicked.
void StageGameGui::bind_remote_balance() {
    ZView* panel = m_root ? m_root->ci("remote_balance_view") : nullptr;
    if (!panel) return;
    if (ZView* rb = m_root->ci("remote_balance_button")) {
        rb->propagate_on_click = false;
        rb->on_click_fn = [this, panel](ZView&) {
            panel->hidden = !panel->hidden;
            // The panel is filled each time it opens, so it shows the service's present data and
            // not that of the last opening.
            if (!panel->hidden) fill_remote_balance();
        };
    }
    if (ZView* close = panel->ci("rb_close")) {
        close->propagate_on_click = false;
        close->on_click_fn = [panel](ZView&) { panel->hidden = true; };
    }
    if (ZView* tabs = panel->ci("rb_tabs")) {
        for (const auto& t : tabs->children()) {
            if (auto* tab = dynamic_cast<ZEButtonView*>(t.get())) {
                const std::string page = tab->tab;
                tab->on_click_fn = [this, page](ZView&) { show_rb_page(page); };
            }
        }
    }
    if (ZView* reload = panel->ci("rb_reload")) {
        reload->on_click_fn = [this](ZView&) {
            // After a reload is asked for, the refill shows whatever the service holds now: the
            // lists if the data is there, the progress view if it is not.
            if (m_setup.remote_balance_reload) m_setup.remote_balance_reload();
            fill_remote_balance();
        };
    }
    if (ZView* apply = panel->ci("rb_apply")) {
        apply->on_click_fn = [this, panel](ZView&) {
            auto* list = dynamic_cast<ZEListView*>(panel->ci("waves_config_list"));
            Store* s = store();
            const Value chosen = list ? list->selected_data() : Value();
            // Rows that merely inform, such as a sheet that was not found, carry no string;
            // applying one of them does nothing and leaves the panel open.
            if (!s || !chosen.is_string() || !m_setup.remote_balance) return;
            // The stage's own waves, or a sheet of the service; the battle starts again with it.
            const Value data = m_setup.remote_balance();
            const Table* waves = data.if_table() ? data.as_table()->get("waves").if_table() : nullptr;
            if (chosen.as_string().empty()) {
                // Clearing the data and the name together returns to the stage's own waves; the
                // name is also what fill_remote_balance uses to mark the row in use.
                s->current_wave_ss_data = Value();
                s->current_wave_ss_name.clear();
            } else if (waves && !waves->get(chosen.as_string()).is_nil()) {
                s->current_wave_ss_data = waves->get(chosen.as_string());
                s->current_wave_ss_name = chosen.as_string();
            }
            panel->hidden = true;
            // The restart is only requested here. The click comes from a view of the running
            // stage, so the stage is not torn down inside its own handler.
            m_restart_asked = true;
        };
    }
}

// Swaps the lists for the progress view while the panel is open; on a closed panel it does
// nothing, since opening it sets both views anyway.
void StageGameGui::show_rb_progress() {
    ZView* panel = m_root ? m_root->ci("remote_balance_view") : nullptr;
    if (!panel || panel->hidden) return;
    if (ZView* p = panel->ci("rb_progress")) p->hidden = false;
    if (ZView* ui = panel->ci("rb_ui")) ui->hidden = true;
}

// Shows the child of rb_ui whose id is the page's name and hides the rest, apart from the tab
// strip. A tab therefore has to carry the id of its page. An unknown name leaves just the strip.
void StageGameGui::show_rb_page(const std::string& page) {
    ZView* ui = m_root ? m_root->ci("rb_ui") : nullptr;
    if (!ui) return;
    for (const auto& c : ui->children()) {
        if (c->id != "rb_tabs") c->hidden = c->id != page;
    }
    if (ZView* tabs = ui->ci("rb_tabs")) {
        for (const auto& t : tabs->children()) {
            if (auto* tab = dynamic_cast<ZEButtonView*>(t.get())) tab->set_active(tab->tab == page);
        }
    }
}

// Refills the panel from the service's data: progress view or lists, then the errors, then the
// wave sheets offered for this stage and mode. It starts over on each call, so it can be repeated
// after a reload.
void StageGameGui::fill_remote_balance() {
    ZView* panel = m_root ? m_root->ci("remote_balance_view") : nullptr;
    Store* s = store();
    if (!panel || !s || !m_setup.remote_balance) return;
    const Value data = m_setup.remote_balance();
    const Table* d = data.if_table();
    // Without data the service is still downloading.
    const bool ready = d && d->get("waves_index").is_table();
    if (ZView* p = panel->ci("rb_progress")) p->hidden = ready;
    if (ZView* ui = panel->ci("rb_ui")) ui->hidden = !ready;
    auto* errors = dynamic_cast<ZEListView*>(panel->ci("errors_list"));
    // The errors are listed before the readiness check below, so a failed download can still say
    // why there are no sheets.
    if (errors) errors->clear_rows();
    if (d && errors) {
        if (const Table* list = d->get("errors").if_table()) {
            for (const Value& e : list->array()) errors->add_row(std::string(e.string_or("")));
        }
    }
    // And the rows of the sheet in play that the wave reader dropped.
    if (const WaveDb* waves = errors ? wave_db_of(*s) : nullptr; waves && waves->parse_errors()) {
        // Taken by copy because the tabs are replaced in it; the wave reader's own list stays as
        // it is.
        for (std::string e : *waves->parse_errors()) {
            std::replace(e.begin(), e.end(), '\t', ' ');  // the font has no tab glyph
            errors->add_row(e);
        }
    }
    if (!ready) return;
    auto* sheets = dynamic_cast<ZEListView*>(panel->ci("waves_config_list"));
    if (!sheets) return;
    // This drops the selection as well, so after a refill a sheet must be picked again before it
    // can be applied.
    sheets->clear_rows();
    // The row of the sheet in use is marked; a sheet the service lacks says so.
    const std::string& in_use = s->current_wave_ss_name;
    // Both marks are three characters long, so the text of marked and unmarked rows begins after
    // the same number of characters.
    const auto mark = [&in_use](const std::string& name) { return std::string(name == in_use ? ">> " : "   "); };
    const Table* waves = d->get("waves").if_table();
    const Table* descriptions = d->get("waves_desc").if_table();
    // Gives the row text of a sheet, or nothing when the service does not have it. Descriptions
    // come from waves_desc; once that table exists, a sheet's own description is not read, even if
    // the table lacks the name.
    const auto sheet_text = [waves, descriptions](const std::string& name) -> std::optional<std::string> {
        if (!waves || waves->get(name).is_nil()) return std::nullopt;
        const Value& sheet = waves->get(name);
        const Table* t = sheet.if_table();
        const std::string_view desc = descriptions ? descriptions->get(name).string_or("")
                                                   : t ? t->get("description").string_or("") : "";
        return name + " : " + std::string(desc);
    };
    // The index goes by level number and then by mode. If either is missing the sheet list remains
    // empty.
    const Table* index = d->get("waves_index").if_table();
    const Table* level = index ? index->get(Key(s->level_idx)).if_table() : nullptr;
    const Table* mode = level ? level->get(Key(s->level_mode)).if_table() : nullptr;
    if (mode) {
        // The stage's own waves are a choice only beside sheets of the index.
        sheets->add_row(mark("") + format("local waves file included in build (%s)", s->level_name), Value(""));
        const std::string* def = mode->get("default").if_string();
        const std::optional<std::string> def_text = def ? sheet_text(*def) : std::nullopt;
        // A default that is named but has no sheet is treated like one that is not configured at
        // all.
        if (def_text) {
            sheets->add_row(mark(*def) + "[DEFAULT] " + *def_text, Value(*def));
        } else {
            sheets->add_row("   [DEFAULT NOT CONFIGURED]");
        }
        if (const Table* alts = mode->get("alternatives").if_table()) {
            for (const Value& a : alts->array()) {
                const std::string* name = a.if_string();
                if (!name) continue;
                const std::optional<std::string> text = sheet_text(*name);
                // A missing sheet is still listed so the gap can be seen, but its data is nil,
                // which keeps the apply button from using it.
                sheets->add_row(mark(*name) + text.value_or(*name + " ((SHEET NOT FOUND))"), text ? Value(*name) : Value());
            }
        }
    }
    show_rb_page("rb_waves");
}

// Adds a row of cards to the victory view, heroes first and then the chosen powers, each with its
// level and its xp before and after the stage. The animations are queued as effect steps, so
// refresh_overlays has to keep running for them to play.
void StageGameGui::build_victory_cards(ZView& group) {
    Store* s = store();
    if (!s || !s->ephemeral) return;
    struct Gain {
        bool hero;
        std::string name;
        double before, after;
    };
    std::vector<Gain> gains;
    if (const Table* xp = s->ephemeral->get("xp_gained").if_table()) {
        for (const EntityPtr& h : s->hero_team) {
            if (!h || !h->hero) continue;
            const double gained = xp->get(h->template_name.str()).number_or(0);
            // A hero's xp already contains the gain, so the start is found by subtraction; a
            // power's xp does not, so its end is found by addition. With xp 500 and a gain of 120
            // a hero goes from 380 to 500, a power from 500 to 620.
            gains.push_back({true, h->template_name.str(), h->hero->xp - gained, h->hero->xp});
        }
    }
    if (const Table* powers = s->ephemeral->get("powers_xp").if_table()) {
        const Table* selected = s->selected_powers.if_table();
        for (const Value& n : selected ? selected->array() : std::vector<Value>{}) {
            const Table* p = n.is_string() ? powers->get(n.as_string()).if_table() : nullptr;
            if (!p) continue;
            const double xp = p->get("xp").number_or(0);
            gains.push_back({false, n.as_string(), xp, xp + p->get("xp_gain").number_or(0)});
        }
    }
    if (gains.empty()) return;
    // Under the buttons, at seven tenths of their size, so the gem count and
    // the buttons stay clear: the buttons end 200 units under the centre; a
    // card reaches 70 units above its centre (at its largest, entering) and
    // its bar 75 below.
    constexpr double card_scale = 0.7, card_step = 140 * card_scale;
    auto row = std::make_unique<ZView>();
    row->id = "vd_cards";
    row->scale = {card_scale, card_scale};
    // Centres the row: the step on screen is 140 * 0.7 = 98, so three cards begin 98 left of the
    // middle and sit at -98, 0 and 98.
    row->pos = {m_screen.sw / 2.0 - card_step / 2 * static_cast<double>(gains.size() - 1), m_screen.sh / 2.0 + 275};
    ZView& cards = group.add_child(std::move(row));
    // Stands in for missing settings, so the reference below has something to refer to for the
    // rest of the function.
    const Table none;
    const Table& settings = s->services.settings ? *s->services.settings : none;
    const std::vector<double> hero_steps = gui_thresholds(settings, "hero_xp_thresholds");
    const std::vector<double> power_steps = gui_thresholds(settings, "powers_xp_thresholds");
    for (std::size_t i = 0; i < gains.size(); ++i) {
        const Gain& g = gains[i];
        const std::optional<TablePtr> tree = m_zui.get_table(g.hero ? "group_vd_cardtimeline" : "group_vd_smallcardtimeline", Value(Table::make()));
        std::unique_ptr<ZView> card = tree ? m_factory.new_from_table(**tree, "ZView") : nullptr;
        // A card whose layout fails is left out, and its place stays free because positions go by
        // the index in gains.
        if (!card) continue;
        card->id = "vd_card_" + g.name;
        // In the row's own units, before its scale: the full step of 140 becomes 98 on screen.
        card->pos = {140.0 * static_cast<double>(i), 0};
        const std::vector<double>& steps = g.hero ? hero_steps : power_steps;
        // The same xp-to-level rule is applied to both values, giving a level and the part of the
        // way to the next. Comparing the two levels then tells whether the stage brought a level
        // up.
        const auto [level_before, part_before] = get_unit_level(g.before, steps);
        const auto [level_after, part_after] = get_unit_level(g.after, steps);
        put_text(card.get(), "label_vd_lvl_number", std::to_string(level_after));
        if (ZView* img = card->ci(g.hero ? "card_image" : "smallcard_image")) {
            img->image_name = g.hero ? "victory_defeat_zui_image_card_" + g.name : "victory_defeat_zui_image_power_" + g.name;
        }
        // The golden fill is where the bar stood before the stage, the other where it stands now.
        if (ZView* bar = card->ci("image_vd_xp_bar")) bar->scale.x = std::clamp(part_after, 0.0, 1.0);
        // After a level up the old part belongs to another level, so the golden fill is drawn
        // full. From level 3 at 0.8 to level 4 at 0.1, gold is 1.0 and the other bar 0.1.
        if (ZView* gold = card->ci("image_vd_xp_bargolden")) gold->scale.x = std::clamp(level_after > level_before ? 1.0 : part_before, 0.0, 1.0);
        // Looked up before the card is moved into the row. Moving the unique_ptr does not move the
        // view itself, so the pointer stays good.
        auto* t = dynamic_cast<GGTimeline*>(card->ci(g.hero ? "group_vd_smallcard" : "timeline_vd_smallcard"));
        ZView& placed = cards.add_child(std::move(card));
        placed.set_field("level_up", Value(level_after > level_before));
        if (!t) continue;
        t->start("size_frame");
        // The cards enter one after another, at 1.4, 1.6 and 1.8 seconds from now; a level up
        // follows 0.7 later, at 2.1 for the first. The steps keep a plain pointer to the timeline,
        // so the cards must live until the steps have run.
        const double at = m_fx_clock + 1.4 + 0.2 * static_cast<double>(i);
        const bool up = level_after > level_before;
        m_fx_steps.push_back({at, [t] { t->start("anim_start"); }});
        if (up) m_fx_steps.push_back({at + 0.7, [t] { t->start("anim_lvlup"); }});
    }
}

// Removes the icons that a click has hidden, outside the click itself, and closes the gaps they
// leave. It also moves the column when the hero's portrait appears or goes.
void StageGameGui::drop_used_icons() {
    ZView* column = m_root ? m_root->ci("notification_queue_view") : nullptr;
    if (!column) return;
    bool dropped = false;
    // Counting down keeps the remaining indices right, since a removal shifts only the children
    // after it.
    for (std::size_t i = column->children().size(); i-- > 0;) {
        if (column->children()[i]->hidden) {
            column->remove_child(*column->children()[i]);
            dropped = true;
        }
    }
    // The stage hero's portrait comes and goes (a boss takes him away).
    const double top = notification_icons_top(*column);
    // Nothing was removed and the start is unchanged, so the icons already stand where they
    // belong.
    if (!dropped && top == m_icons_top) return;
    m_icons_top = top;
    stack_icons(*column, top);
}

// Shows the popup of the notification's kind, fills in an enemy's picture and texts, pauses the
// game and announces it with a signal. Without a row or a popup of that kind it returns before
// anything is closed or paused.
void StageGameGui::open_notification(const std::string& name) {
    Store* s = store();
    if (!s || !m_noti || !m_setup.data) return;
    const auto row = m_setup.data->notifications.find(name);
    if (row == m_setup.data->notifications.end()) return;
    const GuiNotification& r = row->second;
    ZView* popup = m_noti->ci("popup_notification_" + r.kind);
    if (!popup) {
        m_log.debug("notification %s: no popup of kind %s", name, r.kind);
        return;
    }
    // The open popup is closed first so that its pause is undone. Otherwise the game would look
    // paused already, the new popup would not count the pause as its own, and closing it would
    // leave the game standing still.
    if (!m_noti_name.empty()) close_notification();
    // The overlay child is shown along with the chosen popup, and all the others are hidden.
    for (const auto& p : m_noti->children()) p->hidden = p.get() != popup && p->id != "popup_notification_overlay";
    popup->hidden = false;
    m_noti->hidden = false;
    if (r.kind == "enemy") {
        if (ZView* pic = popup->ci("ingame_notifications_image_enemy_polaroid")) pic->image_name = r.image;
        const GuiTr t = tr();
        const std::string extra = t(r.text_key + "_EXTRA");
        put_text(popup, "label_enemy_desc_title", t(r.text_key + "_NAME"));
        put_text(popup, "label_enemy_desc_body", t(r.text_key + "_DESCRIPTION"));
        // A text equal to its key has no translation, so the bullets are left blank instead of
        // showing the raw key.
        put_text(popup, "label_enemy_desc_bullets", extra == r.text_key + "_EXTRA" ? std::string() : extra);
    }
    // The tower menu and a running aim are ended before the popup takes the screen, so neither is
    // still waiting for a tap when it closes.
    close_menu();
    cancel_aim();
    m_noti_name = name;
    // Remembers whether this popup is what stops the game. A game that was already paused stays
    // paused when the popup closes.
    m_noti_paused = !s->paused;
    s->paused = true;
    if (s->services.signals) {
        TablePtr shown = Table::make();
        shown->set("name", name);
        shown->set("icon", r.icon);
        shown->set("image", r.image);
        shown->set("template", r.kind);
        shown->set("text_key", r.text_key);
        // The achievement fields are sent only when the row has them, so a listener must expect
        // them to be missing.
        if (!r.ach_id.empty()) shown->set("ach_id", r.ach_id);
        if (r.ach_flag != 0) shown->set("ach_flag", r.ach_flag);
        s->services.signals->emit("notification-shown", Value(shown));
    }
}

// Hides the window and all its popups and lets the game go on if the popup had paused it. With no
// popup open m_noti_paused is false, so a call then does not end a pause that was set by something
// else.
void StageGameGui::close_notification() {
    if (!m_noti) return;
    m_noti->hidden = true;
    for (const auto& p : m_noti->children()) p->hidden = true;
    m_noti_name.clear();
    if (Store* s = store(); s && m_noti_paused) s->paused = false;
    m_noti_paused = false;
}

}  // namespace zq
