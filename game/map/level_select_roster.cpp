// The teams of the three team modes in the level select window: the
// equipped slots, the roster of units that may take a slot's place, the
// confirmation and the equip, one step back at a time.
#include <algorithm>
#include <cmath>
#include <random>

#include "framework/core/constants.hpp"
#include "framework/persist/storage.hpp"
#include "framework/ui/window.hpp"
#include "framework/sim/services.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/level_progress.hpp"
#include "game/map/level_select_view.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/screens/map_data.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {

namespace {

// Free space beside the portraits, counted once for each end of the roster.
constexpr double k_side_margin = 20;
// The part of the roster's height over which the rows are spread.
constexpr double k_row_spread = 0.9;
// How far under the clicked portrait's position the confirmation bubble is placed.
constexpr double k_confirm_below = 50;
// Portraits standing one above the other; the roster fills column by column.
constexpr int k_per_column = 2;
// The glow of a newly equipped slot: how much brighter at first, and for how long.
constexpr double k_glow = 0.3;
constexpr double k_glow_time = 0.6;

// The units of the mode without heroes are powers, whose portraits have their own prefix.
std::string portrait_of(double mode, std::string_view unit) {
    return (mode == GAME_MODE_NO_HEROES ? "icon_room_power_" : "icon_room_") + std::string(unit);
}

// A unit's level and the part of it done, from its experience and the thresholds.
std::pair<int, double> level_of(const Table* thresholds, double xp) {
    // Without thresholds a unit counts as level 1 with an empty bar.
    if (!thresholds || thresholds->length() == 0) return {1, 0};
    const std::size_t n = thresholds->length();
    for (std::size_t i = 1; i <= n; ++i) {
        const double top = thresholds->at(i).number_or(0);
        // Experience equal to a threshold already belongs to the next level. With thresholds 100
        // and 300, 150 gives level 2 and (150 - 100) / (300 - 100) = 0.25, while 100 gives level 2
        // and 0.
        if (xp < top) {
            const double bottom = i > 1 ? thresholds->at(i - 1).number_or(0) : 0;
            return {static_cast<int>(i), top > bottom ? (xp - bottom) / (top - bottom) : 0};
        }
    }
    // Past the last threshold the unit is at the top level, one more than there are thresholds,
    // with a full bar.
    return {static_cast<int>(n) + 1, 1};
}

// The equipped group of a team mode's panel: heroes, else powers.
ZView* equipped_group(ZView& info) {
    ZView* g = info.ci("group_equipped_heroes");
    return g ? g : info.ci("group_equipped_spells");
}

}  // namespace

// --- the roster button ------------------------------------------------------------

RosterButton::RosterButton(std::string default_image, std::string focus_image)
    : GG5Button(std::move(default_image), std::move(focus_image)) {}

void RosterButton::built() {
    GG5Button::built();
    for (const char* part : {"image_towr_locked_padlock", "group_xp_info", "group_xp_small_portrait"})
        if (ZView* v = ci(part)) v->hidden = true;
    focusable = true;
    // One generator serves all buttons, so each draws its own phase and the marks do not pulse in
    // step. The fixed seed gives the same series in each run.
    static std::minstd_rand dice(7);
    m_phase = std::uniform_real_distribution<double>(0, 10)(dice);
}

// The pulse's clock runs only while the mark is shown.
void RosterButton::update(double dt) {
    GG5Button::update(dt);
    ZView* mark = ci("group_xp_small_portrait");
    if (!mark || mark->hidden) return;
    m_pulse_t += dt;
    // Swings the size between 0.975 and 1.025, one full swing in about 0.63 of dt's units (2 pi /
    // 10).
    const double s = 1 + 0.025 * std::sin(10 * m_pulse_t + m_phase);
    mark->scale = {s, s};
}

// Call it before set_locked(): it may show the extra experience mark, which a lock has to hide
// again. Parts absent from the layout are passed over.
void RosterButton::set_unit(std::string_view unit, const std::string& portrait, int level, double progress,
                            bool extra_xp) {
    unit_name = unit;
    hidden = false;
    if (ZView* p = ci("image_portrait_small")) p->image_name = portrait;
    if (auto* l = dynamic_cast<ZLabel*>(ci("label_portrait_small_lvl_number"))) l->text = std::to_string(level);
    if (ZView* bar = ci("image_portrait_small_xp_bar")) bar->scale.x = std::clamp(progress, 0.0, 1.0);
    if (ZView* mark = ci("group_xp_small_portrait")) mark->hidden = !extra_xp;
}

void RosterButton::set_new(bool shown) {
    if (ZView* v = ci("group_xp_info")) v->hidden = !shown;
}

// Unlocking takes away the padlock and the grey but does not bring back the extra experience mark;
// that is left to set_unit().
void RosterButton::set_locked(bool value) {
    locked = value;
    if (ZView* v = ci("image_towr_locked_padlock")) v->hidden = !value;
    const Color grey{102, 102, 102, 255};
    for (const char* part : {"image_portrait_small_bg", "image_portrait_small"}) {
        if (ZView* v = ci(part)) {
            if (value) {
                v->colors["tint"] = grey;
            } else {
                v->colors.erase("tint");
            }
        }
    }
    if (value) {
        if (ZView* v = ci("group_xp_small_portrait")) v->hidden = true;
    }
    focusable = !value;
}

// --- the window's teams -----------------------------------------------------------

std::vector<std::string> LevelSelectView::units_order(double mode) const {
    // Powers are ordered by the slot, heroes by the rows of the map data's roster.
    if (mode == GAME_MODE_NO_HEROES) {
        const TablePtr s = slot();
        return power_order(s.get());
    }
    std::vector<std::string> order;
    for (const HeroRosterRow& row : map_data().hero_roster()) order.push_back(row.hero);
    return order;
}

// Puts a mode's panel in its resting state, overlays and roster hidden, and then fills the
// equipped slots. The panel's views are reused from show to show, so each slot's lock, focus and
// click are set anew in both directions.
void LevelSelectView::show_team(ZView& info, double mode, bool available) {
    set_hidden_child(&info, "image_overlay", true);
    set_hidden_child(&info, "timeline_group_equip", true);
    set_hidden_child(&info, "timeline_equip_confirm", true);
    // Both overlays lead to go_back(), so a click beside the open board or bubble undoes one step.
    if (ZView* o = info.ci("image_overlay")) o->on_click_fn = [this, &info](ZView&) { go_back(info); };
    if (ZView* tl = info.ci("timeline_group_equip"))
        if (ZView* o = tl->ci("image_equip_overlay")) o->on_click_fn = [this, &info](ZView&) { go_back(info); };
    ZView* group = equipped_group(info);
    if (!group) return;
    const TablePtr s = slot();
    const std::vector<std::string> team = mode_team(s.get(), mode);
    int i = 0;
    for (const auto& c : group->children()) {
        // Slots count from 1, the team's list from 0.
        ++i;
        ZView& b = *c;
        ZView* lock = b.ci("image_equippe_hero_locked");
        if (lock) lock->hidden = true;
        b.enable();
        b.focusable = true;
        // With a team of two, a third slot is locked. In a mode that is not available all slots
        // are locked, yet those with a unit still show its portrait.
        const bool filled = available && static_cast<std::size_t>(i) <= team.size();
        if (ZView* img = b.ci("image_equipped"))
            img->image_name = static_cast<std::size_t>(i) <= team.size() ? portrait_of(mode, team[i - 1]) : "";
        if (!filled) {
            if (lock) lock->hidden = false;
            b.disable(false);
            b.focusable = false;
            // Drops the handler an earlier pass may have left when this slot was open.
            b.on_click_fn = nullptr;
            continue;
        }
        b.on_click_fn = [this, mode, i](ZView&) { open_roster(mode, i); };
    }
}

void LevelSelectView::load_rosters() {
    for (double mode : {GAME_MODE_EXTRA_HEROES, GAME_MODE_NO_HEROES, GAME_MODE_ZQ1}) load_roster(units_order(mode), mode);
}

// Rebuilds the roster of one mode from nothing, so pointers to its earlier buttons are dead
// afterwards. A mode without a roster panel is skipped.
void LevelSelectView::load_roster(const std::vector<std::string>& order, double mode) {
    ZView* info = mode_info(mode);
    ZView* panel = info ? info->ci("panel_lvl_select_equip") : nullptr;
    if (!panel || !m_host) return;
    panel->remove_children();
    panel->clip = true;
    const TablePtr s = slot();
    const std::string group(team_group(mode));
    const auto unlocked = [this, &group](const std::string& u) {
        return m_host->is_content_stage_unlocked(unit_full_name(group, u));
    };
    const std::vector<std::string> units = roster_units(order, mode_team(s.get(), mode), unlocked);
    const bool desktop = !m_screen.services().is_mobile();
    // Rounded up, so that an odd unit gets a column of its own: 5 units make 3 columns.
    const double columns = std::ceil(static_cast<double>(units.size()) / k_per_column);
    double w = 0;
    if (!units.empty()) {
        // Built only to learn a portrait's width, then thrown away.
        if (std::unique_ptr<ZView> probe = m_screen.build("button_portrait_roster")) w = probe->size.x;
    }
    // The width before any widening. The panel may still be wide from the last load, and measuring
    // from that would make the extra too small.
    const double kept = panel->field("_roster_orig_size_x").number_or(panel->size.x);
    // With 12 units of width 100 and a kept width of 500, the extra is 6 * 100 + 2 * 20 - 500 =
    // 140. An extra of 0 is passed on too, as it brings a board widened earlier back to its first
    // size.
    if (desktop) widen_roster(*panel, w > 0 ? std::max(0.0, columns * w + 2 * k_side_margin - kept) : 0);
    // The edge masks fade a roster that scrolls; the desktop's never does, and they would cover its end portraits.
    if (ZView* board = panel->parent())
        for (const auto& c : board->children())
            if (c->image_name == "level_select_image_roster_mask_left_" || c->image_name == "level_select_image_roster_mask_right_")
                c->hidden = desktop;
    auto slider = std::make_unique<ZView>();
    slider->id = "level_select_roster_slider";
    // Copied after the widening, so the slider covers the widened panel.
    slider->size = panel->size;
    ZView& sl = panel->add_child(std::move(slider));
    const Table* settings = m_screen.services().game_settings.get();
    const Table* thresholds =
        settings ? settings->get(mode == GAME_MODE_NO_HEROES ? "powers_xp_thresholds" : "hero_xp_thresholds").if_table()
                 : nullptr;
    const Table* statuses = s && s->get(group).is_table() ? s->get(group).as_table()->get("status").if_table() : nullptr;
    // A unit below the level the campaign expects by now earns more: the "+XP" mark says so.
    const std::optional<double> expected =
        settings_entry(m_screen.services().game_settings,
                       mode == GAME_MODE_NO_HEROES ? "power_level_expected" : "hero_level_expected",
                       get_player_level(s, m_screen.services().game_settings));
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::unique_ptr<ZView> made = m_screen.build("button_portrait_roster");
        auto* b = dynamic_cast<RosterButton*>(made.get());
        if (!b) continue;
        const std::string& u = units[i];
        const Table* st = statuses ? statuses->get(u).if_table() : nullptr;
        // A unit the slot has no status for starts from 0 experience.
        const auto [level, progress] = level_of(thresholds, st ? st->get("xp").number_or(0) : 0);
        b->id = "roster_" + u;
        b->set_unit(u, portrait_of(mode, u), level, progress, expected && level < *expected);
        // Unit 3, counted from 0, lands in row 1 of column 1. With a width of 100 its x is 50 +
        // 100 + 20 = 170. The two rows stand at 0.2925 and 0.7425 of the slider's height.
        const int row = static_cast<int>(i) % k_per_column, column = static_cast<int>(i) / k_per_column;
        b->pos = {w / 2 + w * column + k_side_margin, sl.size.y * k_row_spread * (row + 0.65) / k_per_column};
        b->set_new(true);
        if (!unlocked(u)) {
            b->set_locked(true);
        } else {
            // Mode and unit are captured by value, because the handler outlives this call and its
            // list of units.
            b->on_click_fn = [this, mode, u](ZView& v) { open_confirm(mode, u, v); };
        }
        sl.add_child(std::move(made));
    }
    // A short roster stands in the middle; a long one starts at the left.
    const double n = static_cast<double>(units.size());
    // The slider's shift to the right; on the desktop it stays 0 when the columns fill the kept
    // width.
    double dc = 0;
    // On the desktop, 4 units of width 100 in a kept width of 500 need 220, which fits, so the
    // shift is 250 - (200 + 40) / 2 = 130.
    if (!desktop || std::ceil(n / 2) * w + k_side_margin < kept)
        dc = sl.size.x / 2 - (std::floor(n / 2) * w + 2 * k_side_margin) / 2;
    // Off the desktop a roster of more than 6 units is not shifted. The lower bound keeps the
    // first column from being pushed out at the left.
    if (desktop || n <= 6) sl.pos.x = std::max(0.0, dc);
}

// Grows the board to the left by `extra`, a total measured from the first layout and not a step
// added to the last call. Each view's first place and size are kept in fields on the view itself,
// so calling it again with another value, or with 0, does not add up.
void LevelSelectView::widen_roster(ZView& panel, double extra) {
    ZView* group = panel.parent();
    if (!group) return;
    const auto keep = [](ZView& v) {
        // Only the first call stores the values; later ones would store a widened view.
        if (v.field("_roster_orig_pos_x").is_nil()) {
            v.set_field("_roster_orig_pos_x", Value(v.pos.x));
            v.set_field("_roster_orig_size_x", Value(v.size.x));
            v.set_field("_roster_orig_anchor_x", Value(v.anchor.x));
        }
    };
    const auto widen = [&](ZView* v, const char* box_image) {
        if (!v) return;
        keep(*v);
        const double kw = v->field("_roster_orig_size_x").number_or(v->size.x);
        const double kx = v->field("_roster_orig_pos_x").number_or(v->pos.x);
        const double ka = v->field("_roster_orig_anchor_x").number_or(v->anchor.x);
        if (box_image) {
            rebuild_box(*v, box_image, {kw + extra, v->size.y});
        } else {
            v->size.x = kw + extra;
        }
        // The right edge stays: a view anchored inside grows about its anchor's new place.
        if (ka != 0) {
            // The distance from the anchor to the right edge must not change. With width 400,
            // anchor 100 and extra 140, the width becomes 540 and the anchor 540 - 300 = 240,
            // still 300 from the edge, so the position can stay.
            v->anchor.x = v->size.x - (kw - ka);
        } else {
            // Anchored at its left edge, the view moves left by what it gains, which leaves the
            // right edge in place.
            v->pos.x = kx - extra;
        }
    };
    // For views that keep their size and only follow the board's left edge.
    const auto move = [&](ZView* v) {
        if (!v) return;
        keep(*v);
        v->pos.x = v->field("_roster_orig_pos_x").number_or(v->pos.x) - extra;
    };
    // The board's background is the group's one nine-slice box without an id.
    for (const auto& c : group->children()) {
        if (c->id.empty() && dynamic_cast<GG9View*>(c.get())) widen(c.get(), "level_select_9slice_bg_equip_window_");
        if (c->image_name == "level_select_image_roster_mask_left_") move(c.get());
    }
    move(group->ci("group_equip_left_dents"));
    widen(&panel, nullptr);
    widen(group->ci("label_select_hero"), nullptr);
    widen(group->ci("image_equip_overlay"), "level_select_9slice_bg_equip_window_overlay_");
}

// Opens the roster for one equipped slot and makes that slot the target of a later equip(). The
// step moves to roster, which open_confirm() requires.
void LevelSelectView::open_roster(double mode, int slot_index) {
    ZView* info = mode_info(mode);
    ZView* group = info ? equipped_group(*info) : nullptr;
    ZView* tl = info ? info->ci("timeline_group_equip") : nullptr;
    if (!tl || !group) return;
    sound("GUIButtonCommon");
    if (m_step == LevelSelectStep::difficulty) hide_difficulty_tooltip();
    // Slot ids have two digits: slot 3 is "button_equipped_slot_03".
    ZView* slot_view = group->ci("button_equipped_slot_" + std::string(slot_index < 10 ? "0" : "") + std::to_string(slot_index));
    set_hidden_child(info, "image_overlay", false);
    start_timeline(tl, "equip_in");
    if (ZView* arrow = tl->ci("group_equip_arrow")) {
        set_hidden_child(arrow, "image_equip_overlay_arrow", true);
        // The slot's position counts from its group, the arrow's from the timeline, so one origin
        // is added and the other taken off: group 200, slot 60 and timeline 50 give 210.
        if (slot_view) arrow->pos.x = group->pos.x + slot_view->pos.x - tl->pos.x;
    }
    set_hidden_child(info, "timeline_equip_confirm", true);
    set_hidden_child(tl, "image_equip_overlay", true);
    // The chosen slot shows above the darkening, in its own place.
    if (m_fake_slot && m_fake_slot->parent()) m_fake_slot->parent()->remove_child(*m_fake_slot);
    m_fake_slot = nullptr;
    if (slot_view) {
        if (std::unique_ptr<ZView> copy = m_screen.build("button_equipped_slot")) {
            if (ZView* img = copy->ci("image_equipped"))
                if (ZView* from = slot_view->ci("image_equipped")) img->image_name = from->image_name;
            set_hidden_child(copy.get(), "image_equippe_hero_locked", true);
            copy->pos = {group->pos.x + slot_view->pos.x - tl->pos.x, group->pos.y + slot_view->pos.y - tl->pos.y};
            copy->propagate_on_click = copy->propagate_on_down = copy->propagate_on_up = true;
            // The copy is there to be seen only: it is disabled and takes no focus.
            copy->disable(false);
            copy->focusable = false;
            m_fake_slot = &tl->add_child(std::move(copy));
        }
    }
    m_step = LevelSelectStep::roster;
    m_equip_slot = slot_index;
    // The widened board covers the window's title, whose letters would show through its top strip.
    set_hidden_child(this, "label_level_select_title", true);
    set_sub_panel(info);
    if (ZWindow* w = m_screen.root()) {
        if (ZView* slider = tl->ci("level_select_roster_slider")) {
            for (const auto& c : slider->children()) {
                // The keys start at the first unit that can be chosen; locked ones have no click
                // handler.
                auto* b = dynamic_cast<RosterButton*>(c.get());
                if (b && !b->locked) {
                    w->focus_view(b);
                    break;
                }
            }
        }
    }
}

// Asks for confirmation of the clicked unit. Outside the roster step it does nothing, so a second
// portrait cannot be picked while the bubble is open.
void LevelSelectView::open_confirm(double mode, const std::string& unit, ZView& portrait) {
    ZView* info = mode_info(mode);
    ZView* tl = info ? info->ci("timeline_group_equip") : nullptr;
    ZView* bubble = info ? info->ci("timeline_equip_confirm") : nullptr;
    if (!tl || !bubble || m_step != LevelSelectStep::roster) return;
    sound("GUIButtonCommon");
    ZView* panel = portrait.parent() ? portrait.parent()->parent() : nullptr;  // slider, then the roster host
    ZView* roster_group = panel ? panel->parent() : nullptr;
    // The portrait lies in the slider, the panel, the board and the timeline. Adding up the
    // positions of all of them gives its place in the units the bubble is placed in; the slider's
    // own shift is thereby counted.
    Vec2 at = portrait.pos + tl->pos;
    if (portrait.parent()) at = at + portrait.parent()->pos;
    if (panel) at = at + panel->pos;
    if (roster_group) at = at + roster_group->pos;
    bubble->pos = {at.x, at.y + k_confirm_below};
    start_timeline(bubble, "confirm_in");
    if (ZView* p = bubble->ci("image_portrait_small")) p->image_name = portrait_of(mode, unit);
    if (auto* l = dynamic_cast<ZLabel*>(bubble->ci("label_button_fight"))) l->text = text("LEVEL_SELECT_ROSTER_BUTTON_EQUIP");
    if (ZView* b = bubble->ci("button_select")) {
        b->focusable = true;
        // Only the mode is captured; the unit is read from m_equip_unit at the click, as set
        // below.
        b->on_click_fn = [this, mode](ZView&) { equip(mode); };
    }
    // Darkens the roster behind the bubble; a click on this overlay closes the bubble again.
    set_hidden_child(tl, "image_equip_overlay", false);
    set_hidden_child(tl, "image_equip_overlay_arrow", false);
    m_equip_unit = unit;
    m_step = LevelSelectStep::equip;
    if (ZWindow* w = m_screen.root()) w->focus_view(bubble->ci("button_select"));
}

// Puts the confirmed unit into the chosen slot, then closes bubble and roster and refills the
// views from the changed slot. It works only from the equip step, so a repeated click during the
// closing does nothing.
void LevelSelectView::equip(double mode) {
    ZView* info = mode_info(mode);
    Storage* st = m_screen.services().storage;
    if (!info || !st || !m_host || m_step != LevelSelectStep::equip) return;
    const TablePtr s = slot();
    const std::string group(team_group(mode));
    const bool unlocked = m_host->is_content_stage_unlocked(unit_full_name(group, m_equip_unit));
    // The rules are asked again at the confirmation. A refusal changes nothing and leaves the
    // bubble open, so the player can still step back.
    const EquipRefusal why =
        equip_refusal(s.get(), mode, availability(mode).available, m_equip_slot, m_equip_unit, unlocked);
    if (why != EquipRefusal::none) {
        sound("GUIButtonUnavailable");
        m_screen.log().debug("equip of %s refused", m_equip_unit);
        return;
    }
    sound("GUIHeroTowerSelect");
    st->equip_unit(group, m_equip_unit, {Key("team_for_mode"), Key(mode)}, static_cast<std::size_t>(m_equip_slot));
    if (const std::optional<std::string> taunt = unit_taunt(group, m_equip_unit)) sound(*taunt);
    while (m_step != LevelSelectStep::none) go_back(*info);
    const std::string slot_id = "button_equipped_slot_" + std::string(m_equip_slot < 10 ? "0" : "") + std::to_string(m_equip_slot);
    // The team has changed, so the rosters are rebuilt. This deletes the roster's buttons, but the
    // click being handled belongs to the bubble.
    load_rosters();
    show_mode(mode);
    if (ZView* group_view = equipped_group(*info))
        if (ZView* slot_view = group_view->ci(slot_id))
            if (ZView* img = slot_view->ci("image_equipped")) {
                // Looked up after the refill, so the glow lies on the slot's image as it is now
                // shown.
                m_glow = img;
                m_glow_t = 0;
                // Sets the first tint at once instead of leaving the slot plain until the next
                // frame.
                update(0);
            }
}

void LevelSelectView::update(double dt) {
    ZView::update(dt);
    if (!m_glow) return;
    // Brighter than itself at first, back to plain by the end.
    m_glow_t += dt;
    const double p = std::clamp(m_glow_t / k_glow_time, 0.0, 1.0);
    // Starts at 255 * 1.3 = 331.5, passes 293.25 at half time and ends at 255. The channels are
    // floats, so values above 255 can be held.
    const float c = static_cast<float>(255 * (1 + k_glow * (1 - p)));
    if (p >= 1) {
        // The tint is removed rather than left at plain white, and the null pointer ends the work
        // in later frames.
        m_glow->colors.erase("tint");
        m_glow = nullptr;
    } else {
        m_glow->colors["tint"] = Color{c, c, c, 255};
    }
}

std::optional<std::string> LevelSelectView::unit_taunt(std::string_view group, const std::string& unit) const {
    // A hero's voice line is in the map data's row of the hero; powers have none.
    if (group != "heroes") return std::nullopt;
    // The row points into this copy, which must live until the text has been copied into the
    // result.
    const TablePtr heroes = map_data().hero_data_copy();
    const Table* row = heroes ? heroes->get(unit).if_table() : nullptr;
    const Value& taunt = row ? row->get("taunt") : Value();
    return taunt.is_string() ? std::optional<std::string>(taunt.as_string()) : std::nullopt;
}

// Undoes one step: from equip to roster, from roster to none; in another step it does nothing.
// equip() calls it in a loop until the step is none, so each branch must bring the step closer to
// none or that loop would not end.
void LevelSelectView::go_back(ZView& info) {
    ZView* tl = info.ci("timeline_group_equip");
    ZView* bubble = info.ci("timeline_equip_confirm");
    if (m_step == LevelSelectStep::roster) {
        set_hidden_child(&info, "image_overlay", true);
        start_timeline(tl, "equip_out");
        m_step = LevelSelectStep::none;
        set_hidden_child(this, "label_level_select_title", false);
        set_sub_panel(nullptr);
    } else if (m_step == LevelSelectStep::equip) {
        start_timeline(bubble, "confirm_out");
        set_hidden_child(tl, "image_equip_overlay", true);
        set_hidden_child(tl, "image_equip_overlay_arrow", true);
        m_step = LevelSelectStep::roster;
    }
}

}  // namespace zq
