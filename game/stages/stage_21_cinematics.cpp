// Stage 21's cinematics: the intro (the princesses marched into the
// fortress, the captives in their cage, the heroes and their escorts walking
// in, the bombing that blows the camp's front open, the climbers and the
// boss's taunt) and the wave-6 transition (the bombing that breaks the
// lower gate, the three hunters' march). Both bombings are one operation
// driven by the tables below; the explosion, the masks' fade and the
// picture-in-picture are their effects.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stage_21_kit.hpp"

namespace zq::game::s21 {
namespace {

constexpr double k_cam_time = 1.5;
// Seconds from the start of the picture-in-picture to the explosion, counted in frames of a
// thirtieth: 106 frames are about 3.53 seconds.
constexpr double k_pip_to_explosion = 106.0 / 30;
// Agrees with the first shake in the intro's table, at frame 22; move both together.
constexpr double k_first_impact = 22.0 / 30;
constexpr double k_mask_fade_time = 0.1;
constexpr Vec2 k_princess_cam{655, 485};
constexpr double k_princess_zoom = 1.45;
constexpr double k_princess_speed = 60;
constexpr Vec2 k_princess_door{830, 558};
constexpr double k_heroes_after_cam = 0.8;
constexpr double k_escort_spacing = 50;
// Start and goal are paired by index. The goals are also the spots used by the quick setup in
// stage_21.cpp.
constexpr Vec2 k_climbers_from[] = {{280, 800}, {220, 800}};
constexpr Vec2 k_climbers_to[] = {{400, 575}, {450, 600}};
// The captives' entrance.
constexpr double k_captives_hold = 1, k_captives_delay = 14.0 / 30, k_captives_time = 93.0 / 30;
// 14/30 + 93/30 + 1, about 4.57 seconds. The heroes' start times are worked out from this sum, so
// it must equal the two waits around spawn_captives in the intro.
constexpr double k_captives_total = k_captives_delay + k_captives_time + k_captives_hold;
constexpr Vec2 k_captives_cam{850, 500};

using Calls = std::vector<std::pair<double, std::function<void()>>>;

// A small schedule: functions with a due time in seconds, each run at most once. The owner calls
// run_due with the time elapsed, once a tick. The list need not be sorted by time.
struct TimedCalls {
    Calls calls;
    std::vector<bool> done;
    // The two vectors grow together, since run_due uses one index for both. A scheduled function
    // must not add to its own list: growth could move the function while it runs.
    void add(double t, std::function<void()> fn) {
        calls.push_back({t, std::move(fn)});
        done.push_back(false);
    }
    // Runs every due call not yet run, in list order; true when none is left.
    bool run_due(double elapsed) {
        bool all = true;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (done[i]) continue;
            // A call is late by up to a tick, and after a long tick several may run in one go.
            if (calls[i].first <= elapsed) {
                done[i] = true;
                calls[i].second();
            } else {
                all = false;
            }
        }
        return all;
    }
};

// At `frame` of the explosion, counted from 1, the entities of the `hide` templates vanish and
// those of `show` appear.
struct MaskStep {
    int frame;
    std::vector<std::string_view> hide, show;
};
// Times in seconds from the start of the explosion. The effect reads the shakes in list order, so
// they must be listed by rising time.
struct Shake {
    double t, amplitude, duration;
};
// What makes one bombing differ from the other. `scared_lead` is how many seconds before the
// explosion the `scared` templates react; `holders` pairs a frame with the position of the build
// spot that appears then.
struct Bombing {
    std::string_view name;
    double scared_lead;
    std::vector<std::string_view> scared;
    std::vector<MaskStep> masks;
    std::vector<Shake> shakes;
    std::vector<std::pair<int, Vec2>> holders;
};

// Only these templates fade out; the others in a `hide` list disappear at once.
const std::vector<std::string_view> k_fade_templates = {"decal_stage_21_1_medio_camp_2", "decal_stage_21_2_puerta",
                                                        "decal_stage_21_3_campamento",   "decal_stage_21_4_campamento",
                                                        "decal_stage_21_horse_2",        "decal_stage_21_medio_camp"};

// The tables are built on first use and live as long as the program, so y_bombing may keep a
// reference across its waits. Any name but "intro" gives the wave-6 table.
const Bombing& bombing(std::string_view name) {
    // The mask steps must stay in rising order of frame, because y_bombing takes the last one as
    // the end of the bombing.
    static const Bombing intro{
        "intro",
        fts(60),
        {"decal_stage_21_bandit_fire_1", "decal_stage_21_bandit_horse", "decal_stage_21_shadowblade_sitting"},
        {{29, {"decal_stage_21_2_puerta"}, {}},
         {63,
          {"decal_stage_21_3_campamento", "decal_stage_21_bandit_horse", "decal_stage_21_shadowblade_sitting",
           "decal_stage_21_6"},
          {}},
         {87, {"decal_stage_21_4_campamento", "decal_stage_21_bandit_fire_1", "decal_stage_21_cuerdaropa_bandit"}, {}}},
        {{fts(22), 1, 0.35}, {fts(54), 1.4, 0.5}, {fts(67), 0.85, 0.3}, {fts(75), 1.1, 0.4}},
        {{23, {102, 538}}, {55, {405, 505}}, {57, {299, 383}}, {68, {559, 605}}, {81, {311, 547}}}};
    static const Bombing wave6{
        "wave6",
        fts(31),
        {"decal_stage_21_bandit_fire_2", "decal_stage_21_bandit_recostado", "decal_stage_21_horse_1",
         "decal_stage_21_horse_2", "decal_stage_21_shadowblade_blackguard"},
        {{51,
          {"decal_stage_21_medio_camp", "decal_stage_21_bandit_recostado", "decal_stage_21_10", "decal_stage_21_15",
           "decal_stage_21_8_spawner_2", "decal_stage_21_9"},
          {"decal_defense_flag5", "decal_defend_point5"}},
         {79,
          {"decal_stage_21_1_medio_camp_2", "decal_stage_21_horse_1", "decal_stage_21_horse_2",
           "decal_stage_21_shadowblade_blackguard", "decal_stage_21_16_spawner_7"},
          {}}},
        {{fts(39), 0.85, 0.25}, {fts(46), 0.85, 0.25}, {fts(53), 1, 0.35}, {fts(71), 1.4, 0.5}, {fts(84), 1.1, 0.4}},
        {{40, {539, 229}}, {54, {753, 204}}, {54, {472, 288}}, {72, {915, 203}}, {74, {579, 306}}, {86, {844, 363}}}};
    return name == "intro" ? intro : wave6;
}

void pan(Store& store, double t, Vec2 at, double zoom) {
    s35_pan(store, t, at, zoom);
}

// Each open_cine needs a close_cine on the way out, or the GUI stays hidden.
void open_cine(Store& store) {
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
}

void close_cine(Store& store) {
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
}

bool contains(const std::vector<std::string_view>& list, std::string_view t) {
    return std::find(list.begin(), list.end(), t) != list.end();
}

// Leaves out entities already queued for removal, so that the effects do not touch something on
// its way out.
std::vector<EntityPtr> all_of(const Store& store, std::string_view t) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : find_all_t(&store, t))
        if (!e->pending_removal) out.push_back(e);
    return out;
}

// The timed calls of each queued explosion, handed to its effect by the
// stage and the effect's id (an entity field holds no operation).
using CallsKey = std::pair<const Store*, EntityId>;
// An entry lives from the queueing of the effect until its first update, which takes it out. The
// store is part of the key because ids alone need not differ between stages.
std::map<CallsKey, std::shared_ptr<TimedCalls>>& explosion_calls() {
    static std::map<CallsKey, std::shared_ptr<TimedCalls>> calls;
    return calls;
}

// Queues the bombing; the caller's waits count from its return.
Task<> y_bombing(Store& store, std::string_view cine, std::function<void()> on_last) {
    // The two waits below add up to k_pip_to_explosion whatever the lead is. The intro's lead of
    // 60 frames gives 1.53 + 2 seconds, so the figures take fright while the picture-in-picture is
    // still running.
    const Bombing& b = bombing(cine);
    if (EntityPtr pip = make_at(store, "fx_stage_21_cine_pip", {0, 0})) {
        set(*pip, "over_curtains", false);
        queue_insert(store, pip);
    }
    co_await y_wait(store, k_pip_to_explosion - b.scared_lead);
    for (std::string_view t : b.scared)
        for (const EntityPtr& e : all_of(store, t)) set(*e, "scared", true);
    co_await y_wait(store, b.scared_lead);
    // Shared, because this task returns as soon as the explosion is queued and the calls must
    // outlive it.
    auto calls = std::make_shared<TimedCalls>();
    for (const MaskStep& step : b.masks) {
        // Picked and marked now, ahead of the explosion: only entities that are hidden and that
        // wait for a wave. Those already visible need nothing.
        std::vector<EntityPtr> shown;
        for (std::string_view t : step.show)
            for (const EntityPtr& e : all_of(store, t))
                if (!free_field(*e, "show_at_wave").is_nil() && e->render && !e->render->sprites.empty() &&
                    e->render->sprites.front()->hidden) {
                    set(*e, "_cine_show", true);
                    shown.push_back(e);
                }
        const std::vector<std::string_view> hide = step.hide;
        // Frames count from 1, so frame 29 falls at 28 frames, about 0.93 seconds.
        calls->add(fts(step.frame - 1), [&store, shown, hide] {
            for (const EntityPtr& e : shown) sprites_show(e);
            EntityPtr fade = make_at(store, "fx_stage_21_mask_fade", {0, 0});
            // The fading entities are passed on by id, not by pointer, so the effect can leave out
            // those that no longer exist.
            TablePtr targets = Table::make();
            for (std::string_view t : hide)
                for (const EntityPtr& e : all_of(store, t)) {
                    if (contains(k_fade_templates, t))
                        targets->push(Value(static_cast<double>(e->id)));
                    else
                        sprites_hide(e);
                }
            if (fade) {
                set(*fade, "fade_time", k_mask_fade_time);
                set(*fade, "targets", Value(targets));
                queue_insert(store, fade);
            }
        });
    }
    // The last step's fade lasts 0.1 seconds, and the caller's function runs when it is due to be
    // over. In the intro that is 86/30 + 0.1, about 2.97 seconds after the start. The list of
    // masks must not be empty.
    calls->add(fts(b.masks.back().frame - 1) + 0.1, std::move(on_last));
    // Build spots are found by place, not by id: a holder that waits for a wave and stands less
    // than 2 units from the table's position. Moving one in the locations means changing the table
    // as well.
    for (const auto& [frame, at] : b.holders)
        for (const auto& [id, e] : store.entities) {
            if (!e->tower || e->tower->type != "holder" || free_field(*e, "show_at_wave").is_nil()) continue;
            if (distance(where(*e), at) >= 2) continue;
            set(*e, "_cine_show", true);
            EntityPtr spot = e;
            calls->add(fts(frame - 1), [spot] {
                // Shows no more than the first two sprites, or fewer if the holder has fewer. The
                // spot takes clicks and hovering from this same moment, not before it can be seen.
                sprites_show(spot, 1, std::min<std::size_t>(2, spot->render->sprites.size()));
                if (spot->ui) spot->ui->can_click = true;
                spot->tower->can_hover = true;
            });
        }
    EntityPtr fx = make_at(store, "fx_stage_21_cine_explosion", {512, 384});
    if (!fx) {
        // Without the effect the steps still run, at once.
        calls->run_due(1e9);
        co_return;
    }
    // The bombing's name is part of the animation's name, so renaming a bombing in the table would
    // break the link to its artwork.
    fx->render->sprites.front()->prefix = Name("stage_21_cine_explosion_" + std::string(b.name) + "Def");
    TablePtr shakes = Table::make();
    for (const Shake& s : b.shakes)
        shakes->push(Value(Table::make_record({{"t", s.t}, {"amplitude", s.amplitude}, {"duration", s.duration}})));
    set(*fx, "shakes", Value(shakes));
    // Stored before the effect is queued, so that its first update is sure to find the calls.
    explosion_calls()[{&store, fx->id}] = calls;
    queue_insert(store, fx);
}

}  // namespace

// ---- the intro ----

Task<> y_intro_cinematic(Store& store) {
    // The camera is set with no travel time before the curtain of the scene opens, so the stage is
    // not seen sliding into place.
    pan(store, 0, k_princess_cam, k_princess_zoom);
    open_cine(store);
    const EntityPtr controller = co_await y_find_entity(store, k_controller);
    if (!controller) throw std::runtime_error("stage 21 has no controller");
    const EntityPtr throne = co_await y_find_entity(store, k_throne);
    // Keeps the throne out of its idle behaviour until its outburst at the end of the intro, where
    // the hold is lifted.
    if (throne) set(*throne, "_hold_idle", true);
    std::vector<EntityPtr> princesses;
    for (const char* t : k_princesses)
        if (EntityPtr p = co_await y_find_entity(store, t)) princesses.push_back(p);
    // One team slot's walk. `hero` is null for an empty slot and `escort` if none could be placed;
    // `home` and `post` are where the two end up.
    struct March {
        EntityPtr hero;
        Vec2 home;
        EntityPtr escort;
        Vec2 post;
    };
    std::vector<March> marches;
    std::vector<EntityPtr> group;
    for (int slot = 1; slot <= 2; ++slot) {
        const EntityPtr hero = co_await y_team_hero(store, slot);
        // Read before the hero is parked, since parking overwrites the only record of where he
        // belongs.
        const Vec2 home = hero ? where(*hero) : slot_spawn_pos(store, slot);
        const Vec2 parked{-150, home.y + 100};
        if (hero) {
            park_at(*hero, parked);
            group.push_back(hero);
        }
        const EntityPtr escort = place_hunter_at(store, parked, true);
        if (escort) group.push_back(escort);
        marches.push_back({hero, home, escort, {home.x - 70, home.y + 30}});
    }
    for (const EntityPtr& u : group) freeze_idle(*u, false);
    // Returns the function that undoes the silence; it must be called once the walks are over, as
    // is done at the end.
    const std::function<void()> restore_group = silence_rally_vo(group);
    co_await next_tick();
    const double scene_start = store.tick_ts;
    double scene_time = 0;
    // The longest of the princesses' walks sets the scene's length: 300 units at 60 a second make
    // 5 seconds. With no princess it is 0.
    for (const EntityPtr& p : princesses) scene_time = std::max(scene_time, distance(where(*p), k_princess_door) / k_princess_speed);
    queue_sound(store, Name("Stage21IntroPrincessKidnapping"));
    // The moment the walkers should reach their places: after the princesses, the captives' 4.57
    // seconds, the camera's 1.5 and 0.8 more, so scene_time + 6.87.
    const double arrival = scene_time + k_captives_total + k_cam_time + k_heroes_after_cam;
    TimedCalls calls;
    // The pan lasts for the rest of the scene, so the camera settles as the last princess arrives.
    // A scene shorter than half a second gives 0, not a negative time.
    calls.add(0.5, [&store, scene_time] { pan(store, std::max(0.0, scene_time - 0.5), {713, 503}, k_princess_zoom); });
    for (const March& m : marches) {
        const double speed = [](const EntityPtr& u) { return u && u->motion && u->motion->max_speed > 0 ? u->motion->max_speed : 60.0; }(m.escort);
        // Counted back from the arrival: 600 units at 60 a second with an arrival at 12 seconds
        // mean a start at 2. A negative result runs at the first check, and the wait for arrival
        // later absorbs the delay.
        double escort_start = arrival - distance({-150, m.home.y + 100}, m.post) / speed;
        if (m.hero) {
            const double hero_speed = m.hero->motion && m.hero->motion->max_speed > 0 ? m.hero->motion->max_speed : 60.0;
            const double hero_start = arrival - distance({-150, m.home.y + 100}, m.home) / hero_speed;
            const EntityPtr hero = m.hero;
            const Vec2 home = m.home;
            calls.add(hero_start, [hero, home] { move_to(*hero, home); });
            // Hero and escort are parked on the same spot, so the escort never leaves before the
            // hero has gone k_escort_spacing ahead, even if it then arrives late.
            escort_start = std::max(escort_start, hero_start + k_escort_spacing / hero_speed);
        }
        if (m.escort) {
            const EntityPtr escort = m.escort;
            const Vec2 post = m.post;
            calls.add(escort_start, [escort, post] { move_to(*escort, post); });
        }
    }
    // The princesses walk into the fortress.
    std::vector<EntityPtr> walking = princesses;
    // The princesses are moved by hand, a fixed step each tick, and the scheduled calls are run
    // from the same loop because heroes may have to start during the walk.
    while (!walking.empty()) {
        calls.run_due(store.tick_ts - scene_start);
        const double step = k_princess_speed * store.tick_length;
        // Goes backwards, so erasing an element does not shift those still to be visited.
        for (std::size_t i = walking.size(); i-- > 0;) {
            const Vec2 at = where(*walking[i]);
            const double d = distance(at, k_princess_door);
            // Someone within one step of the door is taken as arrived. This also keeps d above
            // zero for the division below.
            if (d <= step) {
                queue_remove(store, walking[i]);
                walking.erase(walking.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            stage_08_kit::put_at(*walking[i], at + (k_princess_door - at) * (step / d));
        }
        co_await next_tick();
    }
    // The captives' entrance.
    pan(store, k_cam_time, k_captives_cam, k_princess_zoom);
    // The function given to the wait serves as a tick hook: it runs the due calls and returns
    // false, so the wait is never cut short.
    co_await y_wait(store, k_captives_delay, [&] {
        calls.run_due(store.tick_ts - scene_start);
        return false;
    });
    spawn_captives(store, true);
    // The added 1 is the second that k_captives_hold puts into k_captives_total.
    co_await y_wait(store, k_captives_time + 1, [&] {
        calls.run_due(store.tick_ts - scene_start);
        return false;
    });
    Vec2 centre{0, 0};
    for (const March& m : marches) centre = centre + (m.home + m.post) * 0.5;
    // The mean of the points midway between each hero's home and his escort's post. Homes at (400,
    // 300) and (500, 300) give midpoints (365, 315) and (465, 315), and the camera goes to (415,
    // 315).
    centre = centre * (1.0 / static_cast<double>(std::max<std::size_t>(1, marches.size())));
    pan(store, k_cam_time, centre, k_princess_zoom);
    while (!calls.run_due(store.tick_ts - scene_start)) co_await next_tick();
    // Comes after the schedule has run dry: before that, some of the group might not yet have been
    // told to walk.
    co_await y_wait_arrival(store, group);
    // The bombing.
    pan(store, k_cam_time, {360, 470}, 1.3);
    // Runs from the explosion's schedule, once the last mask has faded, and not when the bombing
    // is queued.
    std::function<void()> open_front = [controller] { set(*controller, "visibility_wave", 1.0); };
    Task<> bombing = y_bombing(store, "intro", std::move(open_front));
    co_await std::move(bombing);
    co_await y_wait(store, k_first_impact);
    if (throne) set(*throne, "_angry_queued", true);
    // With the impact wait this makes 95 frames since the explosion was queued, past the last mask
    // at frame 87, so the front is already open when the climbers appear.
    co_await y_wait(store, fts(73));
    std::vector<EntityPtr> climbers;
    for (int i = 0; i < 2; ++i)
        if (EntityPtr c = spawn_hunter(store, k_climbers_from[i], true)) {
            freeze_idle(*c, std::nullopt);
            climbers.push_back(c);
        }
    const std::function<void()> restore_climbers = silence_rally_vo(climbers);
    for (std::size_t i = 0; i < climbers.size(); ++i) move_to(*climbers[i], k_climbers_to[i]);
    co_await y_wait(store, 0.5);
    pan(store, k_cam_time, {850, 580}, 1.3);
    co_await y_wait(store, k_cam_time);
    emit_signal(store, "show-balloon_tutorial-pos", Value("S21_INTRO_01"), Value(false),
                Value(Table::make_record({{"x", 900.0}, {"y", 610.0}})));
    co_await y_wait(store, 3);
    if (throne) {
        set(*throne, "_angry_release", true);
        // Ends as soon as the throne reports its outburst done, and after 6 seconds at the latest,
        // so a throne that never answers cannot stall the intro.
        co_await y_wait(store, 6, [&] { return flag(*throne, "_angry_done"); });
        set(*throne, "_hold_idle", false);
    }
    set_idle_flip(group, 0.4);
    set_idle_flip(climbers, 0.4);
    restore_group();
    restore_climbers();
    pan(store, k_cam_time, {400, 450}, 1);
    close_cine(store);
}

// ---- wave 6 ----

Task<PendingHunters> y_wave6_cinematic(Store& store, EntityPtr controller) {
    // Returns while the hunters are still marching; the story loop takes over from there.
    open_cine(store);
    const EntityPtr throne = first_of(store, k_throne);
    if (throne) set(*throne, "_hold_idle", true);
    pan(store, k_cam_time, {760, 300}, 1.2);
    co_await y_wait(store, fts(56));
    std::function<void()> open_gate = [controller] { set(*controller, "visibility_wave", 6.0); };
    Task<> bombing = y_bombing(store, "wave6", std::move(open_gate));
    co_await std::move(bombing);
    // This wait and the next make 112 frames, later than the last change in the wave-6 table at
    // frame 86, so the hunters are spawned with the gate already gone.
    co_await y_wait(store, fts(50));
    if (throne) set(*throne, "_angry_queued", true);
    co_await y_wait(store, fts(62));
    PendingHunters p = spawn_wave6_hunters(store);
    // The throne's idle hold is not lifted here, so the throne goes along with the hunters to
    // whoever finishes their march.
    p.throne = throne;
    pan(store, k_cam_time, {512, 384}, 1);
    close_cine(store);
    co_return p;
}

// ---- the effects ----

namespace {

// Plays the explosion and is the clock of the whole bombing: mask steps, build spots and shakes
// are timed from this update's first tick.
Task<> explosion_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = store.tick_ts;
    animation_start(self, Name("run"), std::nullopt, start, false, 1, true);
    std::shared_ptr<TimedCalls> calls;
    if (auto it = explosion_calls().find({&store, self->id}); it != explosion_calls().end()) {
        // The effect takes its own share and clears the entry, so nothing is left in the map after
        // the first update.
        calls = it->second;
        explosion_calls().erase(it);
    }
    std::vector<std::pair<double, Value>> shakes;
    if (const Table* t = free_field(*self, "shakes").if_table())
        for (const Value& s : t->array()) shakes.push_back({num(rec(s, "t"), 0), s});
    std::size_t next_shake = 0;
    while (true) {
        const double elapsed = store.tick_ts - start;
        const bool calls_done = !calls || calls->run_due(elapsed);
        // Stops at the first shake not yet due, which is why the list must be in order of time.
        // Overdue shakes are all played in the same tick.
        while (next_shake < shakes.size() && shakes[next_shake].first <= elapsed) {
            const Value& s = shakes[next_shake].second;
            queue_sound(store, name_of(free_field(*self, "explosion_sound")),
                        Value(Table::make_record({{"delay", field(*self, "explosion_sound_delay")}})));
            // y_bombing writes no freq_factor, so its shakes use the default of 3.
            s35_shake(store, num(rec(s, "amplitude"), 1), num(rec(s, "duration"), 0.3), num(rec(s, "freq_factor"), 3));
            ++next_shake;
        }
        // Leaves only when calls and shakes are both used up, so an animation shorter than the
        // schedule cannot cut any of them off.
        if (calls_done && next_shake >= shakes.size()) break;
        co_await next_tick();
    }
    co_await y_animation_wait(store, self);
    co_await y_fade_out_and_go(store, self);
}

Task<> mask_fade_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The ids are looked up once, at the start; those that no longer lead to an entity are
    // dropped.
    std::vector<EntityPtr> targets;
    if (const Table* t = free_field(*self, "targets").if_table())
        for (const Value& id : t->array())
            if (EntityPtr e = stage_08_kit::by_id(store, id)) targets.push_back(e);
    const double time = field(*self, "fade_time", 0.1), start = store.tick_ts;
    while (true) {
        // Runs from 0 to 1 over the fade: 0.05 seconds into 0.1 gives 0.5 and an alpha of 127.5. A
        // time of zero or less counts as finished at once.
        const double phase = time > 0 ? std::clamp((store.tick_ts - start) / time, 0.0, 1.0) : 1.0;
        for (const EntityPtr& e : targets)
            if (e->render)
                for (const Ref<Sprite>& s : e->render->sprites) s->alpha = 255 * (1 - phase);
        if (phase >= 1) break;
        co_await next_tick();
    }
    // Reached with the alpha at 0, so hiding the sprites makes no visible jump.
    for (const EntityPtr& e : targets) sprites_hide(e);
    queue_remove(store, self);
}

// Where the picture-in-picture's offset counts from, in the fixed view's
// stage units: over the curtains, the corner they leave visible; else the
// lower-left corner of the GUI's frame (the screen's left edge, the GUI's
// bottom), which the in-game GUI tells; without one, the stage's own corner.
Vec2 pip_origin(const Store& store, bool over_curtains) {
    if (over_curtains) {
        // Without curtain limits the origin is the stage's own corner.
        const Table* limits = store.curtain_visible_limits.if_table();
        return limits ? Vec2{limits->get("left").number_or(0), limits->get("bottom").number_or(0)} : Vec2{};
    }
    const Table* gui = store.ephemeral ? store.ephemeral->get("game_gui").if_table() : nullptr;
    if (!gui) return {};
    const double scale = gui->get("gui_scale").number_or(1);
    // Turns the GUI's horizontal origin into stage units: an origin of 100 at a scale of 2 gives
    // -50. A scale of zero or less is read as 1, and a missing height puts the origin's y at 0.
    return {-gui->get("ref_origin_x").number_or(0) / (scale > 0 ? scale : 1), REF_H - gui->get("sh").number_or(REF_H)};
}

Task<> pip_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // A missing offset counts as zero, and the safe frame can then only push x to the right.
    Vec2 offset = point_of(free_field(*self, "screen_offset")).value_or(Vec2{});
    // Clear of a rounded corner or a notch on the left.
    if (const Table* safe = store.safe_frame.if_table()) offset.x = std::max(offset.x, safe->get("lb").number_or(0));
    const Vec2 origin = pip_origin(store, free_field(*self, "over_curtains").truthy());
    // Placed once, before the animation; a change of the GUI's frame while it plays does not move
    // it.
    stage_08_kit::put_at(*self, {origin.x + offset.x, origin.y + offset.y});
    co_await y_play_sounds(store, self, "run", free_field(*self, "run_sounds"));
    queue_remove(store, self);
}

}  // namespace

// The keys must match the names under which y_bombing makes its effects: an explosion whose update
// is not found would never run the calls stored for it.
void register_cinematic_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t["fx_stage_21_cine_explosion"].update = &explosion_update;
    t["fx_stage_21_mask_fade"].update = &mask_fade_update;
    t["fx_stage_21_cine_pip"].update = &pip_update;
}

}  // namespace zq::game::s21
