// The world map: drag with inertia, the flags and paths from the slot, the
// decorations by progress, the reveal of a victory, the focus walk and pans.
#include "game/map/map_view.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/engine/media.hpp"
#include "framework/ui/window.hpp"
#include "game/map/map_touch_view.hpp"
#include "game/map/stage_flag.hpp"
#include "game/widgets/gg_exo.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {

namespace {

constexpr double k_far_past_end = 1e9;

// Won means a campaign result of 1 or more; a missing record or result counts as not won.
bool won(const Table* slot, int stage) {
    const Table* r = stage_record(slot, stage);
    return r && r->get(Key(GAME_MODE_CAMPAIGN)).number_or(0) >= 1;
}

// Restarts the exo on `name` from time 0. Clearing on_exo_finished keeps the follow-up of an
// earlier play_once from firing when this animation ends.
void set_anim(GGExo& e, const std::string& name, bool looping) {
    e.exo_animation = name;
    e.ts = 0;
    e.runs = 0;
    e.loop = looping;
    e.on_exo_finished = nullptr;
}

// Plays `name` once, then `then`; a decoration without a skeleton to play
// goes to its end state at once.
void play_once(GGExo& e, const std::string& name, std::function<void(GGExo&)> then) {
    // Has to come first, since set_anim clears the callback assigned below.
    set_anim(e, name, false);
    if (!e.playable()) {
        then(e);
        return;
    }
    e.on_exo_finished = [then = std::move(then)](GGExo& x, int) {
        x.on_exo_finished = nullptr;
        then(x);
    };
}

std::function<void(GGExo&)> then_loop(const std::string& name) {
    return [name](GGExo& x) { set_anim(x, name, true); };
}

}  // namespace

MapView::MapView(MapViewOwner& owner) : m_owner(owner) {
    can_drag = true;
    // Presses on the map reach the flags under the touch layer's pass-through only.
    propagate_on_click = propagate_on_down = propagate_on_up = false;
}

void MapView::built() {
    m_flags = ci("group_map_flags");
    m_paths = ci("group_map_paths");
}

StageFlag5* MapView::flag(int stage) const {
    return m_flags ? m_flags->ci_as<StageFlag5>(format("flag_%02i", stage)) : nullptr;
}

GGTimeline* MapView::path(int stage) const {
    return m_paths ? m_paths->ci_as<GGTimeline>(format("path_%02i", stage)) : nullptr;
}

GGExo* MapView::deco(const char* deco_id) const { return ci_as<GGExo>(deco_id); }

Vec2 MapView::clamped(Vec2 p) const {
    auto axis = [](double v, double origin, double extent) {
        // The limits can have a negative size, while std::clamp needs lo <= hi: origin 0 and
        // extent -400 give the range -400 to 0, so 50 becomes 0.
        const double lo = std::min(origin, origin + extent), hi = std::max(origin, origin + extent);
        return std::clamp(v, lo, hi);
    };
    return {axis(p.x, drag_limits.origin.x, drag_limits.size.x), axis(p.y, drag_limits.origin.y, drag_limits.size.y)};
}

void MapView::on_down(int button, double x, double y) {
    ZImageView::on_down(button, x, y);
    // A press catches a fling.
    reset_inertia();
}

void MapView::on_drag(double dx, double dy) {
    if (!can_drag) return;
    // A drag takes over from a running pan. The reveal is a script on this same view, so
    // cancelling during it would end it before it turns the input back on.
    if (UiTweens* tw = tweens(); tw && !m_revealing) tw->cancel(this);
    m_dragging = true;
    const Vec2 before = pos;
    pos = clamped({pos.x + dx, pos.y + dy});
    // Adds up how far the map really moved after clamping, over all drag calls of a frame, so
    // pushing against an edge builds no speed.
    m_moved = {m_moved.x + pos.x - before.x, m_moved.y + pos.y - before.y};
}

void MapView::on_drag_end() { m_dragging = false; }

void MapView::update(double dt) {
    ZImageView::update(dt);
    if (dt <= 0) return;
    // A frame without a drag call gives speed 0, so holding still before letting go leaves no
    // fling. After on_drag_end the last speed carries on below.
    if (m_dragging) {
        // The fling keeps the speed of the last frame of the drag.
        m_velocity = {m_moved.x / dt, m_moved.y / dt};
        m_moved = {0, 0};
        return;
    }
    m_moved = {0, 0};
    if (!can_drag || std::hypot(m_velocity.x, m_velocity.y) < inertia_stop_speed) {
        m_velocity = {0, 0};
        return;
    }
    const Vec2 want{pos.x + m_velocity.x * dt, pos.y + m_velocity.y * dt};
    pos = clamped(want);
    // An edge stops the fling along its axis.
    if (pos.x != want.x) m_velocity.x = 0;
    if (pos.y != want.y) m_velocity.y = 0;
    // Exponential decay makes the loss of speed independent of the frame rate. With damping 6 and
    // stop speed 8, a fling at 1000 units per second is down to about 50 after half a second and
    // ends after about 0.8.
    const double keep = std::exp(-inertia_damping * dt);
    m_velocity = {m_velocity.x * keep, m_velocity.y * keep};
}

void MapView::pan_to_map_coord(double x, double y, bool animated) {
    // The point's offset from the map's origin at the current scale.
    const Affine m = local_transform();
    const double ox = m.apply_x(x, y) - pos.x, oy = m.apply_y(x, y) - pos.y;
    const Vec2 screen = m_owner.screen_size();
    // An offset of 700 on a screen 1000 wide asks for x = -200, which puts the point in the middle
    // unless the limits pull it back.
    const Vec2 target = clamped({screen.x / 2 - ox, screen.y / 2 - oy});
    UiTweens* tw = tweens();
    if (!animated || !tw) {
        pos = target;
        return;
    }
    // An older tween or a fling would go on moving the map against this pan.
    tw->cancel(this);
    reset_inertia();
    tw->tween_fields(*this, {{"x", target.x}, {"y", target.y}}, 0.5, EaseKind::quad_out);
}

// Starts from the focused flag plus `dir`, or from stage 1 when no flag has the focus, and skips
// hidden or absent flags: from 3 with +1, a hidden 4 leads to 5. If none is left that way, it
// plays a sound and leaves the focus alone. `dir` must not be 0, as the search would then stay on
// a hidden flag.
void MapView::focus_next_flag(int dir) {
    const int n = m_flags ? static_cast<int>(m_flags->children().size()) : 0;
    auto refuse = [this] {
        if (env && env->sounds) env->sounds->queue("GUIButtonCommon");
    };
    int index = 1;
    ZWindow* w = window();
    if (auto* f = w ? dynamic_cast<StageFlag5*>(w->focused_view()) : nullptr; f && f->level_idx > 0) {
        index = f->level_idx + dir;
        if (index < 1 || index > n) return refuse();
    }
    StageFlag5* found = flag(index);
    while ((!found || found->hidden) && index + dir >= 1 && index + dir <= n) {
        index += dir;
        found = flag(index);
    }
    if (!found || found->hidden) return refuse();
    if (w) w->move_focus(found);
}

// Gives flag_pass a blank start: it skips stages without a record, which would otherwise keep
// their old look.
void MapView::clear_flags() {
    for (int i = 1; i <= m_owner.map_rules().last_level; ++i) {
        if (StageFlag5* f = flag(i)) f->set_mode("hidden");
        if (GGTimeline* p = path(i)) p->hidden = true;
    }
}

// Brings the decorations to the state the won stages call for. Where the last victory calls for a
// change, it is played once before the end state takes over; otherwise the end state is set at
// once. Some decorations are left untouched while their stage is not won, so they rely on the
// state they start in.
void MapView::show_decos() {
    const TablePtr slot_ptr = m_owner.map_slot();
    const Table* slot = slot_ptr.get();
    const UnlockData& u = m_owner.unlock_data();
    auto is_new = [&](int stage) { return u.new_level && *u.new_level == stage; };
    // No stars before means a first win. Stages 18 and 23 use this test, so winning them again for
    // more stars does not repeat the scene.
    auto first_win_revealed = [&](int stage) {
        return u.show_stars_level && *u.show_stars_level == stage && u.star_count_before == 0;
    };
    auto sound = [this](const char* name) {
        if (env && env->sounds) env->sounds->queue(name);
    };
    auto shown = [](GGExo* e, bool on) {
        if (e) e->hidden = !on;
    };

    if (GGExo* e = deco("exo_s4_crane")) e->hidden = won(slot, 4);
    if (GGExo* e = deco("exo_s4_wall"); e && won(slot, 4)) {
        if (is_new(5)) {
            sound("GUIMapStage4WallBreak");
            play_once(*e, "run", then_loop("idle_2"));
        } else {
            set_anim(*e, "idle_2", true);
        }
    }
    GGExo* tree = deco("exo_s5_tree");
    shown(tree, won(slot, 5));
    if (tree && won(slot, 5)) {
        if (is_new(6)) {
            sound("GUIMapStage5ForestBurn");
            play_once(*tree, "run", then_loop("idle"));
        } else {
            set_anim(*tree, "idle", true);
        }
    }
    if (GGExo* e = deco("exo_s5_light"); e && won(slot, 5)) {
        if (is_new(6)) {
            play_once(*e, "off", then_loop("idle_off"));
        } else {
            set_anim(*e, "idle_off", true);
        }
    }
    if (GGExo* e = deco("exo_s8_templars")) e->hidden = won(slot, 8);
    if (GGExo* e = deco("exo_s8_wall"); e && won(slot, 8)) {
        if (is_new(9)) {
            sound("GUIMapStage8FortressBreak");
            play_once(*e, "run", then_loop("idle_2"));
        } else {
            set_anim(*e, "idle_2", true);
        }
    }
    // The mountain walls of stages 10 and 11 break and show what they hid.
    auto wall_reveals = [&](const char* wall_id, std::vector<GGExo*> behind, int after, int opens) {
        // Hidden first, so that what stands behind stays out of sight until stage `after` is won
        // and the wall has finished breaking.
        for (GGExo* b : behind) shown(b, false);
        GGExo* wall = deco(wall_id);
        if (!won(slot, after)) return;
        // Captures `behind` by value, because the wall's animation can end after show_decos has
        // returned.
        auto open = [behind](GGExo& w) {
            w.hidden = true;
            for (GGExo* b : behind) {
                if (b) b->hidden = false;
            }
        };
        if (wall && is_new(opens)) {
            wall->hidden = false;
            play_once(*wall, "run", open);
        } else {
            if (wall) wall->hidden = true;
            for (GGExo* b : behind) shown(b, true);
        }
    };
    wall_reveals("exo_s10_mountain_wall", {deco("exo_s10_jt")}, 9, 10);
    wall_reveals("exo_s11_mountain_wall", {deco("exo_s11_spider"), deco("exo_s11_spider_eyes")}, 10, 11);
    const bool s12 = won(slot, 11) && stage_record(slot, 12);
    GGExo* torches = deco("exo_s12_torches");
    shown(torches, s12);
    if (GGExo* e = deco("exo_s12_mountain_wall"); e && s12) {
        if (is_new(12)) {
            sound("GUIMapStage11RockBreak");
            play_once(*e, "run", [](GGExo& w) { w.hidden = true; });
        } else {
            e->hidden = true;
        }
    }
    if (torches && s12 && !is_new(12)) set_anim(*torches, "run", true);
    shown(deco("exo_s13_sunray_tower"), won(slot, 13));
    if (GGExo* e = deco("exo_s15_swamp"); e && won(slot, 15)) {
        if (is_new(16)) {
            play_once(*e, "start", then_loop("loop"));
        } else {
            set_anim(*e, "loop", true);
        }
    }
    GGExo* rotten = deco("exo_s16_rotten_forest");
    shown(rotten, won(slot, 16));
    if (rotten && won(slot, 16)) {
        if (is_new(17)) {
            play_once(*rotten, "start", then_loop("idle"));
        } else {
            set_anim(*rotten, "idle", true);
        }
    }
    if (GGExo* e = deco("exo_s18_tower"); e && won(slot, 18)) {
        if (first_win_revealed(18)) {
            sound("GUIMapStage18TowerReveal");
            play_once(*e, "run", then_loop("idle_2"));
        } else {
            set_anim(*e, "idle_2", true);
        }
    }
    // Named for stage 24 but driven by the win of stage 23.
    if (GGExo* e = deco("exo_s24_twilights"); e && won(slot, 23)) {
        if (first_win_revealed(23)) {
            play_once(*e, "idle_in_2", then_loop("idle_2"));
        } else {
            set_anim(*e, "idle_2", true);
        }
    }
}

void MapView::center_map_on_flags(int new_flag, int last_flag) {
    const StageFlag5* a = flag(new_flag);
    const StageFlag5* b = flag(last_flag);
    // If either flag is absent, the middle of the map is used, which also covers the -1 that
    // center_map passes when no stage is pending.
    const Vec2 target = a && b ? Vec2{(a->pos.x + b->pos.x) / 2, (a->pos.y + b->pos.y) / 2} : Vec2{size.x / 2, size.y / 2};
    pan_to_map_coord(target.x, target.y, false);
}

// Picks the two flags to frame. The last victory's changes go first, in the order heroic, iron,
// new stage, stars, mode; failing those, the first stage with a record but no result is paired
// with the one before it, so a pending stage 7 gives 7 and 6.
void MapView::center_map() {
    const TablePtr slot = m_owner.map_slot();
    const UnlockData& u = m_owner.unlock_data();
    int first_pending = -1;
    for (int i = 1; i <= m_owner.map_rules().last_level; ++i) {
        const Table* rec = stage_record(slot.get(), i);
        if (rec && !has_any_result(rec)) {
            first_pending = i;
            break;
        }
    }
    std::pair<int, int> pair{first_pending, first_pending - 1};
    if (u.heroic_level) {
        pair = {*u.heroic_level, *u.heroic_level};
    } else if (u.iron_level) {
        pair = {*u.iron_level, *u.iron_level};
    } else if (u.new_level) {
        pair = {*u.new_level, *u.new_level - 1};
    } else if (u.show_stars_level) {
        pair = {*u.show_stars_level, *u.show_stars_level};
    } else if (u.mode_level) {
        pair = {*u.mode_level, *u.mode_level};
    } else if (pair.second < 1) {
        // Stage 1 has none before it, so the pair 1 and 0 becomes 1 and 1.
        pair.second = pair.first;
    }
    center_map_on_flags(pair.first, pair.second);
}

// Sets flags and paths from the slot, but holds back what the last victory changed so that
// reveal() can animate the difference: newly unlocked flags and paths stay hidden, stars stay at
// star_count_before, and the flag of mode_level is not yet complete. With `reveal_after` the
// notification marks and the iron and heroic looks are skipped.
void MapView::flag_pass(bool reveal_after) {
    const TablePtr slot_ptr = m_owner.map_slot();
    const Table* slot = slot_ptr.get();
    const Table* seen = slot ? slot->get("seen").if_table() : nullptr;
    const UnlockData& u = m_owner.unlock_data();
    const MapRules& rules = m_owner.map_rules();
    auto unlocked = [&](int i) {
        return std::find(u.unlocked_levels.begin(), u.unlocked_levels.end(), i) != u.unlocked_levels.end();
    };
    // Filled again only with `reveal_after`; reveal() reads it to decide whether to play a
    // completion.
    m_completed.clear();
    for (int i = 1; i <= rules.last_level; ++i) {
        const Table* record = stage_record(slot, i);
        if (!record) continue;
        GGTimeline* p = path(i);
        // A newly unlocked stage keeps its path hidden, because reveal() starts a path only if it
        // finds it hidden.
        if (p && !unlocked(i)) {
            p->hidden = false;
            p->jump(k_far_past_end, true);
        }
        StageFlag5* f = flag(i);
        if (!f) {
            logger("map_view").error("could not find flag index %i", i);
            continue;
        }
        f->set_data(record);
        f->set_mode("nostar");
        f->show_noti(false);
        if (unlocked(i)) f->hidden = true;
        const bool stars_here = u.show_stars_level && *u.show_stars_level == i;
        if (has_mode(record, GAME_MODE_CAMPAIGN) && record->has("stars")) {
            // On a first win the flag stays "nostar" until reveal() switches it. With 1 star
            // before and 3 now, the flag shows 1 here and reveal() adds the second and third.
            if (!(stars_here && u.star_count_before == 0)) f->set_mode("campaign");
            f->set_stars(stars_here ? u.star_count_before : static_cast<int>(record->get("stars").number_or(0)));
        }
        if (reveal_after) {
            if (stage_complete(record, i, rules)) {
                m_completed.insert(i);
                if (!(u.mode_level && *u.mode_level == i)) f->set_mode("complete");
            }
            continue;
        }
        const bool is_seen = seen && seen->get(flag_seen_key(i)).truthy();
        // The flag just before a newly unlocked one gets no mark either: with 5 unlocked, both 4
        // and 5 go without.
        if (!is_seen && !unlocked(i) && !unlocked(i + 1)) f->show_noti(true);
        if (has_mode(record, GAME_MODE_IRON) && !(u.iron_level && *u.iron_level == i)) {
            f->set_mode("iron");
            f->show_noti(false);
        }
        if (has_mode(record, GAME_MODE_HEROIC) && !(u.heroic_level && *u.heroic_level == i)) {
            f->set_heroic();
            f->show_noti(false);
        }
    }
    center_map();
}

void MapView::show_flags_unlocked() {
    clear_flags();
    show_decos();
    flag_pass(false);
}

// Locks the input, sets the look from before the victory and starts reveal() as a script. Clearing
// the touches keeps an interrupted pinch from going on once the layer is enabled again.
void MapView::show_flags() {
    clear_flags();
    show_decos();
    MapTouchView* touch = m_owner.touch_view();
    if (touch) {
        touch->disable();
        touch->clear_touches();
    }
    if (m_flags) m_flags->disable(false);
    m_revealing = true;
    flag_pass(true);
    UiTweens* tw = tweens();
    if (!tw) return;
    tw->cancel(this);
    tw->script(this, reveal(*tw));
}

// Walks the stages upwards, each step waiting for the one before: a win of stage 4 that opens 5
// plays the stars of 4, then the path of 5, then its flag. A flag is disabled while it is
// animated.
Task<> MapView::reveal(UiTweens& tw) {
    // The script starts on the runner's next update.
    co_await tw.wait(1e-6);
    const TablePtr slot = m_owner.map_slot();
    // A copy, since the script runs over many frames and must not see the owner's data change
    // midway.
    const UnlockData u = m_owner.unlock_data();
    for (int i = 1; i <= m_owner.map_rules().last_level; ++i) {
        const Table* record = stage_record(slot.get(), i);
        if (!record) continue;
        StageFlag5* f = flag(i);
        if (f && u.show_stars_level && *u.show_stars_level == i) {
            f->disable(false);
            f->set_stars(u.star_count_before);
            co_await tw.wait(0.5);
            if (!has_mode(record, GAME_MODE_IRON)) {
                f->set_mode("campaign", true);
                co_await tw.wait(1);
            }
            const int total = static_cast<int>(record->get("stars").number_or(0));
            // Going from 1 star to 3 plays stars 2 and 3, with 0.43 seconds for each; without a
            // gain nothing plays.
            for (int j = u.star_count_before + 1; j <= total; ++j) {
                f->animate_star(j);
                co_await tw.wait(0.43);
            }
            f->enable();
        }
        if (f && m_completed.contains(i) && u.mode_level && *u.mode_level == i) {
            f->disable(false);
            co_await tw.wait(0.5);
            f->set_mode("complete", true);
            co_await tw.wait(1.25);
            f->enable();
        }
        GGTimeline* p = path(i);
        if (p && p->hidden && u.new_level && *u.new_level == i) {
            p->hidden = false;
            p->start();
            // Frames over frames per second give the path's running time in seconds: 45 frames at
            // the default 30 take 1.5.
            co_await tw.wait(p->frame_duration / p->fps.value_or(30));
        }
        if (f && std::find(u.unlocked_levels.begin(), u.unlocked_levels.end(), i) != u.unlocked_levels.end()) {
            f->disable(false);
            f->set_mode("new_flag", true);
            co_await tw.wait(1);
            f->enable();
        }
    }
    // enable() also sets the map's can_drag again. m_revealing is cleared before reveal_done(), so
    // the owner already finds revealing() false there.
    if (MapTouchView* touch = m_owner.touch_view()) touch->enable();
    if (m_flags) m_flags->enable();
    m_revealing = false;
    m_owner.reveal_done();
}

}  // namespace zq
