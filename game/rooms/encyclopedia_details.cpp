// The encyclopedia's detail panel: the selected entry's portrait, texts,
// graded stats and damage icon from a fresh entity of its template (read
// only, never inserted), a tower's skills by level with their tooltips.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/core/format.hpp"
#include "framework/core/text_case.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/persist/storage.hpp"
#include "framework/sim/store.hpp"
#include "framework/sim/template_patches.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/ui/tweens.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/encyclopedia_data.hpp"
#include "game/rooms/encyclopedia_room.hpp"
#include "game/rooms/room_widgets.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/gui_utils.hpp"

namespace zq {

namespace {

// Fills the encyclopedia's detail panel for one template and runs the skill tooltips in it.
// show_detail builds a temporary entity, patches it to the slot's difficulty, takes its info table
// and passes both to detail_enemy or detail_tower. detail_tower stores skill texts as fields on
// the skill views and points m_tooltip at the tooltip of the group in use; the hover handlers from
// wire_tooltips read those fields later. measure_tooltip has to record the layout's spacing before
// a tooltip can show.
std::string numbered(const char* fmt, std::string_view s, int n) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, std::string(s).c_str(), n);
    return buf;
}

// "tower_wizard_lvl3" and "tower_wizard" give "wizard"; any other name stays whole.
std::string tower_short_name(const std::string& template_name) {
    static const std::regex levelled("^tower_(.+)_lvl[0-9]+$");
    static const std::regex plain("^tower_(.+)$");
    std::smatch m;
    // The levelled pattern goes first: the plain one also matches "tower_wizard_lvl3" and would
    // give "wizard_lvl3".
    if (std::regex_match(template_name, m, levelled) || std::regex_match(template_name, m, plain)) return m[1].str();
    return template_name;
}

const char* const k_skill_groups[] = {"group_skills_tower", "group_skills_tower_triple", "group_skills_tower_quad"};

}  // namespace

std::string EncyclopediaRoomView::tr(std::string_view key) const { return screen().text(key); }

// A lookup that returns the key itself counts as no text, which lets callers try another key or
// leave the label blank.
std::optional<std::string> EncyclopediaRoomView::tr_opt(std::string_view key) const {
    std::string t = screen().text(key);
    if (t == key) return std::nullopt;
    return t;
}

// Without a template name, a database or a matching template, the panel falls back to its locked
// look: stats and skills hidden, the locked picture, empty texts.
void EncyclopediaRoomView::show_detail(const std::optional<std::string>& template_name) {
    if (m_off) return;
    m_selected = template_name;
    // Hidden at once, since m_tooltip may point at another group's tooltip when the new entry has
    // been filled in.
    hide_encyclopedia_skill_tooltip(true);
    EntityDb* db = screen().services().templates;
    const EntityPtr e = template_name && db && db->find_template(*template_name) ? db->create_entity(*template_name) : nullptr;
    if (!e) {
        for (const char* g : {"group_stats_enemy", "group_stats_tower", "group_stats_barracks"}) set_hidden(this, g, true);
        for (const char* g : k_skill_groups) set_hidden(this, g, true);
        set_image(this, "detail_polaroid", std::string(ENC_LOCKED_THUMB));
        for (const char* l : {"label_title_details", "label_details_title", "label_details_desc", "label_details_footer"})
            set_text(this, l, "");
        return;
    }
    // The figures are those of the slot's difficulty, as a stage would patch them.
    Storage* st = screen().services().storage;
    // Without a slot, or with no difficulty stored in it, the normal difficulty is used.
    const TablePtr slot = st ? st->load_slot() : nullptr;
    DifficultyPatcher patcher(*screen().services().logs);
    patcher.set_level(slot ? slot->get("difficulty").number_or(DIFFICULTY_NORMAL) : DIFFICULTY_NORMAL);
    patcher.patch_entity(e, screen().services().game_settings);
    // The info function reads the entity and the templates it names (its
    // bullets, its soldiers); a store of no stage stands in for one.
    Store store;
    store.services.db = db;
    store.services.settings = screen().services().game_settings;
    // A template without an info function gets an empty table, so its numbers fall back to the
    // defaults below, such as 0 for health.
    const TablePtr info = e->info && e->info->fn ? e->info->fn(e, store) : Table::make();
    set_hidden(this, "group_skills_tower", true);
    set_hidden(this, "group_skills_tower_triple", true);
    if (m_type == ENC_TAB_ENEMIES) {
        detail_enemy(*template_name, info ? *info : *Table::make(), *e);
    } else {
        detail_tower(*template_name, info ? *info : *Table::make(), *e);
    }
}

// Sets the picture for a damage type; a missing icon view is logged and the rest of the panel is
// still filled.
void EncyclopediaRoomView::set_damage_icon(ZView* host, std::string_view icon_id, const Table& info) {
    ZView* icon = host ? host->ci(icon_id) : nullptr;
    if (!icon) {
        screen().log().error("encyclopedia damage icon not found %s in %s", icon_id, host ? host->id : std::string("?"));
        return;
    }
    double type = info.get("damage_type").number_or(0);
    // A numeric damage_type takes precedence, even when it is 0. The "magic" icon name decides the
    // type when that key is absent.
    if (!info.has("damage_type") && info.get("damage_icon").string_or("") == "magic") type = DAMAGE_MAGICAL;
    const MenuServices& s = screen().services();
    const Table* suffixes = s.game_settings ? s.game_settings->get("damage_icon_suffix").if_table() : nullptr;
    icon->image_name = get_damage_icon(type, ENC_DAMAGE_ICON_FMT, &info,
                                       suffixes ? *suffixes : *Table::make());
}

void EncyclopediaRoomView::detail_enemy(const std::string& template_name, const Table& info, const Entity& e) {
    // Stats are looked up inside the enemy group, or in the whole details group for a layout
    // without one.
    ZView* host = ci("group_stats_enemy") ? ci("group_stats_enemy") : ci("group_details");
    const Table* n = m_data->notification(template_name);
    const std::string* image = n ? n->get("image").if_string() : nullptr;
    set_image(this, "detail_polaroid",
              image ? replace_prefix(*image, "enemy_polaroid_", "encyclopedia_creeps_") : std::string(ENC_LOCKED_THUMB));
    set_hidden(this, "group_stats_tower", true);
    set_hidden(this, "group_stats_barracks", true);
    set_hidden(this, "group_skills_tower_quad", true);
    set_hidden(this, "group_stats_enemy", false);
    const std::string* text_key = n ? n->get("text_key").if_string() : nullptr;
    // The notification row may name the text key; otherwise the template name in capitals serves,
    // so "enemy_wolf" reads "ENEMY_WOLF_NAME" and "ENEMY_WOLF_DESCRIPTION".
    const std::string stem = text_key ? *text_key : ascii_upper(template_name);
    std::string title = tr(stem + "_NAME");
    if (m_mobile && !title.empty()) title = ascii_upper(title);  // the locale's texts of this build are ASCII
    set_text(this, ci("label_title_details") ? "label_title_details" : "label_details_title", title);
    set_text(this, "label_details_desc", tr(stem + "_DESCRIPTION"));
    // The extra line is optional, so a missing text leaves the footer blank instead of showing its
    // key.
    set_text(this, "label_details_footer", tr_opt(stem + "_EXTRA").value_or(""));
    const GuiTr gtr = [this](std::string_view k) { return tr(k); };
    set_text(host, "label_stats_enemy_health", format_number(info.get("hp_max").number_or(0)));
    set_text(host, "label_stats_enemy_damage", damage_value_desc(info.get("damage_min"), info.get("damage_max"), gtr));
    set_damage_icon(host, "enemy_stat_icon_damage", info);
    set_text(host, "label_stats_enemy_armor", armor_value_desc(info.get("armor"), false, gtr));
    set_text(host, "label_stats_enemy_armor_magical", armor_value_desc(info.get("magic_armor"), false, gtr));
    set_text(host, "label_stats_enemy_lives", format_number(info.get("lives").number_or(0)));
    // An entity without a motion part has no speed to grade and shows the text for "None".
    set_text(host, "label_stats_enemy_speed", e.motion ? speed_value_desc(Value(e.motion->max_speed), gtr) : tr("None"));
}

void EncyclopediaRoomView::detail_tower(const std::string& template_name, const Table& info, const Entity& e) {
    const std::string name = tower_short_name(template_name);
    set_hidden(this, "group_stats_enemy", true);
    set_text(this, "label_details_footer", "");
    // The icon number falls back to 1 and is padded to four digits below: 7 gives
    // "polaroids_towers_0007".
    const int icon = e.info && e.info->enc_icon ? static_cast<int>(*e.info->enc_icon) : 1;
    char portrait[64];
    std::snprintf(portrait, sizeof portrait, "polaroids_towers_%04d", icon);
    set_image(this, "detail_polaroid", portrait);
    // The entity's own text key wins; otherwise "wizard" gives "TOWER_WIZARD".
    const std::string stem = e.info && e.info->i18n_key ? *e.info->i18n_key : "TOWER_" + ascii_upper(name);
    set_text(this, ci("label_title_details") ? "label_title_details" : "label_details_title", tr(stem + "_NAME"));
    // Two key endings are tried, "_DESCRIPTION" and then "_DESC"; when both are missing the
    // description is blank.
    set_text(this, "label_details_desc", tr_opt(stem + "_DESCRIPTION").value_or(tr_opt(stem + "_DESC").value_or("")));
    const GuiTr gtr = [this](std::string_view k) { return tr(k); };
    const Value damage = Value(damage_value_desc(info.get("damage_min"), info.get("damage_max"), gtr));
    // Barracks show health, armor and respawn time, other towers cooldown and range. One group is
    // hidden as the other appears, because the panel keeps its state from the previous entry.
    if (info.get("type").number_or(0) == STATS_TYPE_TOWER_BARRACK) {
        ZView* host = ci("group_stats_barracks");
        set_hidden(this, "group_stats_barracks", false);
        set_hidden(this, "group_stats_tower", true);
        set_text(host, "label_stats_barracks_health", format_number(info.get("hp_max").number_or(0)));
        set_text(host, "label_stats_barracks_damage", std::string(damage.string_or("")));
        set_damage_icon(host, "barrack_stat_icon_damage", info);
        set_text(host, "label_stats_barracks_armor", armor_value_desc(info.get("armor"), false, gtr));
        // The pointer tells a missing respawn time, shown as "-", from one of 0, shown as 0
        // seconds.
        const double* respawn = info.get("respawn").if_number();
        char secs[64];
        std::snprintf(secs, sizeof secs, tr("%i sec.").c_str(), respawn ? static_cast<int>(*respawn) : 0);
        set_text(host, "label_stats_barracks_respawn", respawn ? std::string(secs) : std::string("-"));
    } else {
        ZView* host = ci("group_stats_tower");
        set_hidden(this, "group_stats_tower", false);
        set_hidden(this, "group_stats_barracks", true);
        set_text(host, "label_stats_tower_damage", std::string(damage.string_or("")));
        set_damage_icon(host, "tower_stat_icon_damage", info);
        set_text(host, "label_stats_tower_cooldown", cooldown_value_desc(info.get("cooldown"), gtr));
        const MenuServices& s = screen().services();
        const Table* thresholds = s.game_settings ? s.game_settings->get("range_thresholds").if_table() : nullptr;
        set_text(host, "label_stats_tower_range", range_value_desc(info.get("range"), gtr, thresholds));
    }
    // Skills show for a tower of the last level (or one that has a single level).
    const double level = e.tower && e.tower->level ? *e.tower->level : 0;
    const double max_level = e.tower ? e.tower->extra.get("max_level").number_or(0) : 0;
    ZView* quad = ci("group_skills_tower_quad");
    // A tower at level 2 with further levels ends here without skills; one at level 4, or whose
    // max_level is 1, goes on. Triple was already hidden by show_detail, so quad is what remains
    // to hide.
    if (!e.tower || (level != 4 && max_level != 1)) {
        if (quad) quad->hidden = true;
        return;
    }
    const Table* upgrades = m_data->data_upgrades ? m_data->data_upgrades->get("tower_" + name).if_table() : nullptr;
    const Table* places = m_data->upgrade_places.get();
    const Table& balance = m_data->balance ? *m_data->balance : *Table::make();
    // Fills the four places from one title and description key per skill
    // (none: the place stays hidden); false when no place shows.
    const auto show_quad = [&](const auto& keys_of) {
        // False leaves the choice of another layout to the caller; nothing has been changed at
        // this point.
        if (!quad || !places) return false;
        struct Place {
            ZView* view;
            int slot;
            std::string title, desc;
            int icon;
        };
        std::vector<Place> shown;
        for (const auto& [skill, place] : places->keyed()) {
            const int i = static_cast<int>(place.number_or(0));
            char gid[32];
            std::snprintf(gid, sizeof gid, "group_skill_tower_%02d", i);
            ZView* g = quad->ci(gid);
            if (!g) continue;
            // Hidden first, so a skill without texts does not keep what the previous tower put
            // there.
            g->hidden = true;
            std::string title, desc;
            // The icon number starts as the place number, and keys_of may replace it.
            int enc = i;
            if (keys_of(skill.string(), title, desc, enc)) shown.push_back({g, i, title, desc, enc});
        }
        // Visible groups are changed after this check, so a failed attempt leaves them as they
        // were.
        if (shown.empty()) return false;
        set_hidden(this, "group_skills_tower_triple", true);
        m_tooltip = quad->ci("group_tooltip_skills");
        // Without a count the tooltip chooses its arrow by place among four, not by the number of
        // skills.
        m_arrow_count.reset();
        quad->hidden = false;
        for (const Place& s : shown) {
            s.view->hidden = false;
            // The hover handler reads these three fields; the index also picks the tooltip's
            // arrow.
            s.view->set_field("skill_idx", Value(static_cast<double>(s.slot)));
            s.view->set_field("skill_name", Value(s.title));
            s.view->set_field("skill_desc", Value(s.desc));
            // For "wizard" and icon 2 the name is "room_encyclopedia_image_skill_wizard_0002".
            set_image(s.view, "image_skill_tower_icon", numbered("room_encyclopedia_image_skill_%s_%04d", name, s.icon));
        }
        return true;
    };
    if (upgrades) {
        // First way: upgrade records. A skill with a place but no record returns false and stays
        // hidden. When no skill has a record, the code goes on to the tower's powers.
        const bool any = show_quad([&](const std::string& skill, std::string& title, std::string& desc, int& enc) {
            const Table* rec = upgrades->get(skill).if_table();
            if (!rec) return false;
            title = balance_format(tr(rec->get("title_key").string_or("")), balance);
            // The description also gets the tower's and the skill's names, for placeholders that
            // depend on them.
            desc = balance_format(tr(rec->get("description_key").string_or("")), balance,
                                  {{"tower_name", name}, {"upgrade_name", skill}});
            enc = static_cast<int>(rec->get("enc_icon").number_or(enc));
            return true;
        });
        if (any) return;
    }
    // Towers without upgrade records: their powers, ordered as in the ring menu.
    struct Skill {
        std::string key, name;
        Value icon;
        std::optional<double> order;
    };
    std::vector<Skill> skills;
    const std::map<std::string, double>& order = get_skill_order(e.tower->type ? e.tower->type->str() : std::string());
    // The text key is required here because the fill loop below dereferences it; without it the
    // list stays empty and that loop is not reached.
    if (e.info && e.info->i18n_key && e.powers && e.powers->extra.view()) {
        for (const auto& [key, rec] : e.powers->extra.view()->keyed()) {
            const Table* p = rec.if_table();
            // A power record may carry its own name for the text keys; without one, its key in
            // capitals is used.
            Skill s{key.string(), ascii_upper(p && p->get("name").is_string() ? p->get("name").as_string() : key.string()),
                    p ? p->get("enc_icon") : Value(), std::nullopt};
            if (auto it = order.find(s.key); it != order.end()) s.order = it->second;
            skills.push_back(std::move(s));
        }
    }
    // Powers found in the menu come first, from lower to higher position; equal positions and
    // powers outside the menu go by name. With b at -20, c at 20 and a not in the menu, the result
    // is b, c, a.
    std::sort(skills.begin(), skills.end(), [](const Skill& a, const Skill& b) {
        if (a.order.has_value() != b.order.has_value()) return a.order.has_value();
        if (a.order && *a.order != *b.order) return *a.order < *b.order;
        return a.name < b.name;
    });
    ZView* triple = ci("group_skills_tower_triple");
    // The layout has one icon group per number of skills, so three skills look for
    // "group_skill_icons_3". No skills, or a number without a group, leads to the four-place
    // layout instead.
    ZView* icons = triple && !skills.empty() ? triple->ci("group_skill_icons_" + std::to_string(skills.size())) : nullptr;
    if (!icons) {
        // Hidden before the last attempt, because show_quad leaves them alone when it finds
        // nothing; the panel then shows no skills.
        for (const char* g : k_skill_groups) set_hidden(this, g, true);
        // The tower's four skills as the tower room names them, in their places.
        show_quad([&](const std::string& skill, std::string& title, std::string& desc, int&) {
            // For "wizard" and a skill "blast" this gives "TOWER_WIZARD_BLAST". Its title decides
            // whether the place shows; a missing description is just blank.
            const std::string key = ascii_upper("TOWER_" + name + "_" + skill);
            const std::optional<std::string> t = tr_opt(key + "_TITLE");
            if (!t) return false;
            title = *t;
            desc = tr_opt(key + "_DESCRIPTION").value_or("");
            return true;
        });
        return;
    }
    if (quad) quad->hidden = true;
    // Both groups are set on each pass, since the previous tower may have had the other number of
    // skills.
    set_hidden(triple, "group_skill_icons_2", skills.size() != 2);
    set_hidden(triple, "group_skill_icons_3", skills.size() != 3);
    for (std::size_t k = 0; k < skills.size(); ++k) {
        const int i = static_cast<int>(k) + 1;
        char gid[32];
        std::snprintf(gid, sizeof gid, "group_skill_tower_%02d", i);
        ZView* g = icons->ci(gid);
        if (!g) continue;
        // The entity's text key and the power's name form the stem for "_NAME" and "_DESCRIPTION".
        const std::string base = *e.info->i18n_key + "_" + skills[k].name;
        g->hidden = false;
        g->set_field("skill_idx", Value(static_cast<double>(i)));
        g->set_field("skill_name", Value(tr(base + "_NAME")));
        g->set_field("skill_desc", Value(tr(base + "_DESCRIPTION")));
        // Without an icon number the skill's position in the sorted list is used, counted from 1.
        const int enc = static_cast<int>(skills[k].icon.number_or(i));
        set_image(g, "image_skill_tower_icon", numbered("room_encyclopedia_image_skill_%s_%04d", name, enc));
    }
    m_tooltip = triple->ci("group_tooltip_skills");
    // Tells the tooltip which arrow set fits, the one for two icons or the one for three.
    m_arrow_count = static_cast<int>(skills.size());
    triple->hidden = false;
}

// Maps a power to the horizontal place of its menu item, worked out once per tower type and then
// kept.
const std::map<std::string, double>& EncyclopediaRoomView::get_skill_order(const std::string& tower_type) {
    // The result is returned by reference, so the empty answer needs an object that outlives the
    // call.
    static const std::map<std::string, double> none;
    if (tower_type.empty()) return none;
    if (auto it = m_skill_order.find(tower_type); it != m_skill_order.end()) return it->second;
    // The entry is created before the menus are searched, so a type without a menu is remembered
    // as empty and not searched again.
    std::map<std::string, double>& out = m_skill_order[tower_type];
    const std::vector<TowerMenu>* menus = m_data->menus ? m_data->menus->find(tower_type) : nullptr;
    if (menus) {
        for (const TowerMenu& menu : *menus) {
            for (const TowerMenuItem& item : menu) {
                const std::string* arg = item.action_arg.if_string();
                if (item.action != "upgrade_power" || !arg) continue;
                // emplace keeps the first position when a power appears in more than one menu of
                // the type.
                if (const auto at = tower_menu_place_offset(item.place)) out.emplace(*arg, at->x);
            }
        }
    }
    return out;
}

// Records the tooltip's spacing as the layout defines it. It has to run before a tooltip is shown,
// because showing one changes the positions and heights measured here. If a part is missing,
// nothing is recorded and tooltips stay off.
void EncyclopediaRoomView::measure_tooltip() {
    ZView* tip = m_tooltip;
    ZView* bg = tip ? tip->ci("image_tooltip_bg") : nullptr;
    ZView* title = tip ? tip->ci("label_tooltip_skills_quad_title") : nullptr;
    ZView* desc = tip ? tip->ci("label_tooltip_skills_quad_desc") : nullptr;
    if (!bg || !title || !desc) return;
    // The top edge of the box: its position less its anchor offset.
    const double t = bg->pos.y - bg->anchor.y;
    Tooltip m;
    m.title_x = title->pos.x;
    m.desc_x = desc->pos.x;
    // Example: a box with its top at 10 and 100 high, a title at 20 that is 15 high and a
    // description at 45 that is 50 high give 10 above, a gap of 10, 15 below and a bottom edge at
    // 110.
    m.pad_top = title->pos.y - t;
    m.gap = desc->pos.y - title->pos.y - title->size.y;
    m.pad_bottom = t + bg->size.y - (desc->pos.y + desc->size.y);
    m.bottom_y = t + bg->size.y;
    m.min_height = bg->size.y;
    m_tooltip_layout = m;
}

// Puts hover handlers on the skill icons of the four-place group and of both triple groups. One
// wiring serves later entries too, since the handlers read the texts when the pointer enters.
void EncyclopediaRoomView::wire_tooltips() {
    std::vector<ZView*> groups;
    if (ZView* quad = ci("group_skills_tower_quad")) groups.push_back(quad);
    if (ZView* triple = ci("group_skills_tower_triple")) {
        for (const char* icons_id : {"group_skill_icons_2", "group_skill_icons_3"}) {
            if (ZView* g = triple->ci(icons_id)) groups.push_back(g);
        }
    }
    for (ZView* group : groups) {
        for (int i = 1; i <= ENC_SKILL_COUNT; ++i) {
            char gid[32];
            std::snprintf(gid, sizeof gid, "group_skill_tower_%02d", i);
            ZView* g = group->ci(gid);
            ZView* icon = g ? g->ci("image_skill_tower_icon") : nullptr;
            // Groups may have fewer places than the loop tries; a missing place or icon is passed
            // over.
            if (!icon) continue;
            icon->on_enter_fn = [this, g](ZView&) {
                const std::string name(g->field("skill_name").string_or(""));
                // A place that has not been given a skill name shows no tooltip.
                if (name.empty()) return;
                show_encyclopedia_skill_tooltip(static_cast<int>(g->field("skill_idx").number_or(1)), name,
                                                std::string(g->field("skill_desc").string_or("")));
            };
            icon->on_exit_fn = [this](ZView&) { hide_encyclopedia_skill_tooltip(false); };
        }
    }
}

// Shows the tooltip for one skill: picks the arrow, sets the texts, then sizes the box to fit
// them. It needs both a tooltip chosen by detail_tower and a recorded layout.
void EncyclopediaRoomView::show_encyclopedia_skill_tooltip(int skill_idx, const std::string& name, const std::string& desc) {
    if (!m_tooltip || !m_tooltip_layout) return;
    ZView& tip = *m_tooltip;
    ZView* arrows2 = tip.ci("group_tooltip_arrows_2");
    ZView* arrows3 = tip.ci("group_tooltip_arrows_3");
    char arrow_id[40];
    // A tooltip with arrow groups serves two or three icons and picks its set by m_arrow_count;
    // one without them holds four arrows directly.
    if (arrows2 || arrows3) {
        if (arrows2) arrows2->hidden = m_arrow_count != 2;
        if (arrows3) arrows3->hidden = m_arrow_count != 3;
        ZView* chosen = m_arrow_count == 2 ? arrows2 : arrows3;
        if (chosen) {
            for (const auto& c : chosen->children()) c->hidden = true;
            // In the grouped sets the third skill uses arrow 04, while skills 1 and 2 use the
            // arrow of their own number.
            std::snprintf(arrow_id, sizeof arrow_id, "image_tooltip_arrow_top_%02d", skill_idx == 3 ? 4 : skill_idx);
            set_hidden(chosen, arrow_id, false);
        }
    } else {
        for (int i = 1; i <= 4; ++i) {
            std::snprintf(arrow_id, sizeof arrow_id, "image_tooltip_arrow_top_%02d", i);
            // One pass shows the arrow of the hovered place and hides the others, so none remains
            // from the last hover.
            set_hidden(&tip, arrow_id, i != skill_idx);
        }
    }
    auto* title = tip.ci_as<GGLabel>("label_tooltip_skills_quad_title");
    auto* text = tip.ci_as<GGLabel>("label_tooltip_skills_quad_desc");
    ZView* bg = tip.ci("image_tooltip_bg");
    const Tooltip& m = *m_tooltip_layout;
    auto height = [](GGLabel& l) {
        // Switched off so that the label's font size is not fitted to the old box while the text
        // is being measured.
        l.fit_size = false;
        // An empty text still counts as one line, so the box keeps room for it.
        const double lines = std::max(1, l.get_wrap_lines().count);
        const double h = lines * l.get_font_height() * l.get_line_height();
        // When the measured height comes out as 0, the label's current height stands in.
        return h > 0 ? h : l.size.y;
    };
    // Both texts go in before the heights are taken, since line wrapping depends on them.
    if (title) title->text = name;
    if (text) text->text = desc;
    const double th = title ? height(*title) : 0;
    const double dh = text ? height(*text) : 0;
    if (bg) {
        // The box grows upward: its bottom edge stays where the layout put it.
        bg->size.y = std::max(m.min_height, std::ceil(m.pad_top + th + m.gap + dh + m.pad_bottom));
        bg->pos.y = m.bottom_y - bg->size.y + bg->anchor.y;
        bg->set_canvas(std::nullopt);
    }
    // With the spacing 10, 10 and 15, a 15 high title and an 80 high description need 130. With
    // the bottom edge at 110 the top moves to -20, the title to -10 and the description to 15.
    // Text needing less than the layout's height keeps the original box.
    const double top = m.bottom_y - (bg ? bg->size.y : 0);
    if (title) {
        title->pos = {m.title_x, top + m.pad_top};
        title->size.y = th;
    }
    if (text) {
        text->pos = {m.desc_x, top + m.pad_top + th + m.gap};
        text->size.y = dh;
    }
    tip.hidden = false;
    if (UiTweens* tw = tip.tweens()) {
        // A hide may still be fading this tooltip; cancelled first, it cannot work against the new
        // alpha and scale.
        tw->cancel(&tip);
        tip.scale = {0.77, 0.77};
        tip.alpha = 0.74;
        tw->tween_fields(tip, {{"alpha", 1}, {"scale.x", 1}, {"scale.y", 1}}, 0.233,
                         parse_ease("out-back").value_or(EaseKind::linear));
    } else {
        // Without tweens the end state of the animation is set directly.
        tip.scale = {1, 1};
        tip.alpha = 1;
    }
}

// Hides at once when asked to or when there are no tweens, otherwise fades for 0.1 s. Without a
// chosen tooltip there is nothing to do.
void EncyclopediaRoomView::hide_encyclopedia_skill_tooltip(bool instant) {
    if (!m_tooltip) return;
    ZView& tip = *m_tooltip;
    UiTweens* tw = tip.tweens();
    if (!tw || instant) {
        // An instant hide also stops a running pop-in, which would otherwise go on raising alpha.
        if (tw) tw->cancel(&tip);
        tip.hidden = true;
        tip.alpha = 0;
        return;
    }
    tw->cancel(&tip);
    // The view is marked hidden when the fade ends, so it stays visible until then. The callback
    // holds this tooltip itself, not m_tooltip, which may point to another group's by that time.
    tw->tween_fields(tip, {{"alpha", 0}}, 0.1, parse_ease("in-quad").value_or(EaseKind::linear), [&tip] { tip.hidden = true; });
}

}  // namespace zq
