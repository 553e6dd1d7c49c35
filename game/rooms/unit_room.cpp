#include "game/rooms/unit_room.hpp"

#include <cstdio>

#include <algorithm>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/persist/storage.hpp"
#include "framework/ui/tweens.hpp"
#include "framework/sim/services.hpp"
#include "framework/sim/xp_tracking_systems.hpp"
#include "framework/world/level_progress.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/hex_tree_view.hpp"
#include "game/rooms/level_up_popup.hpp"
#include "game/rooms/room_widgets.hpp"
#include "game/rooms/unit_slot_buttons.hpp"
#include "game/widgets/gg_buttons.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {
namespace {

// A stat bar takes this long to grow to its rating.
constexpr double k_bar_fill_time = 0.2;
// The skill tooltip comes in from this faded, shrunk look, overshooting a
// little, and goes by fading out.
constexpr double k_tip_in_time = 0.233, k_tip_out_time = 0.1;
constexpr double k_tip_in_alpha = 0.74, k_tip_in_scale = 0.77;

// Every part of the template that belongs to one kind only.
const std::vector<std::string>& kind_parts() {
    static const std::vector<std::string> all = {
        "group_tower_skills",      "group_tower_type",         "label_description",       "group_hero_skills",
        "label_description_hero",  "group_hero_lvl_tree",      "group_power_skills",      "group_power_type",
        "label_power_description", "group_power_lvl_tree",     "group_name_lvl_xp",       "button_upgrade",
        "button_upgrades_lvlup_gems", "label_upgrade_points_info", "label_gems", "group_tower_lvl_tree",
        "group_tower_stats",       "group_hero_stats",         "group_power_stats"};
    return all;
}

void set_text(ZView* v, const std::string& s) {
    if (auto* l = dynamic_cast<ZLabel*>(v)) l->text = s;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A roster cell: a portrait button and the gap to the next, layout units.
constexpr double k_cell_w = 104, k_cell_h = 118;
// A portrait's white flash: its length and how far above white it starts.
constexpr double k_flash_time = 0.3, k_flash_peak = 1000;

}  // namespace

std::string two_digits(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", i);
    return buf;
}

UnitRoomView::UnitRoomView(MenuScreen& screen, std::string class_name, UnitRoomKind kind)
    : RoomView(screen, std::move(class_name)), m_kind(std::move(kind)) {}

TablePtr UnitRoomView::slot() const {
    Storage* storage = screen().services().storage;
    return storage ? storage->load_slot() : nullptr;
}

std::string UnitRoomView::text(const std::string& key) const { return screen().text(key); }

std::string UnitRoomView::balance_text(const std::string& key) const {
    return balance_format(text(key), room_data(screen()).balance).value_or(std::string());
}

void UnitRoomView::set_preview(ZView& preview, int slot, const std::string& name, const std::string& desc) {
    preview.set_field("skill_idx", Value(static_cast<double>(slot)));
    preview.set_field("skill_name", Value(name));
    preview.set_field("skill_desc", Value(desc));
}

std::vector<std::string> UnitRoomView::units() const {
    std::vector<std::string> out;
    const TablePtr s = slot();
    const Table* group = s ? s->get(m_kind.group).if_table() : nullptr;
    const Table* status = group ? group->get("status").if_table() : nullptr;
    if (status)
        status->for_each([&](const Key& k, const Value&) {
            if (k.is_string()) out.push_back(k.string());
        });
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> UnitRoomView::selection() const {
    std::vector<std::string> out;
    const TablePtr s = slot();
    const Table* group = s ? s->get(m_kind.group).if_table() : nullptr;
    if (const Table* list = group ? group->get(m_kind.selection).if_table() : nullptr)
        for (const Value& v : list->array())
            if (const std::string* n = v.if_string()) out.push_back(*n);
    return out;
}

RoomUnitLevel UnitRoomView::unit_level(const std::string&) const { return {}; }

std::string UnitRoomView::unit_name(const std::string& unit) const { return text(upper(full_name(unit)) + "_NAME"); }

std::string UnitRoomView::unit_description(const std::string& unit) const {
    return text(upper(full_name(unit)) + "_DESCRIPTION");
}

void UnitRoomView::build_content() {
    if (m_content) return;
    m_content = add_room_layout(screen(), *this, content_id, "room_tower");
    if (m_content) configure_kind();
}

void UnitRoomView::configure_kind() {
    for (const std::string& part : kind_parts()) {
        const bool own = std::find(m_kind.own.begin(), m_kind.own.end(), part) != m_kind.own.end();
        if (ZView* v = m_content->ci(part)) v->hidden = !own;
    }
    set_text(m_content->ci("label_item_name"), text(m_kind.title_key));
    const TablePtr& settings = screen().services().game_settings;
    const int slots = static_cast<int>(settings ? settings->get(m_kind.slots_setting).number_or(1) : 1);
    for (int i = 1; i <= 5; ++i) {
        ZView* b = m_content->ci("button_selected_slot_" + two_digits(i));
        if (!b) continue;
        b->hidden = i > slots;
        b->on_click_fn = [this, i](ZView&) { slot_tapped(i); };
    }
    const auto bind = [this](const char* button, std::function<void()> fn) {
        if (ZView* b = m_content->ci(button)) b->on_click_fn = [fn = std::move(fn)](ZView&) { fn(); };
    };
    bind("button_select", [this] {
        queue_sound(*this, "GUIButtonCommon");
        m_picking ? pick_stop() : pick_start();
    });
    bind("button_upgrade", [this] {
        queue_sound(*this, "GUIButtonCommon");
        show_upgrades_panel();
    });
    // The empty skill slots lead to the tree that fills them.
    for (const char* region : {"group_hero_stats", "group_power_stats"})
        for (int i = 1; i <= 5; ++i)
            if (ZView* stats = m_content->ci(region))
                if (ZView* b = stats->ci("button_upgrade_slot_" + two_digits(i)))
                    b->on_click_fn = [this](ZView&) {
                        queue_sound(*this, "GUIButtonCommon");
                        show_upgrades_panel();
                    };
    bind("button_close_upgrades", [this] {
        queue_sound(*this, "GUIButtonOut");
        hide_upgrades_panel();
    });
    bind("button_upgrades_reset", [this] {
        queue_sound(*this, "GUIResetUpgrade");
        TablePtr s = slot();
        if (!s || !s->get("upgrades_trees").is_table()) return;
        s->get("upgrades_trees").as_table()->set(full_name(m_shown_unit), Table::make());
        if (!screen().services().storage->save_slot(s)) return;
        if (m_tree) m_tree->refresh_graph();
        refresh();
    });
    m_gems = dynamic_cast<PopUpLvlUpGems*>(m_content->ci("group_popup_lvlup_gems"));
    if (m_gems) m_gems->on_bought = [this] { refresh(); };
    bind("button_upgrades_lvlup_gems", [this] {
        if (!m_gems) return;
        m_gems->hidden = false;
        refresh();
        scope_input();
    });
    for (const char* tree : {"group_hero_lvl_tree", "group_power_lvl_tree", "group_tower_lvl_tree"}) {
        auto* t = dynamic_cast<HexTreeView*>(m_content->ci(tree));
        if (!t || t->menu_type != m_kind.menu_type) continue;
        m_tree = t;
        t->remaining_points = [this] { return unit_level(m_shown_unit).remaining_points; };
        t->on_modified = [this] { refresh(); };
    }
    bind_previews();
    configured();
}

// The pointer over a preview shows its tooltip and leaving hides it; on a
// phone or tablet a tap shows it and a second tap hides it. The keys' focus
// on a preview shows it too (update).
void UnitRoomView::bind_previews() {
    ZView* row = m_content->ci("group_" + m_kind.menu_type + "_skills");
    if (!row) return;
    const bool mobile = screen().services().is_mobile();
    for (int i = 1; i <= 5; ++i) {
        ZView* b = row->ci("button_upgrade_equipped_slot_" + two_digits(i));
        if (!b) continue;
        if (!mobile) b->on_enter_fn = [this](ZView& v) { show_skill_tooltip(v); };
        b->on_exit_fn = [this](ZView& v) {
            const auto* p = dynamic_cast<const BaseRoomSkillPreviewButton*>(&v);
            if (m_tip_of == &v || (p && p->selected())) hide_skill_tooltip();
        };
        b->on_click_fn = [this, mobile](ZView& v) {
            if (m_tip_of == &v && mobile) return hide_skill_tooltip();
            if (m_tip_of != &v) queue_sound(*this, "GUIHeroSkillSelect");
            show_skill_tooltip(v);
        };
    }
}

void UnitRoomView::show_skill_tooltip(ZView& preview) {
    ZView* row = m_content ? m_content->ci("group_" + m_kind.menu_type + "_skills") : nullptr;
    ZView* tip = row ? row->ci("group_skill_tooltip") : nullptr;
    const std::string* name = preview.field("skill_name").if_string();
    const std::string* desc = preview.field("skill_desc").if_string();
    const double* slot = preview.field("skill_idx").if_number();
    // One preview at a time wears its frame, even one whose texts are missing.
    mark_preview(&preview);
    if (!name || !desc || !slot) {
        screen().log().error("skill missing info %s", preview.id);
        return;
    }
    auto* bg = dynamic_cast<GG9View*>(tip ? tip->ci("image_skill_tooltip_bg") : nullptr);
    auto* title = dynamic_cast<GGLabel*>(tip ? tip->ci("label_skill_tooltip_title") : nullptr);
    auto* body = dynamic_cast<GGLabel*>(tip ? tip->ci("label_skill_tooltip_description") : nullptr);
    if (!bg || !title || !body) return;
    m_tip_of = &preview;
    for (int i = 1; i <= 5; ++i)
        if (ZView* arrow = tip->ci("image_tooltip_arrow_top_" + two_digits(i))) arrow->hidden = i != static_cast<int>(*slot);
    title->text = *name;
    body->text = *desc;
    // The plate keeps its bottom edge on the row and grows upwards with the
    // lines of both texts, which keep their sizes and wrap at their widths.
    const auto text_height = [](GGLabel& l) {
        return std::max(1, l.get_wrap_lines().count) * l.get_font_height() * l.get_line_height();
    };
    constexpr double pad = 12, gap = 6;
    const double title_h = text_height(*title), body_h = text_height(*body);
    const double h = std::ceil(pad + title_h + gap + body_h + pad);
    bg->pos.y = -h;
    bg->resize({bg->size.x, h});
    title->pos.y = bg->pos.y + pad;
    title->size.y = title_h;
    body->pos.y = title->pos.y + title_h + gap;
    body->size.y = body_h;
    // It grows out of its arrow: the tooltip turns about the arrow's tip
    // while its place at rest stays the layout's.
    if (const ZView* arrow = tip->ci("image_tooltip_arrow_top_" + two_digits(static_cast<int>(*slot)))) {
        const double ax = arrow->pos.x + arrow->size.x / 2;
        tip->pos.x += ax - tip->anchor.x;
        tip->anchor.x = ax;
    }
    tip->hidden = false;
    UiTweens* t = tip->tweens();
    if (!t) return;
    t->cancel(tip);
    tip->alpha = k_tip_in_alpha;
    tip->scale = {k_tip_in_scale, k_tip_in_scale};
    t->tween_fields(*tip, {{"alpha", 1}, {"scale.x", 1}, {"scale.y", 1}}, k_tip_in_time, EaseKind::back_out);
}

void UnitRoomView::mark_preview(const ZView* selected) {
    ZView* row = m_content ? m_content->ci("group_" + m_kind.menu_type + "_skills") : nullptr;
    for (int i = 1; row && i <= 5; ++i)
        if (auto* b = dynamic_cast<BaseRoomSkillPreviewButton*>(row->ci("button_upgrade_equipped_slot_" + two_digits(i))))
            b->mark(b == selected);
}

void UnitRoomView::hide_skill_tooltip() {
    m_tip_of = nullptr;
    mark_preview(nullptr);
    ZView* row = m_content ? m_content->ci("group_" + m_kind.menu_type + "_skills") : nullptr;
    ZView* tip = row ? row->ci("group_skill_tooltip") : nullptr;
    if (!tip || tip->hidden) return;
    UiTweens* t = tip->tweens();
    if (!t) {
        tip->hidden = true;
        return;
    }
    t->cancel(tip);
    t->tween_fields(*tip, {{"alpha", 0}}, k_tip_out_time, EaseKind::quad_in, [tip] {
        tip->hidden = true;
        tip->alpha = 1;
        tip->scale = {1, 1};
    });
}

void UnitRoomView::show() { show_room(std::nullopt); }

void UnitRoomView::show_room(std::optional<std::string> unit) {
    build_content();
    if (!m_content) return;
    m_picking = false;
    hide_upgrades_panel();
    if (m_gems) m_gems->hidden = true;
    const std::vector<std::string> sel = selection();
    const std::vector<std::string> all = units();
    const std::string first = unit ? *unit : !sel.empty() ? sel.front() : !all.empty() ? all.front() : std::string();
    m_shown_unit.clear();
    if (!first.empty()) show_unit(first);
    RoomView::show();
    play_sequence(*m_content, "timeline_tower_room", "anim_in");
    if (screen().services().is_mobile()) play_sequence(*m_content, "timeline_room_back_btn", "btn_back_in");
    screen().set_back_handler(*this, [this] {
        queue_sound(*this, "GUIButtonOut");
        return back_step();
    });
}

// Back (the button, escape, the pad's B) closes the top panel first: the
// gems popup, the upgrades panel, pick mode; false when none was open.
bool UnitRoomView::back_step() {
    if (m_gems && !m_gems->hidden) {
        m_gems->hidden = true;
        scope_input();
        return true;
    }
    if (hide_upgrades_panel()) return true;
    if (m_picking) {
        pick_stop();
        return true;
    }
    return false;
}

void UnitRoomView::hide() {
    queue_sound(*this, "GUIButtonOut");
    if (back_step()) return;
    RoomView::hide();
}

// However the room closes, its regions leave by their sequence and the
// room fades as long as they take.
void UnitRoomView::fade_out(UiTweens& tweens, std::function<void()> gone) {
    if (m_content) play_sequence(*m_content, "timeline_tower_room", "anim_out");
    const auto* timeline = dynamic_cast<const GGTimeline*>(m_content ? m_content->ci("timeline_tower_room") : nullptr);
    const std::optional<GGTimelineClip> out = timeline ? timeline->clip("anim_out") : std::nullopt;
    if (!out) {
        RoomView::fade_out(tweens, std::move(gone));
        return;
    }
    const double seconds = (out->to - out->from + 1) / timeline->fps.value_or(30);
    tweens.tween_fields(*this, {{"alpha", 0}}, seconds, EaseKind::quad_in, std::move(gone));
}

void UnitRoomView::show_unit(const std::string& unit) {
    // Shown once, a unit is no longer new, in this room and after a restart.
    if (is_new(unit))
        if (MapHost* map = map_host_of(screen())) map->set_seen(unit);
    hide_skill_tooltip();
    m_shown_unit = unit;
    if (m_picking) pick_stop();
    refresh();
    glow_portrait();
}

void UnitRoomView::refresh() {
    if (!m_content) return;
    set_text(m_content->ci("label_unit_name"), unit_name(m_shown_unit));
    if (auto* big = dynamic_cast<ZImageView*>(m_content->ci("image_portrait_big")); big && !m_shown_unit.empty())
        big->image_name = big_portrait_name(m_shown_unit);
    const std::string desc = unit_description(m_shown_unit);
    for (const char* label : {"label_description", "label_description_hero", "label_power_description"})
        set_text(m_content->ci(label), desc);
    refresh_level();
    refresh_stats();
    refresh_skills();
    refresh_roster();
    refresh_slots();
    const TablePtr s = slot();
    set_text(m_content->ci("label_gems"), text("ROOM_GEMS") + " " +
                                              std::to_string(static_cast<long long>(s ? s->get("gems").number_or(0) : 0)));
    if (m_tree && m_showing_upgrades) m_tree->refresh_graph();
}

void UnitRoomView::refresh_level() {
    if (!m_kind.upgrades) return;
    const RoomUnitLevel l = unit_level(m_shown_unit);
    set_text(m_content->ci("label_lvl_number"), text("ROOM_LEVEL") + " " + std::to_string(static_cast<int>(l.level)));
    set_text(m_content->ci("label_xp"), std::to_string(static_cast<long long>(l.xp)) + " " + text("ROOM_XP"));
    if (ZView* bar = m_content->ci("image_xp_bar")) bar->scale.x = std::clamp(l.progress, 0.0, 1.0);
    const std::string points = text("ROOM_POINTS") + " " + std::to_string(static_cast<int>(l.remaining_points));
    set_text(m_content->ci("label_upgrade_points_info"), points);
    set_text(m_content->ci("label_upgrade_points"), points);
    if (m_gems) {
        const TablePtr& settings = screen().services().game_settings;
        m_gems->refresh_unit(m_kind.group, m_shown_unit, unit_name(m_shown_unit), portrait_name(m_shown_unit), l,
                             setting_numbers(settings, m_kind.menu_type == "hero" ? "hero_xp_thresholds"
                                                                                  : "powers_xp_thresholds"));
    }
}

void UnitRoomView::refresh_stats() {
    const std::string region = "group_" + m_kind.menu_type + "_stats";
    if (ZView* stats = m_content->ci(region)) {
        // The ratings present, in this order, fill the rows from the first,
        // each row with its stat's icon; a row left over shows nothing.
        static const char* const order[] = {"damage", "hp", "armor", "range", "cooldown"};
        const Table* rated = room_data(screen()).unit_stats(m_kind.group, m_shown_unit);
        int row = 0;
        for (const char* key : order) {
            const double* value = rated ? rated->get(key).if_number() : nullptr;
            ZView* line = value ? stats->ci(region + "_" + two_digits(row + 1)) : nullptr;
            if (!line) continue;
            ++row;
            line->hidden = false;
            if (ZView* bar = line->ci("image_towr_stats_bar")) fill_bar(*bar, std::clamp(*value / 10, 0.0, 1.0));
            // The damage row's icon says the kind of damage: one of three.
            const std::string shown = key == std::string("damage") ? damage_icon(m_shown_unit) : std::string(key);
            for (const char* other : {"damage", "magic_damage", "true_damage", "hp", "armor", "range", "cooldown"})
                if (ZView* icon = line->ci(std::string("image_stat_icon_") + other)) icon->hidden = other != shown;
        }
        for (ZView* line; (line = stats->ci(region + "_" + two_digits(++row)));) line->hidden = true;
    }
    if (ZView* boost = m_content->ci("group_xp_boost")) boost->hidden = !extra_xp(m_shown_unit);
}

// A bar grows or shrinks to its new rating from where it stands.
void UnitRoomView::fill_bar(ZView& bar, double share) {
    UiTweens* t = bar.tweens();
    if (!t) {
        bar.scale = {share, 1};
        return;
    }
    t->cancel(&bar);
    bar.scale.y = 1;
    t->tween_fields(bar, {{"scale.x", share}}, k_bar_fill_time, EaseKind::linear);
}

std::string UnitRoomView::damage_icon(const std::string& unit) const {
    // The kind the unit's own attack deals, as the balance gives it; a unit
    // whose balance gives none is read from its template's info record.
    std::optional<double> kind = room_data(screen()).damage_kind(m_kind.group, unit);
    if (!kind) {
        EntityDb* db = screen().services().templates;
        const EntityPtr t = db && !unit.empty() ? db->find_template(unit) : nullptr;
        if (t && t->info && t->info->damage_icon && t->info->damage_icon->view() == "magic") kind = DAMAGE_MAGICAL;
    }
    const auto bits = static_cast<std::uint32_t>(kind.value_or(0));
    if (bits & DAMAGE_MAGICAL) return "magic_damage";
    if (bits & DAMAGE_TRUE) return "true_damage";
    return "damage";
}

bool UnitRoomView::is_new(const std::string& unit) const {
    MapHost* map = map_host_of(screen());
    return map && !unit.empty() && map->is_content_stage_unlocked(full_name(unit)) && !map->is_seen(unit);
}

bool UnitRoomView::has_points_to_spend(const std::string& unit) const {
    if (!m_kind.upgrades || unit.empty()) return false;
    MapHost* map = map_host_of(screen());
    if (map && !map->is_content_stage_unlocked(full_name(unit))) return false;
    return HexTreeView::offers_a_node(screen(), full_name(unit), unit_level(unit).remaining_points);
}

bool UnitRoomView::extra_xp(const std::string& unit) const {
    if (!m_kind.upgrades || unit.empty()) return false;
    const TablePtr& settings = screen().services().game_settings;
    const std::optional<double> expected =
        settings_entry(settings, m_kind.menu_type == "hero" ? "hero_level_expected" : "power_level_expected",
                       get_player_level(slot(), settings));
    if (!expected) return false;
    const double offset = settings ? settings->get("show_xp_offset").number_or(0) : 0;
    return unit_level(unit).level <= *expected - offset;
}

void UnitRoomView::refresh_skills() {
    const std::string group = "group_" + m_kind.menu_type + "_skills";
    ZView* skills = m_content->ci(group);
    if (!skills) return;
    const TablePtr s = slot();
    const Table* trees = s ? s->get("upgrades_trees").if_table() : nullptr;
    const Table* bought = trees ? trees->get(full_name(m_shown_unit)).if_table() : nullptr;
    // A bought node the tree does not have (a tampered or older slot) shows
    // no preview and is named in the log once.
    const std::string tree = full_name(m_shown_unit);
    TablePtr known = Table::make();
    std::set<std::string> taken;
    if (bought)
        for (const Value& v : bought->array()) {
            const std::string* n = v.if_string();
            if (n && room_data(screen()).upgrade_node(tree, *n)) {
                // A node bought twice (a tampered slot) is one skill, shown once.
                if (taken.insert(*n).second) known->push(v);
            } else if (m_warned_nodes.insert(tree + "/" + (n ? *n : std::string("?"))).second) {
                screen().log().warning("upgrades_trees %s holds %s, which its tree lacks... not shown.", tree, v);
            }
        }
    // Each bought node of the panel's list has its place; a second node of
    // a place takes the next, and a skill shows at its highest bought tier.
    const std::vector<PanelEntry> shown =
        room_data(screen()).map.info_panel(m_kind.menu_type == "hero" ? InfoPanel::hero : InfoPanel::power, *known);
    for (int i = 1; i <= 5; ++i) {
        ZView* b = skills->ci("button_upgrade_equipped_slot_" + two_digits(i));
        if (!b) continue;
        const auto e = std::find_if(shown.begin(), shown.end(), [i](const PanelEntry& p) { return p.slot == i; });
        b->hidden = e == shown.end();
        if (b->hidden) continue;
        const Table* entry = room_data(screen()).upgrade_node(tree, e->shown);
        const std::string* title = entry ? entry->get("title_key").if_string() : nullptr;
        const std::string* desc = entry ? entry->get("description_key").if_string() : nullptr;
        const std::string name = title ? balance_text(*title) : e->shown;
        set_text(b->ci("label_skill_level"), name);
        set_preview(*b, i, name, desc ? balance_text(*desc) : std::string());
        const std::string* img = entry ? entry->get("img").if_string() : nullptr;
        if (auto* icon = dynamic_cast<ZImageView*>(b->ci("image_equipped_icon")); icon && img) icon->image_name = *img;
    }
    refresh_empty_slots();
}

// Each place of the row shows either its skill or, under it, an empty slot.
void UnitRoomView::refresh_empty_slots() {
    ZView* stats = m_content->ci("group_" + m_kind.menu_type + "_stats");
    ZView* skills = m_content->ci("group_" + m_kind.menu_type + "_skills");
    if (!stats || !skills) return;
    for (int i = 1; i <= 5; ++i) {
        ZView* empty = stats->ci("button_upgrade_slot_" + two_digits(i));
        const ZView* preview = skills->ci("button_upgrade_equipped_slot_" + two_digits(i));
        if (empty) empty->hidden = preview && !preview->hidden;
    }
}

// The roster: one portrait per unit in rows that fill the host's width, on
// a strip that scrolls (wheel, drag, the focus) when the rows are taller
// than the host.
bool UnitRoomView::has_something_to_take() const {
    const std::vector<std::string> sel = selection();
    return std::any_of(sel.begin(), sel.end(), [this](const std::string& u) { return has_points_to_spend(u); });
}

void UnitRoomView::refresh_roster() {
    ZView* host = m_content->ci("tower_room_towers");
    if (!host) return;
    if (!m_roster) m_roster = &add_roster_strip(*host, "tower_room_towers_slider");
    const std::vector<std::string> all = units();
    const std::vector<std::string> sel = selection();
    MapHost* map = map_host_of(screen());
    const int cols = std::max(1, static_cast<int>(host->size.x / k_cell_w));
    const int rows = (static_cast<int>(all.size()) + cols - 1) / cols;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& u = all[i];
        ZView* b = m_roster->ci("button_roster_" + u);
        if (!b) {
            TablePtr extra = Table::make();
            extra->set("button_id", "button_roster_" + u);
            extra->set("caption", unit_name(u));
            std::unique_ptr<ZView> made = screen().build("button_room_roster_portrait", extra);
            if (!made) continue;
            made->on_click_fn = [this, u](ZView&) {
                queue_sound(*this, "GUIHeroScroll");
                show_unit(u);
            };
            b = &m_roster->add_child(std::move(made));
        }
        b->pos = {static_cast<double>(i % static_cast<std::size_t>(cols)) * k_cell_w,
                  static_cast<double>(i / static_cast<std::size_t>(cols)) * k_cell_h};
        const bool equipped = std::find(sel.begin(), sel.end(), u) != sel.end();
        if (ZView* e = b->ci("image_roster_equipped")) e->hidden = !equipped;
        const bool unlocked = !map || map->is_content_stage_unlocked(full_name(u));
        if (ZView* l = b->ci("image_roster_lock")) l->hidden = unlocked;
        if (ZView* h = b->ci("image_portrait_small_selected_highlight")) h->hidden = u != m_shown_unit;
        if (ZView* n = b->ci("image_roster_new")) n->hidden = !is_new(u);
        if (ZView* a = b->ci("image_roster_alert")) a->hidden = !has_points_to_spend(u);
        if (auto* img = dynamic_cast<ZImageView*>(b->ci("image_portrait"))) {
            img->image_name = portrait_name(u);
            img->alpha = u == m_shown_unit ? 1.0 : 0.75;
        }
    }
    const double content = rows * k_cell_h;
    m_roster->size.y = std::max(host->size.y, content);
    m_roster->set_range(host->size.y - content, content > host->size.y ? 100 : 0);
}

void UnitRoomView::scroll_roster_to(const ZView& button) {
    ZView* host = m_roster ? m_roster->parent() : nullptr;
    if (!host || m_roster->min() >= 0) return;
    const double top = button.pos.y + m_roster->offset();
    double dy = 0;
    if (top < 0) dy = -top;
    if (top + button.size.y > host->size.y) dy = host->size.y - (top + button.size.y);
    if (dy == 0) return;
    m_roster->reset_inertia();
    m_roster->set_offset(std::clamp(m_roster->offset() + dy, m_roster->min(), 0.0));
}

void UnitRoomView::glow(ZView* image) {
    if (!image) return;
    m_flashes.erase(std::remove_if(m_flashes.begin(), m_flashes.end(), [&](const Flash& f) { return f.view == image; }),
                    m_flashes.end());
    m_flashes.push_back({image, 0});
    flash_step(m_flashes.back());
}

void UnitRoomView::glow_portrait() {
    if (!m_content) return;
    glow(m_content->ci("image_portrait_big"));
    ZView* b = m_roster ? m_roster->ci("button_roster_" + m_shown_unit) : nullptr;
    MapHost* map = map_host_of(screen());
    const bool locked = map && !map->is_content_stage_unlocked(full_name(m_shown_unit));
    if (b && !locked) glow(b->ci("image_portrait"));
}

// Brighter than white at first, back to plain by the end of the flash.
void UnitRoomView::flash_step(Flash& f) {
    const double p = std::clamp(f.t / k_flash_time, 0.0, 1.0);
    const float c = static_cast<float>(255 + k_flash_peak * (1 - p) * (1 - p));
    f.view->colors["tint"] = p >= 1 ? Color{} : Color{c, c, c, 255};
}

void UnitRoomView::update(double dt) {
    RoomView::update(dt);
    for (Flash& f : m_flashes) {
        f.t += dt;
        flash_step(f);
    }
    std::erase_if(m_flashes, [](const Flash& f) { return f.t >= k_flash_time; });
    // The gems popup closes by its own buttons.
    scope_input();
    // The keyboard's or the pad's focus on a roster portrait brings it into view.
    ZWindow* w = screen().root();
    ZView* focused = w ? w->focused_view() : nullptr;
    if (focused != m_last_focus) {
        // The keys' focus leaving a skill preview hides its tooltip; on one, shows it.
        if (m_tip_of && m_tip_of == m_last_focus) hide_skill_tooltip();
        m_last_focus = focused;
        if (focused && focused->parent() == m_roster) scroll_roster_to(*focused);
        const ZView* up = focused;
        while (up && up != m_content) up = up->parent();
        if (up && !focused->field("skill_name").is_nil()) show_skill_tooltip(*focused);
    }
}

void UnitRoomView::refresh_slots() {
    const std::vector<std::string> sel = selection();
    for (int i = 1; i <= 5; ++i) {
        ZView* b = m_content->ci("button_selected_slot_" + two_digits(i));
        if (!b) continue;
        const std::string unit = static_cast<std::size_t>(i) <= sel.size() ? sel[static_cast<std::size_t>(i) - 1] : "";
        auto* slot = dynamic_cast<UnitSelectionSlotButton*>(b);
        if (!slot) continue;
        if (unit.empty()) {
            slot->set_empty();
            // An empty place takes a unit in pick mode.
            if (m_picking) slot->enable();
        } else {
            slot->set_unit(full_name(unit), has_points_to_spend(unit), m_kind.upgrades && extra_xp(unit));
            slot->set_state(unit == m_shown_unit);
        }
        // The slots shake while the room waits for the player to pick one.
        slot->shake(m_picking);
    }
    if (ZView* select = m_content->ci("button_select")) {
        MapHost* map = map_host_of(screen());
        const bool unlocked = !map || map->is_content_stage_unlocked(full_name(m_shown_unit));
        // An equipped unit is already in its slot: a second one would drop another unit from the deck.
        const bool equipped = std::find(sel.begin(), sel.end(), m_shown_unit) != sel.end();
        if (unlocked && !equipped) {
            select->enable();
        } else {
            select->disable();
        }
        // The button says why it does nothing: the unit is in a slot already, or not open yet.
        set_text(select->ci("label_select"), text(equipped ? "ROOM_SELECTED" : "ROOM_SELECT"));
        select->alpha = select->disabled() ? 0.6 : 1.0;
    }
}

void UnitRoomView::pick_start() {
    if (m_shown_unit.empty()) return;
    m_picking = true;
    show_pick_overlay(true);
    refresh_slots();
}

void UnitRoomView::pick_stop() {
    m_picking = false;
    show_pick_overlay(false);
    refresh_slots();
}

void UnitRoomView::show_pick_overlay(bool on) {
    ZView* overlay = m_content ? m_content->ci("towerhero_room_roster_sel_overlay") : nullptr;
    if (!overlay) return;
    overlay->hidden = !on;
    if (!overlay->on_click_fn)
        overlay->on_click_fn = [this](ZView&) {
            queue_sound(*this, "GUIButtonOut");
            pick_stop();
        };
}

void UnitRoomView::slot_tapped(int index) {
    if (!m_picking) {
        queue_sound(*this, "GUIHeroScroll");
        const std::vector<std::string> sel = selection();
        if (static_cast<std::size_t>(index) <= sel.size()) show_unit(sel[static_cast<std::size_t>(index) - 1]);
        return;
    }
    queue_sound(*this, "GUIHeroTowerSelect");
    MapHost* map = map_host_of(screen());
    const std::vector<std::string> sel = selection();
    const bool equipped = std::find(sel.begin(), sel.end(), m_shown_unit) != sel.end();
    if (map && !equipped) (void)map->equip_unit(m_kind.group, m_shown_unit, index);
    m_picking = false;
    show_pick_overlay(false);
    refresh();
}

void UnitRoomView::show_upgrades_panel() {
    if (!m_content || !m_tree) return;
    ZView* panel = m_content->ci("group_tower_upgrades");
    if (!panel) return;
    panel->hidden = false;
    panel->input_through = false;
    set_leaving(*panel, false);
    if (!m_showing_upgrades) play_sequence(*m_content, "timeline_tower_room", "upgrades_in");
    m_showing_upgrades = true;
    if (ZView* tip = panel->ci("group_tooltip")) tip->hidden = true;
    MapHost* map = map_host_of(screen());
    // Towers have no points: their tree only shows what the tower menu buys in a stage.
    const bool locked = !m_kind.upgrades || (map && !map->is_content_stage_unlocked(full_name(m_shown_unit)));
    m_tree->show_tree(full_name(m_shown_unit), locked);
    refresh_level();
    scope_input();
}

// The keys, the pad and the pointer reach only the top open layer: the gems
// popup, else the upgrades panel, else the room. The focus moves up with a
// layer and comes back to where it was when the layer closes. A window of
// the screen's own over the room keeps the input.
void UnitRoomView::scope_input() {
    ZWindow* w = screen().root();
    if (!w || !m_content || !is_shown()) return;
    ZView* panel = m_content->ci("group_tower_upgrades");
    ZView* const layers[] = {this, m_showing_upgrades ? panel : nullptr, m_gems && !m_gems->hidden ? m_gems : nullptr};
    ZView* current = w->responder();
    if (current != this && current != panel && current != m_gems) return;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < std::size(layers); ++i)
        if (layers[i]) depth = i;
    ZView* top = layers[depth];
    if (current == top) return;
    ZView* focused = w->focused_view();
    const auto within = [](const ZView* v, const ZView* layer) {
        for (; v; v = v->parent())
            if (v == layer) return true;
        return false;
    };
    const std::size_t from = current == m_gems ? 2 : current == panel ? 1 : 0;
    w->set_responder(top);
    if (from < depth) {
        std::erase_if(m_focus_under, [from](const auto& entry) { return entry.first >= from; });
        if (focused) m_focus_under.emplace_back(from, focused);
        if (!within(focused, top)) w->focus_view(nullptr);
        return;
    }
    std::erase_if(m_focus_under, [depth](const auto& entry) { return entry.first > depth; });
    ZView* back = nullptr;
    if (!m_focus_under.empty() && m_focus_under.back().first == depth) {
        back = m_focus_under.back().second;
        m_focus_under.pop_back();
    }
    // A view the room dropped since is not looked at.
    if (back && w->holds(back) && within(back, top)) {
        w->focus_view(back);
    } else if (!within(focused, top)) {
        w->focus_view(nullptr);
    }
}

bool UnitRoomView::hide_upgrades_panel() {
    ZView* panel = m_content ? m_content->ci("group_tower_upgrades") : nullptr;
    const bool was = m_showing_upgrades;
    // An open panel leaves by its sequence, which hides it at its end.
    if (panel && !(was && play_sequence(*m_content, "timeline_tower_room", "upgrades_out"))) panel->hidden = true;
    m_showing_upgrades = false;
    if (was) {
        refresh();
        scope_input();
    }
    // Leaving, it is drawn but takes no input and no focus: they go to the room.
    if (panel) {
        panel->input_through = !panel->hidden;
        set_leaving(*panel, !panel->hidden);
    }
    return was;
}

// The focus stops of a panel that leaves are put off, and back on when it comes again.
void UnitRoomView::set_leaving(ZView& v, bool leaving) {
    if (leaving && v.focusable) {
        v.focusable = false;
        v.set_field("leaving_stop", Value(true));
    } else if (!leaving && v.field("leaving_stop").is_bool()) {
        v.focusable = true;
        v.set_field("leaving_stop", Value());
    }
    for (const auto& c : v.children()) set_leaving(*c, leaving);
}

}  // namespace zq
