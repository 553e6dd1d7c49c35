#pragma once
// What the level select's tests share: a map screen of one stage flag, a
// player with a slot over it, a stage the player has won, and where a tap
// lands on a view.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/ui/view.hpp"
#include "game/map/level_select.hpp"
#include "game/map/level_select_rules.hpp"
#include "game/map/level_select_view.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq::level_select_kit {

/// Stage `stage` won in `mode` at `difficulty`, with `stars`.
inline void win(Table& slot, int stage, double mode, int difficulty, double stars = 3) {
    Table& levels = *slot.get("levels").as_table();
    const Key at(static_cast<double>(stage));
    if (!levels.get(at).is_table()) levels.set(at, Table::make());
    Table& record = *levels.get(at).as_table();
    record.set(Key(mode), static_cast<double>(difficulty));
    record.set("stars", stars);
}

/// The middle of a view's touch rectangle (a button's may lie around its
/// origin), else of the view, on the screen.
inline Vec2 centre(const ZView& v) {
    const auto* b = dynamic_cast<const GG5Button*>(&v);
    if (b && b->hit_rect) {
        const Affine t = v.world_transform();
        const double x = b->hit_rect->x + b->hit_rect->w / 2, y = b->hit_rect->y + b->hit_rect->h / 2;
        return {t.apply_x(x, y), t.apply_y(x, y)};
    }
    const PixelRect r = v.screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// Whether the view draws anything of its own: an image, a canvas or a text.
inline bool draws(const ZView& v) {
    if (!v.image_name.empty() || v.canvas) return true;
    const auto* l = dynamic_cast<const ZLabel*>(&v);
    return l && !l->text.empty();
}

// The shown views (not hidden, not see-through) drawn after `target` (outside its own tree) over the middle
// of its box (half its width, a third of its height): what covers it on the
// screen. The tree of `except` (the target's own row, say) does not count.
inline std::vector<std::string> drawn_over(const ZView& root, const ZView& target, const ZView* except = nullptr) {
    const PixelRect t = target.screen_rect();
    const PixelRect core{t.x + t.w / 4, t.y + t.h / 3, t.w / 2, t.h / 3};
    std::vector<std::string> out;
    bool after = false;
    const std::function<void(const ZView&, bool)> walk = [&](const ZView& v, bool excepted) {
        if (v.hidden || v.alpha <= 0) return;
        if (&v == &target) {
            after = true;
            return;
        }
        excepted = excepted || &v == except;
        if (after && !excepted && draws(v)) {
            const PixelRect r = v.screen_rect();
            if (r.x < core.x + core.w && core.x < r.x + r.w && r.y < core.y + core.h && core.y < r.y + r.h)
                out.push_back(v.id.empty() ? v.image_name : v.id);
        }
        for (const auto& c : v.children()) walk(*c, excepted);
    };
    walk(root, false);
    if (!after) out.push_back("(itself not drawn)");
    return out;
}


// A map of one flag that opens its stage's window, and the map's answers.
class FlagMap final : public MenuScreen, public MapHost {
public:
    explicit FlagMap(MenuServices& s) : MenuScreen(s, "test_flag_map", "map") {
        zui().add_text("test_flag_map",
                       "return { class = 'ZWindow', children = {"
                       " { id = 'flag_01', class = 'GG5Button', pos = v(100, 100), size = v(120, 80),"
                       "   default_image_name = 'room_coming_button_back_0001' } } }");
    }
    int max_difficulty = 3;
    std::set<std::string> locked_units;
    std::vector<std::pair<int, int>> started;

    void show_level(int level) override { open_level_select(*this, *this, level); }
    void start_level(int level, int mode) override {
        started.emplace_back(level, mode);
        const LevelStart s = level_start_of(services().storage->load_slot(), level, mode, services().game_settings);
        TablePtr out = Table::make();
        out->set("level", static_cast<double>(s.level));
        out->set("mode", s.mode);
        out->set("difficulty", static_cast<double>(s.difficulty));
        TablePtr heroes = Table::make(), towers = Table::make();
        for (const std::string& h : s.heroes) heroes->push(Value(h));
        for (const std::string& t : s.towers) towers->push(Value(t));
        out->set("heroes", heroes);
        out->set("towers", towers);
        finish(Value(out));
    }
    StageDifficulty get_stage_max_difficulty(int) override { return {max_difficulty, 5}; }
    bool is_content_stage_unlocked(std::string_view name) override { return !locked_units.contains(std::string(name)); }
    bool equip_unit(std::string_view group, std::string_view name, int index) override {
        return services().storage->equip_unit(group, name, {Key(group), Key("selected")}, static_cast<std::size_t>(index));
    }
    bool is_seen(std::string_view id) override {
        TablePtr s = services().storage->load_slot();
        const Table* seen = s ? s->get("seen").if_table() : nullptr;
        return seen && seen->get(id).truthy();
    }
    void set_seen(std::string_view id) override {
        TablePtr s = services().storage->load_slot();
        if (!s) return;
        if (!s->get("seen").is_table()) s->set("seen", Table::make());
        s->get("seen").as_table()->set(id, true);
        services().storage->save_slot(s);
    }
    void update_gems(double) override {}
    void show_bars() override {}
    void hide_bars() override {}
    void check_new_units() override {}
    void open_room(std::string_view) override {}
    void hide_room(std::string_view) override {}
    void room_closed(std::string_view) override {}

protected:
    void built() override {
        on_click("flag_01", [this] { show_level(1); });
    }
};

// The star progression opens the other modes at 3 stars (no data file of
// the game has its rewards yet).
inline void open_modes_at_three_stars(MenuPlay& p) {
    TablePtr rewards = Table::make();
    rewards->push(Value(Table::make_record({{"name", Value("reward_modes_unlock")}, {"stars", Value(3.0)}})));
    p.game_settings = p.game_settings->deep_copy();
    p.game_settings->set("progression_rewards", rewards);
    p.services.game_settings = p.game_settings;
}

// A player with slot 1 active; `prepare` sets what they reached before.
struct Player {
    explicit Player(std::function<void(Table&)> prepare = {}, MenuPlayOptions o = {}, bool modes_open = false)
        : p(std::move(o)) {
        add_level_select_classes(p.services);
        if (modes_open) open_modes_at_three_stars(p);
        p.storage->create_slot(1);
        p.storage->set_active_slot(1);
        TablePtr slot = p.storage->load_slot();
        // The difficulty was asked on an earlier visit, unless a test asks again.
        slot->set("seen", Table::make_record({{"difficulty", Value(true)}}));
        if (prepare) prepare(*slot);
        p.storage->save_slot(slot);
        map = &p.open<FlagMap>();
    }
    /// A click in the middle of the view's touch rectangle.
    void tap(std::string_view id) {
        EXPECT_TRUE(p.shown(id)) << id << " is not shown";
        if (ZView* v = p.view(id)) p.click(centre(*v));
    }
    LevelSelectView& open_flag() {
        p.click_view("flag_01");
        p.frames(2);
        auto* v = dynamic_cast<LevelSelectView*>(map->view("level_select_view"));
        EXPECT_TRUE(v && v->is_open());
        return *v;
    }
    TablePtr slot() { return p.storage->load_slot(); }
    MenuPlay p;
    FlagMap* map = nullptr;
};


}  // namespace zq::level_select_kit
