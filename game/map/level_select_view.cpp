// The level select window: opening it for a stage, the modes and their
// locks, the difficulty, the iron mode's towers and the start.
#include "game/map/level_select_view.hpp"

#include <algorithm>
#include <cstdio>

#include "framework/core/constants.hpp"
#include "framework/engine/media.hpp"
#include "framework/persist/slot_stars.hpp"
#include "framework/persist/storage.hpp"
#include "framework/ui/window.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/map/difficulty_room.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/screens/data_tables.hpp"
#include "game/screens/map_data.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {

namespace {

// The index is the difficulty minus one, so 1 is "casual" and 4 is "impossible". The tags are also
// pieces of view ids, so a changed spelling would stop the lookups from finding their views.
constexpr std::string_view k_difficulty_tags[] = {"casual", "normal", "veteran", "impossible"};

// Pads to at least four digits, as the numbered image names need: 7 gives "0007" and 12345 stays
// "12345".
std::string digits4(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", n);
    return buf;
}

std::string upper_ascii(std::string s) {
    // Only the ASCII letters a to z change. The bytes of multi-byte UTF-8 characters lie outside
    // that range and pass through whole, so an accented letter keeps its case.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Takes the result of a `ci` lookup unchecked: the cast of a null view, or of one that is not a
// label, gives null and nothing happens.
void set_text(ZView* v, const std::string& text) {
    if (auto* l = dynamic_cast<ZLabel*>(v)) {
        l->text = text;
        // A shader label also carries a flag for its drawn canvases. It is cleared with each new
        // text so that the old drawing does not count as current.
        if (auto* g = dynamic_cast<GGShaderLabel*>(v)) g->canvases_drawn = false;
    }
}

// The width of two is a minimum: stage 7 gives "level07" and stage 100 gives "level100".
std::string level_name_of(int level) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "level%02d", level);
    return buf;
}

// The waves a stage plays in a mode, counted in the sheet the stage reads; none without one.
std::optional<int> mode_wave_count(LogHub& logs, const std::filesystem::path& data, int level, double mode) {
    const std::optional<std::string_view> suffix = WaveDb::mode_suffix(mode);
    if (!suffix) return std::nullopt;
    const std::string name = level_name_of(level);
    const std::vector<std::filesystem::path> dirs{data / "waves", data / "levels"};
    // With an error code `exists` reports a failure instead of throwing, so an unreadable folder
    // simply counts as having no sheet.
    std::error_code ec;
    const bool has_sheet = std::ranges::any_of(dirs, [&](const std::filesystem::path& d) {
        const std::string base = name + "_waves_" + std::string(*suffix);
        return std::filesystem::exists(d / (base + ".tsv"), ec) || std::filesystem::exists(d / (base + ".tbl"), ec);
    });
    // Settled before a `WaveDb` is made, so a stage without a sheet in either folder gives no
    // count and no load is tried.
    if (!has_sheet) return std::nullopt;
    WaveDb db(logs, dirs, false);
    if (!db.load(name, mode, Value())) return std::nullopt;
    return db.wave_groups();
}

}  // namespace

// Both a null parent and an id that is not found are passed over, so callers can chain lookups
// without checks.
void set_hidden_child(ZView* at, std::string_view id, bool hidden) {
    if (ZView* v = at ? at->ci(id) : nullptr) v->hidden = hidden;
}

void start_timeline(ZView* v, const std::string& name) {
    if (auto* t = dynamic_cast<GGTimeline*>(v)) {
        // Unhidden before the start, since a timeline may have been put away by `show` or
        // `initialize`.
        t->hidden = false;
        t->start(name);
    }
}

void rebuild_box(ZView& box, const std::string& image, Vec2 size) {
    auto* nine = dynamic_cast<GG9View*>(&box);
    if (!nine) return;
    // Image, scale and size all have to be in place before `built()` runs, because that call makes
    // the drawing from them.
    nine->image_name = image;
    nine->image_scale.reset();
    nine->set_key("size", Value(Table::make({size.x, size.y})));
    nine->built();
}

LevelSelectView::LevelSelectView(MenuScreen& screen) : m_screen(screen) {}

// Null without a storage, and callers must also expect a null slot from the storage itself.
TablePtr LevelSelectView::slot() const {
    Storage* s = m_screen.services().storage;
    return s ? s->load_slot() : nullptr;
}

// Dereferences `m_map` directly, so `initialize` must have run. `show` sees to that before it
// calls anything that reads the map.
const MapData& LevelSelectView::map_data() const { return *m_map; }

void LevelSelectView::sound(std::string_view name) const {
    if (env && env->sounds) env->sounds->queue(std::string(name));
}

std::string LevelSelectView::text(std::string_view key) const { return m_screen.text(key); }

void LevelSelectView::bind(ZView* at, std::string_view button, std::function<void()> fn) {
    ZView* v = at ? at->ci(button) : nullptr;
    // A layout may leave a button out: that is logged at debug level and the rest of the window
    // still gets its handlers.
    if (!v) {
        m_screen.log().debug("on_click button id not found:%s for view:%s", std::string(button), id);
        return;
    }
    v->on_click_fn = [fn = std::move(fn)](ZView&) { fn(); };
}

ModeAvailability LevelSelectView::availability(double mode) const {
    const TablePtr s = slot();
    // The star progression's rewards: the map data's, else the game
    // settings', else the campaign's own file the star rewards room reads.
    const Table* rewards = map_data().table().get("progression_rewards").if_table();
    // A source counts only if its entry is a table, so a missing or differently typed value falls
    // through to the next one.
    if (!rewards && m_screen.services().game_settings)
        rewards = m_screen.services().game_settings->get("progression_rewards").if_table();
    if (!rewards) {
        // Read once and kept, which is why the member is mutable in this const method. It also
        // owns the table that the raw `rewards` pointer refers to below.
        if (!m_rewards) {
            const LoadedTable file = load_data_table(m_screen.services().data / "progression_rewards.tbl");
            if (!file.table) m_screen.log().warning("%s", file.error);
            // A failed read stores an empty table, so the warning appears once and the file is not
            // tried again at every mode check.
            m_rewards = file.table ? file.table : Table::make();
        }
        rewards = m_rewards.get();
    }
    const TablePtr settings = m_screen.services().game_settings;
    // The progress holds raw pointers into the slot and the rewards. The local `s` and the members
    // behind `rewards` keep them alive during the call. Without settings the star total counts as
    // 0.
    ModeProgress p{s.get(), settings ? slot_total_stars(s.get(), *settings) : 0, rewards};
    return mode_availability(map_data(), m_level, mode, p);
}

// Builds the panel's id from the mode's tag. Null comes back for an unknown mode as well as for a
// panel the layout lacks, so callers check it.
ZView* LevelSelectView::mode_info(double mode) const {
    const LevelSelectMode* m = level_select_mode(mode);
    return m ? ci("group_mode_" + std::string(m->tag) + "_info") : nullptr;
}

void LevelSelectView::initialize() {
    m_initialized = true;
    if (!m_map) {
        LoadedTable t = load_data_table(m_screen.services().data / "map_data.tbl");
        if (!t.table) m_screen.log().error("the map data could not be read: %s", t.error);
        // An empty table stands in for unreadable map data, so `m_map` is set from here on and
        // `map_data` has something to refer to.
        m_map = std::make_shared<MapData>(t.table ? t.table : Table::make());
    }
    // Each toggle, twin included, stands for the mode its id names.
    if (ZView* group = ci("group_toggles_modes")) {
        for (const auto& c : group->children()) {
            const LevelSelectMode* m = level_select_mode_of_toggle(c->id);
            if (!m) continue;
            // Copied out of the table row so that the handler, which outlives this loop, holds its
            // own number.
            const double mode = m->mode;
            c->focusable = true;
            c->on_click_fn = [this, mode](ZView&) {
                sound("GUIButtonCommon");
                // An open picker is closed first. Otherwise its overlay, its hold on the input and
                // the `difficulty` step would stay while another mode is shown.
                if (m_step == LevelSelectStep::difficulty) hide_difficulty_tooltip();
                show_mode(mode);
            };
        }
    }
    ZView* picker = ci("timeline_group_difficulty");
    if (picker) picker->hidden = true;
    // Difficulties count from 1 and the tags from 0: d = 3 takes k_difficulty_tags[2], "veteran".
    // The handler keeps its own copy of d.
    for (int d = 1; d <= 4; ++d) {
        ZView* t = picker ? picker->ci("toggle_level_select_difficulty_" + std::string(k_difficulty_tags[d - 1])) : nullptr;
        if (!t) continue;
        t->focusable = true;
        t->on_click_fn = [this, d](ZView&) {
            sound("GUIButtonCommon");
            choose_difficulty(d);
        };
    }
    // The same button opens and closes the picker. During the roster and equip steps neither
    // branch applies and a press does nothing.
    bind(this, "button_difficulty", [this] {
        if (m_step == LevelSelectStep::difficulty) {
            sound("GUIButtonOut");
            hide_difficulty_tooltip();
        } else if (m_step == LevelSelectStep::none) {
            sound("GUIButtonCommon");
            show_difficulty_tooltip();
        }
    });
    if (ZView* overlay = ci("image_difficulty_overlay")) {
        overlay->hidden = true;
        // The overlay is shown only together with the picker, so a press on it closes the picker
        // without choosing anything.
        overlay->on_click_fn = [this](ZView&) {
            sound("GUIButtonOut");
            hide_difficulty_tooltip();
        };
    }
    bind(this, "button_select", [this] {
        sound("GUIButtonCommon");
        start_selected_level();
    });
    bind(this, "button_close", [this] {
        sound("GUIButtonOut");
        hide();
    });
    for (const char* b : {"button_select", "button_select_locked", "button_close", "button_difficulty"})
        if (ZView* v = ci(b)) v->focusable = true;
}

void LevelSelectView::show(int level, MapHost& host) {
    // Host and stage are stored first because the availability, difficulty and panel code called
    // below reads them from the members.
    m_host = &host;
    m_level = level;
    if (!m_initialized) initialize();
    // The window is reused, and closing it leaves the step as it was, so each opening starts again
    // with no panel open.
    m_step = LevelSelectStep::none;
    set_hidden_child(this, "label_level_select_title", false);
    // The window is laid out 1440 units wide; a narrower screen shrinks it.
    if (ZView* contents = ci("contents")) {
        const double k = m_screen.narrow_scale(1440);
        contents->scale = {k, k};
    }
    // Each team mode needs a team before its slots can show one.
    if (Storage* st = m_screen.services().storage) {
        if (TablePtr s = st->load_slot()) {
            std::vector<std::string> order;
            // The heroes are listed in the map data's roster order, which is the order handed on
            // for filling the teams.
            for (const HeroRosterRow& row : map_data().hero_roster()) order.push_back(row.hero);
            // The slot is written back only when the fill reports true, which spares a save at
            // every opening.
            if (fill_mode_teams(*s, order)) st->save_slot(s);
        }
    }
    // The picker is hidden outright here, without its closing sequence, because the window is only
    // just opening.
    set_hidden_child(this, "timeline_group_difficulty", true);
    set_hidden_child(this, "image_difficulty_overlay", true);
    choose_mode_toggle(GAME_MODE_CAMPAIGN);
    show_mode(GAME_MODE_CAMPAIGN);

    // Preview, title and history of the stage.
    if (ZView* p = ci("image_stage_preview")) p->image_name = "level_select_stage_preview" + digits4(level);
    const std::string n = std::to_string(level);
    set_text(ci("label_level_select_title"), upper_ascii(text("LEVEL_" + n + "_TITLE")));
    set_text(ci("group_mode_campaign_info") ? ci("group_mode_campaign_info")->ci("label_level_select_description")
                                            : nullptr,
             text("LEVEL_" + n + "_HISTORY"));
    if (auto* title = dynamic_cast<GGLabel*>(ci("label_level_select_title")); title) {
        // The slice rectangle's x is used as the margin on both sides. A title 300 wide with x =
        // 40 gives a band 380 wide, and a band without a rectangle keeps its size.
        if (auto* band = dynamic_cast<GG9View*>(ci("title_bg")); band && band->slice_rect) {
            const double w = title->get_text_width(title->text) + 2 * band->slice_rect->x;
            // The band stays centred under the title.
            const double centre = band->anchor.x / std::max(1.0, band->size.x);
            // The anchor's share of the width is taken before this call, because the rebuild
            // changes the size. An anchor of 200 in a band 400 wide is 0.5, so at a new width of
            // 380 it becomes 190. The lower bound of 1 avoids dividing by zero.
            rebuild_box(*band, "level_select_9slice_image_title_bg_", {w, band->size.y});
            band->anchor.x = band->size.x * centre;
        }
    }
    // Badges of what the slot has won on the stage.
    const TablePtr s = slot();
    const Table* levels = s ? s->get("levels").if_table() : nullptr;
    // Stages are looked up under a numeric key, hence the cast to double. A missing slot, list or
    // record leaves this null, which reads as nothing won.
    const Table* record = levels ? levels->get(Key(static_cast<double>(level))).if_table() : nullptr;
    const double stars = record ? record->get("stars").number_or(0) : 0;
    // With 2 stars, badges 1 and 2 show and 3 is hidden; with no record all three are hidden.
    for (int i = 1; i <= 3; ++i) set_hidden_child(this, "image_badge_star_" + std::to_string(i), i > stars);
    for (const LevelSelectMode& m : level_select_modes()) {
        // A mode counts as won when the stage's record has an entry under the mode's number,
        // whatever its value. Modes without a badge name are skipped.
        if (!m.badge.empty()) set_hidden_child(this, m.badge, !(record && record->has(Key(m.mode))));
        const bool open = availability(m.mode).available;
        // The toggle and its "_disabled" twin get opposite states, so one of the two shows for
        // each mode.
        set_hidden_child(this, "toggle_level_select_" + std::string(m.toggle), !open);
        set_hidden_child(this, "toggle_level_select_" + std::string(m.toggle) + "_disabled", open);
    }
    update_difficulty();
    if (ZView* b = ci("button_select")) {
        b->hidden = false;
        b->enable();
    }
    set_hidden_child(this, "button_select_locked", true);
    // Paired with `show_bars` in `close_window`, under the same mobile condition.
    if (m_screen.services().is_mobile()) host.hide_bars();
    // The debug shortcut needs the unit rooms' upgrade fill; it stays put away.
    set_hidden_child(this, "button_select_autoupgrades", true);
    hidden = false;
    m_open = true;
    // `close_window` relies on this callback to clear `m_open`; it does not touch the flag itself.
    m_screen.show_as_popup(*this, [this] { m_open = false; });
    // With no panel open the handler answers false and does nothing itself. Otherwise it steps
    // back one panel and answers true.
    m_screen.set_back_handler(*this, [this] {
        if (m_step == LevelSelectStep::none) return false;
        hide();
        return true;
    });
    if (ZWindow* w = m_screen.root()) w->focus_view(ci("button_select"));
    load_rosters();

    // The first window asks for the difficulty first.
    if (!host.is_seen("difficulty")) {
        // Marked before the room is shown, so the question comes up once even if the player leaves
        // it without choosing.
        host.set_seen("difficulty");
        if (DifficultyRoomView* room = difficulty_room_of(m_screen)) {
            // The room can change the slot's difficulty while this window is already filled, so
            // its icon and toggles are refreshed afterwards.
            room->done_callback = [this] { update_difficulty(); };
            room->show();
        }
    }
}

// Makes the toggles act as one group: the one standing for `mode` is switched on and the others
// off. Children that stand for no mode are left alone.
void LevelSelectView::choose_mode_toggle(double mode) {
    ZView* group = ci("group_toggles_modes");
    if (!group) return;
    for (const auto& c : group->children()) {
        const LevelSelectMode* m = level_select_mode_of_toggle(c->id);
        if (auto* t = dynamic_cast<GGToggleButton*>(c.get()); t && m) t->set_value(m->mode == mode);
    }
}

void LevelSelectView::show_mode(double mode) {
    const LevelSelectMode* m = level_select_mode(mode);
    if (!m) return;
    // Stored before `update_difficulty`, which reads `m_mode` to decide which difficulties carry a
    // won mark.
    m_mode = mode;
    choose_mode_toggle(mode);
    for (const LevelSelectMode& other : level_select_modes())
        set_hidden_child(this, "group_mode_" + std::string(other.tag) + "_info", other.mode != mode);
    update_difficulty();
    ZView* info = mode_info(mode);
    if (!info) return;
    set_text(info->ci("label_mode_title"), text("LEVEL_SELECT_MODE_TITLE_" + std::string(m->title)));
    const int rating = map_data().difficulty_rating(m_level, mode);
    // A rating of 2 shows flames 01 and 02 and hides 03.
    for (int i = 1; i <= 3; ++i) set_hidden_child(info, "image_difficulty_flame_0" + std::to_string(i), i > rating);
    set_text(info->ci("label_difficulty_level"), text("LEVEL_SELECT_MODE_RATING_" + std::to_string(rating)));
    for (const char* reward : {"group_reward_hero", "group_reward_spell"})
        if (ZView* badge = info->ci(reward)) set_text(badge->ci("label_reward_xp"), text("TOWER_ROOM_XP_BOOST_ICON"));
    const ModeAvailability a = availability(mode);
    // Fight button and locked button swap places, and the locked one then carries the reason as
    // its text. A locked mode's panel can still be looked at.
    set_hidden_child(this, "button_select", !a.available);
    set_hidden_child(this, "button_select_locked", a.available);
    if (!a.available) {
        if (ZView* locked = ci("button_select_locked"))
            set_text(locked->ci("label_button_fight_locked"),
                     locked_text(a, [this](std::string_view k) { return text(k); }));
    }
    if (ZView* hint = info->ci("label_tap_to_swap")) {
        const bool desktop = !m_screen.services().is_mobile();
        set_text(hint, text(!a.available ? "MAP_TOWER_ROOM_LOCKED"
                            : desktop    ? "LEVEL_SELECT_CLICK_TO_SWAP"
                                         : "LEVEL_SELECT_TAP_TO_SWAP"));
    }
    if (mode == GAME_MODE_IRON) show_iron_towers(*info);
    if (mode == GAME_MODE_NO_HEROES) set_text(info->ci("label_select_hero"), text("LEVEL_SELECT_ROSTER_EQUIP_SPELL"));
    if (mode == GAME_MODE_ZQ1 && m_screen.services().logs) {
        // The count comes from the wave sheet itself; a "?" stands in when there is no sheet or it
        // does not load.
        const std::optional<int> waves = mode_wave_count(*m_screen.services().logs, m_screen.services().data, m_level, mode);
        set_text(info->ci("label_rules_waves_number"), waves ? std::to_string(*waves) : std::string("?"));
    }
    if (is_team_mode(mode)) show_team(*info, mode, a.available);
}

void LevelSelectView::show_iron_towers(ZView& info) {
    // The stage's own list for the mode, less what it locks, in the map's tower order.
    Storage* st = m_screen.services().storage;
    (void)st;
    // For stage 7 this is "levels/level07_data.tbl" below the data folder.
    const std::filesystem::path file = m_screen.services().data / "levels" / (level_name_of(m_level) + "_data.tbl");
    LoadedTable data = load_data_table(file);
    std::vector<std::string> towers;
    if (data.table) {
        const Table& d = *data.table;
        // The iron mode's overrides stand in the mode list; its entry wins.
        const Table* available = d.get("available_towers").if_table();
        const Table* locked = d.get("locked_towers").if_table();
        if (const Table* modes = d.get("level_mode_overrides").if_table()) {
            if (const Table* o = modes->get(Key(GAME_MODE_IRON)).if_table()) {
                // Each list is replaced whole, not merged, and independently: an override with
                // only locked towers keeps the stage's own available ones.
                if (o->get("available_towers").is_table()) available = o->get("available_towers").if_table();
                if (o->get("locked_towers").is_table()) locked = o->get("locked_towers").if_table();
            }
        }
        // A null list contains nothing. So no locked list means nothing is locked, while no
        // available list leaves no tower at all.
        const auto listed = [](const Table* t, std::string_view name) {
            return t && std::ranges::any_of(t->array(), [&](const Value& v) { return v.string_or("") == name; });
        };
        const Table* order = m_screen.services().game_settings
                                 ? m_screen.services().game_settings->get("tower_order").if_table()
                                 : nullptr;
        std::vector<std::string> kinds;
        if (order)
            for (const Value& v : order->array()) {
                const Table* row = v.if_table();
                std::string name(row ? row->get("name").string_or("") : "");
                // Drops the six characters of "tower_", giving the bare kind that the
                // "tower_build_" and icon names below are made from. Rows without the prefix are
                // ignored.
                if (name.starts_with("tower_")) kinds.push_back(name.substr(6));
            }
        // Towers the map's order does not name follow in the stage's order.
        if (available)
            for (const Value& v : available->array()) {
                std::string n(v.string_or(""));
                // The prefix is twelve characters long. The search below keeps a kind already
                // placed by the map's order from being added twice.
                if (n.starts_with("tower_build_")) n = n.substr(12);
                if (!n.empty() && std::ranges::find(kinds, n) == kinds.end()) kinds.push_back(n);
            }
        for (const std::string& k : kinds) {
            const std::string build = "tower_build_" + k;
            // `kinds` may hold towers from the map's order that this stage does not offer, so each
            // must be in the available list and absent from the locked one.
            if (listed(available, build) && !listed(locked, build)) towers.push_back(k);
        }
    }
    for (const char* name : {"group_towers_available_trio_1", "group_towers_available_trio_2", "group_towers_available_trio_3",
                           "group_towers_available_pair_1", "group_towers_available_pair_2", "image_equipped_towers_bg_01",
                           "image_equipped_towers_bg_02", "image_equipped_towers_bg_03"})
        set_hidden_child(&info, name, true);
    // One tower uses the first place of the trio, two use the pair and three the whole trio. Any
    // other count leaves `slots` empty.
    std::vector<std::string> slots;
    if (towers.size() == 1) slots = {"group_towers_available_trio_1"};
    if (towers.size() == 2) slots = {"group_towers_available_pair_1", "group_towers_available_pair_2"};
    if (towers.size() == 3)
        slots = {"group_towers_available_trio_1", "group_towers_available_trio_2", "group_towers_available_trio_3"};
    // Reached with no tower or more than three. The groups and backgrounds were hidden above, so
    // nothing from an earlier stage stays visible.
    if (slots.empty()) {
        std::string list;
        for (const std::string& t : towers) list += (list.empty() ? "" : ", ") + t;
        m_screen.log().error("Wrong number of available towers: {%s}", list);
        return;
    }
    // The background's number is the tower count, so two towers show
    // "image_equipped_towers_bg_02".
    set_hidden_child(&info, "image_equipped_towers_bg_0" + std::to_string(towers.size()), false);
    // `slots` and `towers` have equal lengths here, so one index serves both.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ZView* g = info.ci(slots[i]);
        if (!g) continue;
        g->hidden = false;
        if (ZView* icon = g->ci("image_tower_icon_iron")) icon->image_name = "icon_room_tower_" + towers[i];
    }
}

void LevelSelectView::update_difficulty() {
    // The stage's limits come from the host, so there is nothing to show before the first `show`.
    if (!m_host) return;
    const StageDifficulty top = m_host->get_stage_max_difficulty(m_level);
    const TablePtr s = slot();
    const std::optional<int> d = shown_difficulty(s.get(), top.max_difficulty);
    if (ZView* icon = ci("image_level_select_difficulty"))
        icon->image_name = d ? "level_select_difficulty_icons_" + digits4(*d) : std::string();
    const int won = won_difficulty(s.get(), m_level, m_mode);
    // The mark means the stage is won in this mode at the shown difficulty or a harder one: shown
    // 2 with won 3 is marked, shown 2 with won 1 is not.
    set_hidden_child(this, "image_difficulty_check", !(d && won >= *d));
    const std::string unlock = top.unlocked_by ? std::to_string(*top.unlocked_by) : std::string("?");
    for (int i = 1; i <= 4; ++i) {
        const std::string tag(k_difficulty_tags[i - 1]);
        // With a limit of 3, only 4 is locked. Its toggle is then hidden, and the disabled picture
        // and the locked label take its place.
        const bool locked = top.max_difficulty < i;
        auto* t = dynamic_cast<GGToggleButton*>(ci("toggle_level_select_difficulty_" + tag));
        if (t) {
            t->hidden = locked;
            t->set_value(d && *d == i);
        }
        set_hidden_child(this, "image_level_select_difficulty_" + tag + "_disabled", !locked);
        ZView* label = ci("label_difficulty_locked_" + tag);
        if (label) {
            label->hidden = !locked;
            std::string lt = text("LEVEL_SELECT_DIFFICULTY_LOCKED");
            // The stage number is put in by text search, not by a format call, so a translation
            // may use either marker or neither. Only the first of each kind is replaced.
            if (const std::size_t at = lt.find("%s"); at != std::string::npos) lt.replace(at, 2, unlock);
            if (const std::size_t at = lt.find("%d"); at != std::string::npos) lt.replace(at, 2, unlock);
            set_text(label, lt);
        }
        // A win counts for the easier difficulties too: won 2 marks 1 and 2.
        set_hidden_child(this, "image_difficulty_check_" + tag, won < i);
    }
}

void LevelSelectView::choose_difficulty(int difficulty) {
    if (Storage* st = m_screen.services().storage) {
        if (TablePtr s = st->load_slot()) {
            // Saved before `update_difficulty`, which loads the slot again and would otherwise
            // show the previous choice.
            s->set("difficulty", static_cast<double>(difficulty));
            st->save_slot(s);
        }
    }
    update_difficulty();
    hide_difficulty_tooltip();
}

// Gives the input to `panel`, or back to the window when it is null, restoring the focus the
// window had before.
void LevelSelectView::set_sub_panel(ZView* panel) {
    ZWindow* w = m_screen.root();
    if (!w) return;
    if (panel) {
        // Remembered only for the first panel. Going from one panel straight to another must not
        // replace the window's own focus with a view inside the first.
        if (!m_focus_before) m_focus_before = w->focused_view();
        w->set_responder(panel);
    } else {
        w->set_responder(this);
        if (m_focus_before) w->focus_view(m_focus_before);
        // Cleared so that the next panel opened records the focus afresh.
        m_focus_before = nullptr;
    }
}

void LevelSelectView::show_difficulty_tooltip() {
    ZView* picker = ci("timeline_group_difficulty");
    if (!picker) return;
    start_timeline(picker, "difficulty_in");
    set_hidden_child(this, "image_difficulty_overlay", false);
    m_step = LevelSelectStep::difficulty;
    set_sub_panel(ci("group_info_panel_level_select"));
    if (ZWindow* w = m_screen.root()) {
        for (const std::string_view tag : k_difficulty_tags) {
            auto* t = dynamic_cast<GGToggleButton*>(picker->ci("toggle_level_select_difficulty_" + std::string(tag)));
            // The focus starts on the current difficulty. Hidden toggles are the locked ones, and
            // if none qualifies the focus stays where it is.
            if (t && !t->hidden && t->value) {
                w->focus_view(t);
                break;
            }
        }
    }
}

void LevelSelectView::hide_difficulty_tooltip() {
    // The picker itself is not hidden here, because its closing sequence still has to be seen.
    start_timeline(ci("timeline_group_difficulty"), "difficulty_out");
    set_hidden_child(this, "image_difficulty_overlay", true);
    m_step = LevelSelectStep::none;
    set_sub_panel(nullptr);
}

void LevelSelectView::start_selected_level() {
    // Checked again at the start itself, so the result does not depend on which of the two fight
    // buttons is showing.
    if (!m_host || !availability(m_mode).available) return;
    const StageDifficulty top = m_host->get_stage_max_difficulty(m_level);
    // The slot's difficulty may have been chosen on a stage with a higher limit, so it is brought
    // within this stage's limit before the level starts.
    if (Storage* st = m_screen.services().storage) clamp_slot_difficulty(*st, top.max_difficulty);
    m_host->start_level(m_level, static_cast<int>(m_mode));
}

// Each call undoes one step. With a panel open it closes that and returns, so a second call is
// needed to close the window.
void LevelSelectView::hide() {
    switch (m_step) {
        case LevelSelectStep::difficulty:
            sound("GUIButtonOut");
            hide_difficulty_tooltip();
            return;
        case LevelSelectStep::roster:
        case LevelSelectStep::equip:
            sound("GUIButtonOut");
            if (ZView* info = current_mode_info()) go_back(*info);
            return;
        case LevelSelectStep::none:
            close_window();
            return;
    }
}

void LevelSelectView::close_window() {
    // Makes a repeated close harmless: without this check the popup would be closed and the bars
    // shown a second time.
    if (!m_open) return;
    m_screen.close_popup(this);
    if (m_host && m_screen.services().is_mobile()) m_host->show_bars();
}

void add_level_select_classes(MenuServices& services) {
    // The window's builder keeps a reference to `screen`, so the screen has to outlive the
    // factory's use of it.
    services.classes.push_back([](UiFactory& f, MenuScreen& screen) {
        f.add("GG5PopUpLevelSelect", {{}, [&screen](const std::vector<Value>&) {
                                          return std::make_unique<LevelSelectView>(screen);
                                      }});
        // The two names give the order of the arguments: a[0] is the default image and a[1] the
        // focus image. A value that is not text becomes an empty name.
        f.add("GGButtonRoster", {{"default_image_name", "focus_image_name"}, [](const std::vector<Value>& a) {
                                     return std::make_unique<RosterButton>(std::string(a[0].string_or("")),
                                                                           std::string(a[1].string_or("")));
                                 }});
        add_difficulty_room_classes(f, screen);
    });
}

}  // namespace zq
