// Stages 19 and 20, the bandit camps. Stage 19 opens in the campaign with
// three bandits running off with their captive while the barracks' knight
// lies stunned; the heroes walk in from the west, the knight gets up and
// speaks. Stage 20 opens with the first hero walking in to its place. Both
// are then won by their waves.

#include "game/stages/stage_19.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"

namespace zq::game {
namespace {

// Indexed like the team's slots in look_for_cast: the first hero starts at (-80, 410), the second
// at (-50, 396).
constexpr std::array<Vec2, 2> k_intro_hero_starts = {{{-80, 410}, {-50, 396}}};
constexpr double k_comic = 100;
// Seconds the run lasts. k_bandits_run is the whole offset covered in that time, not a speed.
constexpr double k_bandits_run_time = 8.8;
constexpr Vec2 k_bandits_run = {600, 30};
// The knight's get-up: frames from the start of `stun_end` to each sound.
constexpr std::array<std::pair<int, std::string_view>, 3> k_get_up_sounds = {{
    {20, "Stage19IntroCinematicSirDiraHeadShake"},
    {71, "Stage19SirDiraRally"},
    {50, "Stage19IntroCinematicSirDiraShieldHit"},
}};
// The level data places them; a stage that lacks them fails its check at
// load, so this wait ends only on a broken start.
constexpr double k_find_timeout = 5;

// Counts from 1, so level20_update subtracts 1 to index hero_team and compares the number itself
// with the team's size.
constexpr int k_intro_hero_idx_20 = 1;
constexpr Vec2 k_intro_hero_start_20 = {138, 515};
constexpr Vec2 k_intro_hero_dest_20 = {443, 489};

// False when no level is loaded or the key is absent, so an intro plays unless the level's extra
// data turns it off.
bool skip_cutscenes(const Store& store) {
    return store.level && store.level->extra.get("skip_cutscenes").truthy();
}

// Both stages ask this before their intro. A restarted stage skips it, as does any mode other than
// the campaign.
bool intro_plays(const Store& store) {
    return store.level_mode == GAME_MODE_CAMPAIGN && !store.restarted && !skip_cutscenes(store);
}

Value point(Vec2 p) { return Value(Table::make_record({{"x", p.x}, {"y", p.y}})); }

// Takes a slot counted from 1 and gives an empty string when the team is no table, is too short or
// holds no string there. With a one-hero team, slot 2 yields "" and look_for_cast passes over it.
std::string team_hero(const Value& team, std::size_t i) {
    const Table* t = team.if_table();
    return t && t->length() >= i ? std::string(t->at(i).string_or("")) : std::string();
}

// A held pointer outlives the entity's place in the store, so the id is looked up again; an entity
// already queued for removal counts as gone.
bool alive_in_store(const Store& store, const EntityPtr& e) {
    return e && store.entities.contains(e->id) && !e->pending_removal;
}

void face_right(const EntityPtr& e) {
    if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->flip_x = false;
}

// Moves the rally's centre and position together. The position gets a fresh Pos, so whoever holds
// the old reference does not see it change.
void rally_to(Entity& h, Vec2 at) {
    if (!h.nav_rally) return;
    h.nav_rally->center = at;
    h.nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
}

// A walking-in hero: its rally voice is kept and silenced, and, in stage
// 19, its teleport and fast travel are kept and disabled.
struct IntroHero {
    EntityPtr hero;
    // In stage 19 this is the place the hero held before move_to_start; in stage 20 it is a fixed
    // point.
    Vec2 dest;
    Value voice;
    // Empty means send_to never touched the flag, which differs from a stored Value that is itself
    // empty. give_back relies on this to write back just what was changed.
    std::optional<Value> teleport_off, transfer_off;
};

// Starts the walk and saves what it overrides in `h`; give_back must follow to restore it. Calling
// it twice on one hero would save the silenced voice and the disabled flags as if they were the
// real ones.
void send_to(IntroHero& h, bool no_shortcuts) {
    Entity& e = *h.hero;
    if (no_shortcuts) {
        if (e.teleport) {
            h.teleport_off = e.teleport->extra.get("disabled");
            e.teleport->extra.set("disabled", true);
        }
        if (e.transfer) {
            h.transfer_off = e.transfer->extra.get("disabled");
            e.transfer->extra.set("disabled", true);
        }
    }
    // The route is the destination alone, with no points in between.
    if (e.nav_grid) e.nav_grid->waypoints = {h.dest};
    // Marks the rally as a new order; level20_update watches this flag to learn when the walk is
    // over.
    if (e.nav_rally) e.nav_rally->new_ = true;
    rally_to(e, h.dest);
    if (e.sound_events) {
        h.voice = e.sound_events->change_rally_point;
        e.sound_events->change_rally_point = Value();
    }
}

void give_back(IntroHero& h) {
    Entity& e = *h.hero;
    if (e.sound_events) e.sound_events->change_rally_point = h.voice;
    if (e.teleport && h.teleport_off) e.teleport->extra.set("disabled", *h.teleport_off);
    if (e.transfer && h.transfer_off) e.transfer->extra.set("disabled", *h.transfer_off);
}

// The hero stands at the start; where it stood is where it walks to.
void move_to_start(Store& store, IntroHero& h, Vec2 start) {
    Entity& e = *h.hero;
    // Keeps the idle hero from turning round while it waits; the stage 19 intro sets the chance to
    // 0.4 near its end.
    if (e.idle_flip) e.idle_flip->chance = 0;
    face_right(h.hero);
    h.dest = e.pos ? Vec2{e.pos->x, e.pos->y} : start;
    if (e.pos) {
        e.pos->x = start.x;
        e.pos->y = start.y;
    }
    // The rally has to move along with the hero, otherwise it would still name the old place while
    // the hero waits at the start.
    rally_to(e, start);
    // A hero may name a companion entity by id. It is shifted too, keeping its own offset: with an
    // offset x of 10 and a start x of -80 it lands at -70.
    if (const Value& id = e.extra.get("dragon"); id.is_number()) {
        if (const EntityPtr d = find_entity(store, static_cast<EntityId>(id.as_number())); d && d->pos) {
            const Table* off = d->extra.get("offset").if_table();
            d->pos->x = start.x + (off ? off->get("x").number_or(0) : 0);
            d->pos->y = start.y + (off ? off->get("y").number_or(0) : 0);
        }
    }
}

struct Cast {
    std::array<std::optional<IntroHero>, 2> heroes;
    EntityPtr knight;
    std::array<EntityPtr, 3> bandits;
    // Heroes don't count, so the intro runs with one hero or none.
    bool complete() const { return knight && bandits[0] && bandits[1] && bandits[2]; }
};

// The order gives each bandit its index in Cast::bandits. The search, the removal and the stage's
// needs share this list.
constexpr std::array<std::string_view, 3> k_bandits = {"bandit_princess_blackguard", "bandit_princess_bandit",
                                                       "bandit_princess_trickster"};

// Can be called every tick: it fills just the slots that are still empty and leaves found members
// alone.
void look_for_cast(Store& store, Cast& cast) {
    for (std::size_t i = 0; i < 2; ++i) {
        // move_to_start must run once per hero, because it reads the destination from the current
        // position. A hero at (400, 300) keeps that as its goal; a second pass would record the
        // start (-80, 410) instead.
        if (cast.heroes[i]) continue;
        const std::string name = team_hero(store.selected_team, i + 1);
        if (name.empty()) continue;
        for (const EntityPtr& h : find_all_t(&store, name)) {
            // Other entities may match the name; the first one with a hero part is taken.
            if (!h->hero) continue;
            cast.heroes[i] = IntroHero{.hero = h, .dest = {}, .voice = {}, .teleport_off = {}, .transfer_off = {}};
            move_to_start(store, *cast.heroes[i], k_intro_hero_starts[i]);
            break;
        }
    }
    if (!cast.knight) {
        const std::vector<EntityPtr> k = find_all_t(&store, k_s19_knight);
        if (!k.empty()) cast.knight = k.front();
    }
    for (std::size_t i = 0; i < k_bandits.size(); ++i) {
        if (cast.bandits[i]) continue;
        const std::vector<EntityPtr> b = find_all_t(&store, k_bandits[i]);
        if (!b.empty()) cast.bandits[i] = b.front();
    }
}

void loop_anim(Store& store, const EntityPtr& e, std::string_view name) {
    if (e->render && !e->render->sprites.empty()) animation_start(e, Name(name), std::nullopt, store.tick_ts, true, 1);
}

// Searches by template instead of using Cast, so it also serves the path on which no intro ran.
// Those already queued are passed over.
void remove_bandits(Store& store) {
    for (const std::string_view t : k_bandits)
        for (const EntityPtr& b : find_all_t(&store, t))
            if (!b->pending_removal) queue_remove(store, b);
}

void end_cinematic(Store& store, Cast& cast) {
    emit_signal(store, "hide-curtains");
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
    for (std::optional<IntroHero>& h : cast.heroes)
        if (h) give_back(*h);
}

// Runs in fixed order: find the cast, bandits run off, heroes set out while the knight rises, the
// knight speaks, controls return. Each exit goes through end_cinematic, which undoes the curtains
// and the hidden GUI set here.
Task<> y_stage_19_intro(Store& store) {
    emit_signal(store, "pan-zoom-camera", 0.0, point({700, 390}), 1.6);
    emit_signal(store, "show-curtains");
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
    Cast cast;
    const double found_from = store.tick_ts;
    // The first look comes before any wait, so a cast already in play costs no tick and the heroes
    // are moved at once.
    for (look_for_cast(store, cast); !cast.complete(); look_for_cast(store, cast)) {
        // Without this limit a missing actor would keep the curtains up and level19_update would
        // never reach its wait for the win.
        if (time_passed(store.tick_ts - found_from, k_find_timeout)) {
            s912_log(store, 19, LogLevel::error, "the intro's knight or bandits never came into play");
            remove_bandits(store);
            end_cinematic(store, cast);
            co_return;
        }
        co_await next_tick();
    }
    const EntityPtr knight = cast.knight;
    loop_anim(store, knight, "stun_idle");
    queue_sound(store, Name("Stage21IntroPrincessKidnapping"));

    // Each step is computed from these saved starts, so uneven ticks add no drift.
    std::array<Vec2, 3> starts{};
    for (std::size_t i = 0; i < 3; ++i) starts[i] = pos_of(*cast.bandits[i]);
    const double run_from = store.tick_ts;
    bool panned = false;
    for (;;) {
        const double elapsed = store.tick_ts - run_from;
        // Capped at 1 so that the last step lands exactly on the full offset. After 4.4 of the 8.8
        // seconds t is 0.5 and each bandit has moved by (300, 15).
        const double t = std::min(1.0, elapsed / k_bandits_run_time);
        for (std::size_t i = 0; i < 3; ++i) {
            if (!cast.bandits[i]->pos) continue;
            cast.bandits[i]->pos->x = starts[i].x + k_bandits_run.x * t;
            cast.bandits[i]->pos->y = starts[i].y + k_bandits_run.y * t;
        }
        if (!panned && elapsed > 1) {
            panned = true;
            emit_signal(store, "pan-zoom-camera", 5.5, point({1000, 390}), 1.8);
        }
        // Tested after the move, so the final position is set before the loop ends.
        if (t >= 1) break;
        co_await next_tick();
    }
    remove_bandits(store);

    emit_signal(store, "pan-zoom-camera", 2.0, point({500, 390}), 1.8);
    const double pan_back = store.tick_ts;
    // The heroes walk during the knight's get-up and speech; nothing here waits for them to
    // arrive.
    for (std::optional<IntroHero>& h : cast.heroes)
        if (h) send_to(*h, true);
    while (!time_reached(store.tick_ts - pan_back, 1.5)) co_await next_tick();

    if (knight->render && !knight->render->sprites.empty()) {
        animation_start(knight, Name("stun_end"), std::nullopt, store.tick_ts, false, 1, true);
        for (const auto& [frames, sound] : k_get_up_sounds) {
            co_await y_wait(store, fts(frames));
            queue_sound(store, Name(sound));
        }
        while (!animation_finished(store, knight) && alive_in_store(store, knight)) co_await next_tick();
    }
    // Idle turning stays off until the balloon has been shown, so the flip set below holds while
    // the knight speaks.
    if (knight->idle_flip) knight->idle_flip->chance = 0;
    loop_anim(store, knight, "idle");
    co_await y_wait(store, 0.5);
    if (knight->render && !knight->render->sprites.empty()) knight->render->sprites.front()->flip_x = true;
    co_await y_wait(store, 0.5);

    // The balloon sits 15 above the health bar's offset, or above the knight's own position when
    // it has no bar. At y 400 with an offset of 30 it appears at 445.
    const double bar = knight->health_bar ? knight->health_bar->offset.y : 0;
    emit_signal(store, "show-balloon_tutorial-pos", "S19_INTRO_02", false,
                point({pos_of(*knight).x, pos_of(*knight).y + bar + 15}));
    co_await y_wait(store, 3);

    emit_signal(store, "pan-zoom-camera", 3.0, point({400, 390}), 1.3);
    if (knight->idle_flip) knight->idle_flip->chance = 0.4;
    for (std::optional<IntroHero>& h : cast.heroes)
        if (h && h->hero->idle_flip) h->hero->idle_flip->chance = 0.4;
    co_await y_wait(store, 2);
    end_cinematic(store, cast);
}

// The level data names the comic too, so that the art makes its group.
void level19_preprocess(StageScript& level, Store& store) {
    // A comic index from the level data wins over the default of 100; outside the campaign any
    // index is cleared.
    if (store.level_mode == GAME_MODE_CAMPAIGN)
        level.show_comic_idx = level.show_comic_idx.value_or(k_comic);
    else
        level.show_comic_idx.reset();
}

Task<> level19_update(std::shared_ptr<StageScript>, Store& store) {
    if (store.level_mode == GAME_MODE_CAMPAIGN) {
        if (intro_plays(store)) {
            co_await y_stage_19_intro(store);
        } else {
            emit_signal(store, "pan-zoom-camera", 0.0, point({400, 385}), 1.3);
            // The level data places the bandits even when the intro is skipped, so they have to be
            // taken out here.
            remove_bandits(store);
        }
    }
    co_await y_stage_68_until_won(store);
}

// Returning early just leaves out the walk.
Task<> level20_update(std::shared_ptr<StageScript>, Store& store) {
    if (!intro_plays(store)) co_return;
    // The team's heroes are inserted with the stage: the first may still wait in the queue.
    if (store.hero_team.size() < static_cast<std::size_t>(k_intro_hero_idx_20)) co_return;
    const EntityPtr hero = store.hero_team[k_intro_hero_idx_20 - 1];
    if (!hero) co_return;
    const double from = store.tick_ts;
    // Gives up when the hero is being removed or the time limit passes, before anything on it has
    // been changed.
    while (!store.entities.contains(hero->id)) {
        if (hero->pending_removal || time_passed(store.tick_ts - from, k_find_timeout)) co_return;
        co_await next_tick();
    }
    IntroHero walk{.hero = hero, .dest = k_intro_hero_dest_20, .voice = {}, .teleport_off = {}, .transfer_off = {}};
    if (hero->pos) {
        hero->pos->x = k_intro_hero_start_20.x;
        hero->pos->y = k_intro_hero_start_20.y;
    }
    // Teleport and fast travel stay as they are here, so give_back restores the voice alone.
    send_to(walk, false);
    while (hero->nav_rally && hero->nav_rally->new_ && !is_dead(*hero)) co_await next_tick();
    give_back(walk);
}

}  // namespace

StageScript stage_19_script() {
    StageScript s;
    s.preprocess = &level19_preprocess;
    s.init = &stage_68_insert_locations;
    s.update = &level19_update;
    s.skippable_cutscenes = true;
    // The barracks that holds the knight and the tap egg on its tree; the
    // intro's three bandits are placed in the campaign only.
    LevelNeed every;
    for (const char* t : {"tower_barracks_stage_19", "decal_stage_19_owl"}) every.entities.push_back({t, 1});
    for (const int pi : {1, 2, 3}) every.paths.push_back({pi, 8});
    s.needs.push_back(every);
    // Kept apart from the other needs because its modes limit it to the campaign; other modes load
    // without bandits.
    LevelNeed cast;
    cast.modes = {GAME_MODE_CAMPAIGN};
    for (const std::string_view t : k_bandits) cast.entities.push_back({std::string(t), 1});
    s.needs.push_back(cast);
    return s;
}

StageScript stage_20_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level20_update;
    LevelNeed objects;
    for (const char* t : {"tower_update1_hunter_outpost", "decal_stage_20_monkey"}) objects.entities.push_back({t, 1});
    for (const int pi : {1, 2, 3}) objects.paths.push_back({pi, 8});
    s.needs.push_back(objects);
    return s;
}

// An entry already under either key is replaced, so adding the scripts again does no harm.
void add_stage_scripts_19(StageScriptTable& table) {
    table.insert_or_assign("level19", stage_19_script());
    table.insert_or_assign("level20", stage_20_script());
}

void register_stage_19_behaviours(EntityDb& db) { (void)db; }

void register_stage_19_templates(EntityDb& db) { register_stage_68_template_file(db, "stage_19.tbl"); }

}  // namespace zq::game
