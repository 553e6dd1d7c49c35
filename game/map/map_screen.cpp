// The map screen: the slot's victory taken in, the map shown, the HUD wired.
#include "game/map/map_screen.hpp"

#include <algorithm>
#include <filesystem>

#include "framework/core/constants.hpp"
#include "framework/engine/input_state_machine.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/skeletal_files.hpp"
#include "framework/persist/slot_progress.hpp"
#include "framework/persist/storage.hpp"
#include "framework/shell/features.hpp"
#include "framework/ui/window.hpp"
#include "game/map/level_select.hpp"
#include "game/map/level_select_rules.hpp"
#include "game/map/map_touch_view.hpp"
#include "game/map/room_tutorial_view.hpp"
#include "game/map/stage_flag.hpp"
#include "game/map/tower_ring_item_button.hpp"
#include "game/map/tween_map_deco_view.hpp"
#include "game/menus/options_popup.hpp"
#include "game/menus/room_view.hpp"
#include "game/widgets/gg_exo.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {

namespace {

using Args = std::vector<Value>;

std::string text_arg(const Value& v) { return std::string(v.string_or("")); }

// A map decoration draws its skeleton from the map's own folder of them,
// whose parts come with the map's texture group; one without a file there
// (or at the top of the folder) stands still and draws nothing.
class MapExo final : public GGExo {
public:
    MapExo(std::optional<Vec2> at_size, std::string name, std::string start, std::optional<double> factor,
           std::filesystem::path folder)
        : GGExo(at_size, std::move(name), std::move(start), factor), m_folder(std::move(folder)) {}
    void built() override {
        if (!exo_name.empty() && exo_name.find('/') == std::string::npos) {
            const std::string own = std::string(k_map_deco_group) + "/" + exo_name;
            if (has_skeleton(own)) exo_name = own;
        }
        if (has_skeleton(exo_name)) return GGExo::built();
        logger("map").debug("no skeleton for the map decoration %s", exo_name);
    }

private:
    bool has_skeleton(const std::string& name) const {
        std::error_code ec;
        for (SkeletalForm form : {SkeletalForm::exo3, SkeletalForm::exo, SkeletalForm::definition}) {
            if (std::filesystem::is_regular_file(m_folder / (name + "." + std::string(skeletal_extension(form))), ec))
                return true;
        }
        return false;
    }
    std::filesystem::path m_folder;
};

// The HUD's room buttons and the rooms they open.
struct HudRoom {
    const char* button;
    const char* room;
};
constexpr HudRoom k_hud_rooms[] = {
    {"button_map_heroes", "hero_room_view"},         {"button_map_towers", "tower_room_view"},
    {"button_map_powers", "power_room_view"},        {"button_map_upgrades", "upgrades_room_view"},
    {"button_map_shop", "shop_room_view"},           {"button_map_achievements", "achievements_room_view"},
    {"button_map_encyclopedia", "encyclopedia_room_view"},
};

constexpr const char* k_notices[] = {
    "timeline_tooltip_new_hero",        "timeline_tooltip_new_tower",       "timeline_tooltip_new_power",
    "timeline_tooltip_new_upgrade",     "timeline_tooltip_new_achievement", "timeline_tooltip_new_encyclopedia",
    "alert_heroes",                     "alert_towers",                     "alert_powers",
    "alert_upgrades",                   "alert_shop",                       "alert_achievements",
};

// The notices of the unit rooms: the kind of reward each announces, its room, its bubble and its dot.
struct UnitNotice {
    const char* kind;
    const char* room;
    const char* tooltip;
    const char* alert;
    const char* text;
};
constexpr UnitNotice k_unit_notices[] = {
    {"hero_", "hero_room_view", "timeline_tooltip_new_hero", "alert_heroes", "UNLOCK_NEW_HERO"},
    {"tower_", "tower_room_view", "timeline_tooltip_new_tower", "alert_towers", "UNLOCK_NEW_TOWER"},
    {"power_", "power_room_view", "timeline_tooltip_new_power", "alert_powers", "UNLOCK_NEW_POWER"},
};

// The slot's seen mark of a granted unit (its reward's name).
std::string seen_key(std::string_view reward) { return "new_" + std::string(reward); }

}  // namespace

const std::vector<std::string>& map_room_classes() {
    static const std::vector<std::string> names{"AchievementsRoomView", "ShopRoomView",   "EncyclopediaRoomView",
                                                "UpgradesRoomView",     "HeroRoomView",   "TowerRoomView",
                                                "PowerRoomView",        "ClaimRewardView", "DifficultyRoomView",
                                                "ProgressionRoomView"};
    return names;
}

MapScreen::MapScreen(MenuServices& s) : MenuScreen(s, "screen_map", "map") {
    // The paths' dots and the flags make many includes of small templates.
    zui().max_includes = 512;
    // The flags', stars', dots' cues and the decorations' breaks; the buttons' (common).
    required_sounds = {"map", "common"};
    required_textures.emplace_back(k_map_deco_group);
    const ShellTableRead read = read_shell_table(s.data / "map_data.tbl");
    if (!read.ok()) log().error("map data: %s", read.error);
    m_map_data = read.table;
    m_rules = MapRules::from(s.game_settings.get(), m_map_data.get());

    UiFactory& f = factory();
    f.add("MapView", {{}, [this](const Args&) { return std::make_unique<MapView>(*this); }});
    const std::string target = s.target.target;
    f.add("MapTouchView", {{}, [target](const Args&) { return std::make_unique<MapTouchView>(target); }});
    f.add("StageFlag5", {{"default_image_name", "focus_image_name"}, [this](const Args& a) {
                             return std::make_unique<StageFlag5>(*this, text_arg(a[0]), text_arg(a[1]));
                         }});
    const std::filesystem::path exos = s.data / "exoskeletons";
    f.add("GGExo", {{"size", "exo_name", "exo_animation", "exo_scale_factor"}, [exos](const Args& a) {
                        return std::make_unique<MapExo>(ui_vec_of(a[0]), text_arg(a[1]), text_arg(a[2]),
                                                        a[3].is_number() ? std::optional<double>(a[3].as_number())
                                                                         : std::nullopt,
                                                        exos);
                    }});
    add_tween_map_deco_class(f);
    add_tower_ring_class(f, *this);
    f.add("RoomTutorialView", {{}, [this](const Args&) { return std::make_unique<RoomTutorialView>(*this, m_map_data); }});
    add_room_base_classes(f);
    for (const std::string& cls : map_room_classes()) add_coming_room(f, *this, cls);
}

// --- the slot ---------------------------------------------------------------------

TablePtr MapScreen::map_slot() {
    Storage* st = services().storage;
    return st ? st->load_slot() : nullptr;
}

bool MapScreen::is_seen(std::string_view id) {
    const TablePtr slot = map_slot();
    const Table* seen = slot ? slot->get("seen").if_table() : nullptr;
    return seen && seen->get(id).truthy();
}

void MapScreen::set_seen(std::string_view id) {
    const TablePtr slot = map_slot();
    if (!slot) return;
    TablePtr seen = slot->get("seen").is_table() ? slot->get("seen").as_table() : Table::make();
    seen->set(id, true);
    slot->set("seen", Value(seen));
    services().storage->save_slot(slot);
}

bool MapScreen::equip_unit(std::string_view group, std::string_view name, int index) {
    Storage* st = services().storage;
    // A group's selection list: the heroes' team, the others' selected.
    const std::vector<Key> path{Key(group), Key(group == "heroes" ? "team" : "selected")};
    return st && index >= 1 && st->equip_unit(group, name, path, static_cast<std::size_t>(index));
}

StageDifficulty MapScreen::get_stage_max_difficulty(int level_idx) {
    (void)level_idx;
    // The difficulty room's rule: the main campaign's last stage won in any slot opens the hardest.
    const int last_main = services().game_settings
                              ? static_cast<int>(services().game_settings->get("main_campaign_levels").number_or(18))
                              : 18;
    Storage* st = services().storage;
    if (st && impossible_unlocked(*st, last_main)) return {static_cast<int>(DIFFICULTY_IMPOSSIBLE), {}};
    return {static_cast<int>(DIFFICULTY_HARD), last_main};
}

bool MapScreen::is_content_stage_unlocked(std::string_view full_name) {
    // A unit the map data ties to a stage opens with that stage.
    const Table* heroes = m_map_data ? m_map_data->get("hero_data_free").if_table() : nullptr;
    const Table* row = heroes ? heroes->get(full_name).if_table() : nullptr;
    if (!row || !row->get("available_at_stage").is_number()) return true;
    const TablePtr slot = map_slot();
    return stage_record(slot.get(), static_cast<int>(row->get("available_at_stage").as_number())) != nullptr;
}

// --- the screen ---------------------------------------------------------------------

MapView* MapScreen::map_view() const { return root() ? root()->ci_as<MapView>("map_view") : nullptr; }

MapTouchView* MapScreen::touch_view() { return root() ? root()->ci_as<MapTouchView>("map_touch_view") : nullptr; }

Vec2 MapScreen::screen_size() const { return root() ? root()->size : Vec2{screen().sw, screen().sh}; }

void MapScreen::queue_sound(const char* name) const {
    if (services().env.sounds) services().env.sounds->queue(name);
}

void MapScreen::built() {
    MapView* map = map_view();
    MapTouchView* touch = touch_view();
    if (touch && map) touch->set_puppet(map);
    bind_hud();
    write_counters();
    check_new_units();
    // A pending victory is taken into the slot once; what it opened is revealed now.
    m_unlock = {};
    if (const TablePtr slot = map_slot(); slot && slot->get("last_victory").is_table()) {
        m_unlock = apply_last_victory(*slot, m_rules);
        services().storage->save_slot(slot, std::nullopt, true);
        write_counters();
    }
    if (!map) return;
    for (int i = 1; i <= m_rules.last_level; ++i) {
        if (StageFlag5* f = map->flag(i)) {
            f->on_focused = [this](StageFlag5& flag) {
                MapView* m = map_view();
                // A pan would stop the reveal before it gives the input back.
                if (m && !m->revealing()) m->pan_to_map_coord(flag.pos.x, flag.pos.y, true);
            };
        }
    }
    // The shoulders step from flag to flag, with a sound at either end; from
    // the HUD they walk its buttons as everywhere else.
    root()->on_pad_fn = [this](std::string_view button) {
        const NavAction step = nav_action_for_button(button);
        const int dir = step == NavAction::next ? 1 : step == NavAction::previous ? -1 : 0;
        MapView* m = map_view();
        if (!dir || !m || !dynamic_cast<StageFlag5*>(root()->focused_view())) return false;
        m->focus_next_flag(dir);
        return true;
    };
    RoomTutorialView* tutorial = root()->ci_as<RoomTutorialView>("room_tutorial_view");
    pending_show_first_tutorial = tutorial && tutorial->should_show();
    if (m_unlock.empty()) {
        map->show_flags_unlocked();
        if (pending_show_first_tutorial) show_first_tutorial();
        present_star_rewards();
    } else {
        hide_bars();
        map->show_flags();
    }
}

void MapScreen::show_first_tutorial() {
    pending_show_first_tutorial = false;
    if (auto* t = root() ? root()->ci_as<RoomTutorialView>("room_tutorial_view") : nullptr) t->show();
}

bool MapScreen::back() {
    if (!popups().empty() || !view("button_map_options")) return false;
    queue_sound("GUIButtonCommon");
    open_options_popup(*this);
    return true;
}

bool MapScreen::menu_button() {
    if (!view("button_map_options")) return false;
    if (popups().empty()) return back();
    close_popup();
    return true;
}

void MapScreen::bind_hud() {
    for (const HudRoom& r : k_hud_rooms) {
        // The build's HUD twin lacks some buttons: those are passed over.
        if (!view(r.button)) continue;
        // What the build keeps from under-age players is not on their HUD.
        if (std::string_view(r.room) == "achievements_room_view" && services().can_show &&
            !services().can_show("achievements")) {
            view(r.button)->hidden = true;
            continue;
        }
        const std::string room = r.room;
        on_click(r.button, [this, room] {
            queue_sound("GUIButtonCommon");
            open_room(room);
        });
    }
    if (view("button_map_options")) {
        on_click("button_map_options", [this] {
            queue_sound("GUIButtonCommon");
            open_options_popup(*this);
        });
    }
    // The star counter (the phones' bar, the desktop's plate) leads to the star rewards.
    for (const char* stars : {"button_map_rewards_bar", "group_map_stars"}) {
        if (!view(stars)) continue;
        on_click(stars, [this] {
            queue_sound("GUIButtonCommon");
            open_room("progression_room_view");
        });
    }
}

void MapScreen::write_counters() {
    const TablePtr slot = map_slot();
    if (auto* stars = root() ? root()->ci_as<ZLabel>("label_map_stars") : nullptr) {
        const SlotProgress p = services().game_settings ? get_slot_progress(slot.get(), *services().game_settings)
                                                        : SlotProgress{};
        stars->text = std::to_string(static_cast<long>(std::max(0.0, p.total)));
    }
    update_gems(slot ? slot->get("gems").number_or(0) : 0);
}

void MapScreen::update_gems(double total) {
    if (auto* gems = root() ? root()->ci_as<ZLabel>("label_map_gems") : nullptr) {
        gems->text = std::to_string(static_cast<long>(total));
    }
}

void MapScreen::show_bars() {
    if (ZView* hud = view("group_map_hud")) hud->hidden = false;
}

void MapScreen::hide_bars() {
    if (ZView* hud = view("group_map_hud")) hud->hidden = true;
}

std::vector<std::string> MapScreen::granted_units(std::string_view kind) {
    if (!m_unit_rewards) {
        m_unit_rewards.emplace();
        const ShellTableRead r = read_shell_table(services().data / "progression_rewards.tbl");
        if (!r.ok()) log().error("%s", r.error);
        for (const Value& v : r.ok() ? r.table->array() : std::vector<Value>{}) {
            const Table* t = v.if_table();
            if (t && t->get("name").is_string()) m_unit_rewards->emplace_back(t->get("name").as_string(), t->get("stars").number_or(0));
        }
    }
    const TablePtr slot = map_slot();
    const Table* progression = slot ? slot->get("progression").if_table() : nullptr;
    const double claimed = progression ? progression->get("last_stars").number_or(0) : 0;
    std::vector<std::string> out;
    for (const auto& [name, stars] : *m_unit_rewards)
        if (stars <= claimed && name.starts_with(kind)) out.push_back(name);
    return out;
}

void MapScreen::check_new_units() {
    for (const char* id : k_notices) {
        if (ZView* v = view(id)) v->hidden = true;
    }
    // A unit a claimed reward granted is news until the player opens its room.
    for (const UnitNotice& n : k_unit_notices) {
        const std::vector<std::string> units = granted_units(n.kind);
        if (std::ranges::none_of(units, [this](const std::string& u) { return !is_seen(seen_key(u)); })) continue;
        if (auto* tip = dynamic_cast<GGTimeline*>(view(n.tooltip))) {
            tip->hidden = false;
            if (auto* l = tip->ci_as<ZLabel>("label_tooltip_new_item")) l->text = text(n.text);
            tip->start("loop", true);
        }
        if (ZView* dot = view(n.alert)) dot->hidden = false;
    }
    // A room that holds something to take now (points that buy a node, an
    // earned reward not claimed): its dot, until it is taken.
    static constexpr std::pair<const char*, const char*> k_points[] = {
        {"hero_room_view", "alert_heroes"},
        {"power_room_view", "alert_powers"},
        {"upgrades_room_view", "alert_upgrades"},
        {"achievements_room_view", "alert_achievements"}};
    for (const auto& [room, alert] : k_points) {
        const auto* r = dynamic_cast<const RoomView*>(view(room));
        if (ZView* dot = view(alert); dot && r && r->has_something_to_take()) dot->hidden = false;
    }
}

void MapScreen::mark_units_seen(std::string_view room_id) {
    for (const UnitNotice& n : k_unit_notices) {
        if (room_id != n.room) continue;
        const TablePtr slot = map_slot();
        if (!slot) return;
        TablePtr seen = slot->get("seen").is_table() ? slot->get("seen").as_table() : Table::make();
        bool changed = false;
        for (const std::string& u : granted_units(n.kind)) {
            if (seen->get(seen_key(u)).truthy()) continue;
            seen->set(seen_key(u), true);
            changed = true;
        }
        if (!changed) return;
        slot->set("seen", Value(seen));
        services().storage->save_slot(slot);
        check_new_units();
    }
}

void MapScreen::reveal_done() {
    show_bars();
    if (pending_show_first_tutorial) show_first_tutorial();
    present_star_rewards();
}

void MapScreen::present_star_rewards() {
    // The stars a victory brought may reach rewards: their cards, once each.
    if (auto* cards = root() ? dynamic_cast<StarRewardPresenter*>(root()->ci("claim_rewards_view")) : nullptr)
        cards->present_pending_star_rewards();
}

void MapScreen::show_level(int level_idx) {
    if (MapView* map = map_view(); map && map->revealing()) return;
    open_level_select(*this, *this, level_idx);
}

void MapScreen::start_level(int level_idx, int mode) {
    const TablePtr slot = map_slot();
    const double difficulty = slot ? slot->get("difficulty").number_or(DIFFICULTY_NORMAL) : DIFFICULTY_NORMAL;
    finish(Value(Table::make_record({{"next_item_name", "game"},
                                     {"level_idx", level_idx},
                                     {"level_mode", mode},
                                     {"level_difficulty", difficulty}})));
}

void MapScreen::open_room(std::string_view room_id) {
    if (auto* room = root() ? root()->ci_as<RoomView>(room_id) : nullptr) {
        mark_units_seen(room_id);
        room->show();
        // A tutorial that walks on into the room stays over it.
        if (auto* t = root()->ci_as<RoomTutorialView>("room_tutorial_view"); t && t->running()) t->take_input();
        return;
    }
    // A room the layout does not hold yet: the coming panel, and back.
    show_popup("room_coming");
    if (ZView* back = !popups().empty() ? popups().back()->ci("button_room_back") : nullptr) {
        back->on_click_fn = [this](ZView&) { close_popup(); };
    }
}

void MapScreen::hide_room(std::string_view room_id) {
    // The claim cards, the star rewards and the achievements close here: the
    // room fades and is gone, and the input is the map's again.
    if (auto* room = root() ? root()->ci_as<RoomView>(room_id) : nullptr) room->hide();
}

void MapScreen::room_closed(std::string_view room_id) {
    (void)room_id;
    // What was spent in the room may clear its dot.
    check_new_units();
}

// --- input -------------------------------------------------------------------------

MapTouchView* MapScreen::free_touch_view() {
    MapTouchView* t = touch_view();
    return t && popups().empty() && !t->disabled() ? t : nullptr;
}

void MapScreen::mousemoved(double x, double y, double dx, double dy, bool touch) {
    if (!touch) m_pointer = {x, y};
    MenuScreen::mousemoved(x, y, dx, dy, touch);
}

void MapScreen::wheelmoved(double dx, double dy) {
    if (MapTouchView* t = free_touch_view(); t && dy != 0) {
        const Vec2 at = to_layout(m_pointer);
        t->on_scroll(dy > 0 ? "wu" : "wd", at.x, at.y, false);
    }
    MenuScreen::wheelmoved(dx, dy);
}

void MapScreen::touchpressed(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
    if (MapTouchView* t = free_touch_view()) {
        const Vec2 at = to_layout({x, y});
        t->on_touch_down(id, at.x, at.y);
    }
    MenuScreen::touchpressed(id, x, y, dx, dy, pressure);
}

void MapScreen::touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
    if (MapTouchView* t = touch_view()) {
        const Vec2 at = to_layout({x, y});
        t->on_touch_up(id, at.x, at.y);
    }
    MenuScreen::touchreleased(id, x, y, dx, dy, pressure);
}

void MapScreen::touchmoved(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
    if (MapTouchView* t = free_touch_view()) {
        const Vec2 at = to_layout({x, y});
        t->on_touch_move(id, at.x, at.y);
        // While two fingers pinch, the map's own drag stays still.
        if (t->fingers() > 1) return;
    }
    MenuScreen::touchmoved(id, x, y, dx, dy, pressure);
}

}  // namespace zq
