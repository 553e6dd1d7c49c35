// Stage 2 (level02): Ravazu's entrance. In the intro play the other team
// hero and two harmless enemies stand ready when the stage loads, and the
// first ticks play a short cinematic around the school's mage tower.

#include <optional>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "game/stages/stages_01_02.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

// Runs level02 in three steps: init decides who inserts the heroes, load readies the cast, and
// update plays the intro and then waits for the win. Each step calls intro_play afresh, so the
// store fields it reads must not change from init to the start of update, or the steps disagree
// about the heroes. Load leaves the other hero's id and rally voice in level.extra, where intro
// picks them up. The intro times its beats from one start tick and undoes its temporary changes to
// the tower and Ravazu on the way.
constexpr int k_stage = 2;
constexpr std::string_view k_ravazu = "hero_ravazu";

// Slots count from 1, as the length test shows. A missing team table, a short team or an entry
// that is not a string gives an empty name, which callers take as nobody.
std::string team_hero(const Store& store, std::size_t i) {
    const Table* team = store.selected_team.if_table();
    return team && team->length() >= i ? std::string(team->at(i).string_or("")) : std::string();
}

bool ravazu_equipped(const Store& store) {
    return team_hero(store, 1) == k_ravazu || team_hero(store, 2) == k_ravazu;
}

bool intro_play(const Store& store) {
    // The start switch lies on the stage script, as for the later stages.
    return store.level_mode == GAME_MODE_CAMPAIGN && !campaign_passed(store, k_stage) &&
           !s35_cutscenes_skipped(store) && ravazu_equipped(store);
}

Value status_of(const Store& store, const std::string& hero) {
    const Table* all = store.selected_team_status.if_table();
    return all ? all->get(hero) : Value();
}

// A harmless enemy of the intro on the node of path `pi`, lane 1, nearest to `near`.
void place_harmless(Store& store, std::string_view tmpl, int pi, Vec2 near, bool flip) {
    // A build without that enemy plays the intro without it.
    if (!store.services.db || !store.services.db->find_template(tmpl)) return;
    EntityPtr e = store.services.db->create_entity(tmpl);
    // Nothing is queued yet, so an entity without a path component is simply dropped here.
    if (!e || !e->nav_path) return;
    if (PathDb* paths = store.services.path_db) {
        NearestQuery q;
        // Keeps the search to this one path, since a node of a neighbouring path may lie closer to
        // the point.
        q.paths = std::vector<int>{pi};
        const std::vector<NearestNode> nodes = paths->nearest_nodes(near.x, near.y, q);
        if (!nodes.empty()) {
            e->nav_path->pi = nodes.front().pi;
            e->nav_path->spi = 1;
            e->nav_path->ni = nodes.front().ni;
            // The search may have matched a node of another lane, so the position is read again
            // for lane 1. Without a node or a position the enemy is still queued, at the place its
            // template gave it.
            if (const std::optional<Vec2> p = paths->node_pos({nodes.front().pi, 1, nodes.front().ni})) {
                e->pos->x = p->x;
                e->pos->y = p->y;
            }
        }
    }
    if (flip && e->render && !e->render->sprites.empty()) e->render->sprites.front()->flip_x = true;
    if (e->health) e->health->hp_max = 5;
    if (e->health_bar) e->health_bar->hidden = true;
    if (e->enemy) e->enemy->gold = 0;
    if (e->melee && !e->melee->attacks.empty()) {
        e->melee->attacks.front()->damage_min = 0;
        e->melee->attacks.front()->damage_max = 0;
    }
    queue_insert(store, e);
}

void level02_load(StageScript& level, Store& store) {
    // The fields are written even when no intro follows, and an empty hero_1 reads as -1 in intro,
    // meaning no hero to announce.
    level.extra.set("ravazu_equipped", ravazu_equipped(store));
    level.extra.set("hero_1", Value());
    level.extra.set("h1_vo", Value());
    if (!intro_play(store)) return;
    // intro_play has made sure that Ravazu holds slot 1 or 2, so the other slot is the partner. A
    // team of Ravazu alone gives an empty name and no one is inserted.
    const std::string other = team_hero(store, 1) == k_ravazu ? team_hero(store, 2) : team_hero(store, 1);
    if (!other.empty()) {
        if (const EntityPtr h = insert_hero_zq5(store, other, Vec2{164, 356}, status_of(store, other))) {
            level.extra.set("hero_1", static_cast<double>(h->id));
            if (h->sound_events) {
                // The rally voice is parked in extra and taken off the hero, so he has none until
                // intro hands it back.
                level.extra.set("h1_vo", h->sound_events->change_rally_point);
                h->sound_events->change_rally_point = Value();
            }
        }
    }
    place_harmless(store, "enemy_bandit", 1, Vec2{257, 324}, true);
    place_harmless(store, "enemy_blackguard", 2, Vec2{565, 284}, false);
}

// An inserted entity waits in pending_inserts before it joins the live ones, and intro may ask for
// the hero during that time.
EntityPtr find_pending_or_live(const Store& store, std::optional<EntityId> id) {
    if (!id) return {};
    if (EntityPtr e = find_entity(store, id)) return e;
    for (const EntityPtr& e : store.pending_inserts) {
        if (e->id == *id) return e;
    }
    return {};
}

// Here t is counted from start and not from the call, so late ticks do not add up over the beats.
// A moment already past returns without giving up a tick.
Task<> wait_until(Store& store, double start, double t) {
    while (!time_reached(store.tick_ts - start, t)) co_await next_tick();
}

Value point(Vec2 p) {
    return Value(Table::make_record({{"x", p.x}, {"y", p.y}}));
}

Task<> intro(std::shared_ptr<StageScript> level, Store& store) {
    const double t0 = store.tick_ts;
    EntityPtr mage;
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() == "tower_wizard_lvl1_stage_02") {
            mage = e;
            break;
        }
    }
    std::optional<Name> mage_bullet;
    // Looks the attack up at each use instead of holding it across the waits, and gives an empty
    // Ref when the tower or its attack list is missing.
    const auto mage_attack = [&mage]() -> Ref<Attack> {
        return mage && mage->attacks && !mage->attacks->list.empty() ? mage->attacks->list.front() : Ref<Attack>();
    };
    if (const Ref<Attack> a = mage_attack()) {
        // The tower's own bullet is kept here and goes back at 4.7 seconds, after the cinematic
        // shot.
        mage_bullet = a->bullet;
        a->bullet = Name("bolt_tower_wizard_cinematic");
    }
    emit_signal(store, "pan-zoom-camera", 0.0, point({400, 410}), 2.0);
    emit_signal(store, "show-curtains");
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
    const double hero_1_id = level->extra.get("hero_1").number_or(-1);
    if (const EntityPtr h1 = hero_1_id >= 0 ? find_pending_or_live(store, static_cast<EntityId>(hero_1_id)) : EntityPtr()) {
        if (h1->sound_events) h1->sound_events->change_rally_point = level->extra.get("h1_vo");
        emit_signal(store, "hero-added", static_cast<double>(h1->id));
    }
    const EntityPtr ravazu = insert_hero_zq5(store, k_ravazu, Vec2{0, 0}, status_of(store, std::string(k_ravazu)));
    Value ravazu_vo;
    if (ravazu) {
        if (ravazu->sound_events) {
            // Ravazu's rally voice is held in a local until 6.7 seconds, so the scripted move goes
            // without it.
            ravazu_vo = ravazu->sound_events->change_rally_point;
            ravazu->sound_events->change_rally_point = Value();
        }
        if (ravazu->nav_rally) {
            // The rally point is set to where he stands, so that he has no move to make before the
            // beat at 2.7 seconds.
            ravazu->nav_rally->center = Vec2{ravazu->pos->x, ravazu->pos->y};
            if (!ravazu->nav_rally->pos) ravazu->nav_rally->pos = Ref<Pos>::make();
            ravazu->nav_rally->pos->x = ravazu->pos->x;
            ravazu->nav_rally->pos->y = ravazu->pos->y;
        }
        // A teleport for this scene alone: no minimum distance and no delay, and it is taken away
        // again at 4.7 seconds.
        ravazu->teleport = Ref<Teleport>::make();
        ravazu->teleport->min_distance = 0;
        ravazu->teleport->animations = {Name("teleport_out"), Name("teleport_in")};
        ravazu->teleport->delay = 0;
    }
    co_await wait_until(store, t0, 1);
    if (mage) emit_signal(store, "show-balloon_tutorial-pos", "S02_INTRO_01", false, point({mage->pos->x, mage->pos->y + 100}));
    co_await wait_until(store, t0, 2.7);
    if (ravazu && ravazu->nav_rally) {
        // Marks the rally point as a fresh order, which sends him to the spot given below.
        ravazu->nav_rally->new_ = true;
        ravazu->nav_rally->center = Vec2{396, 356};
        ravazu->nav_rally->pos = Ref<Pos>::make();
        ravazu->nav_rally->pos->x = 396;
        ravazu->nav_rally->pos->y = 356;
        if (ravazu->render && !ravazu->render->sprites.empty()) ravazu->render->sprites.front()->flip_x = false;
    }
    co_await wait_until(store, t0, 4.7);
    if (ravazu && ravazu->nav_rally) {
        // Fixes the rally point at the place he has really reached, then drops the teleport.
        ravazu->nav_rally->center = Vec2{ravazu->pos->x, ravazu->pos->y};
        ravazu->nav_rally->pos = Ref<Pos>::make();
        ravazu->nav_rally->pos->x = ravazu->pos->x;
        ravazu->nav_rally->pos->y = ravazu->pos->y;
        ravazu->teleport.reset();
    }
    if (const Ref<Attack> a = mage_attack()) a->bullet = mage_bullet;
    if (ravazu) {
        // The balloon sits 15 above the health bar. With Ravazu at y 356 and a bar offset of 40 it
        // goes to 411; without a bar the offset counts as 0.
        const double bar = ravazu->health_bar ? ravazu->health_bar->offset.y : 0;
        emit_signal(store, "show-balloon_tutorial-pos", "S02_INTRO_02", false,
                    point({ravazu->pos->x, ravazu->pos->y + bar + 15}));
    }
    co_await wait_until(store, t0, 6.7);
    if (ravazu && ravazu->sound_events) ravazu->sound_events->change_rally_point = ravazu_vo;
    emit_signal(store, "hide-curtains");
    const double zoom = store.services.db ? OVm(store.services.db->target, 1.0, 1.3) : 1.0;
    emit_signal(store, "pan-zoom-camera", 2.0, point({512, 360}), zoom);
    co_await wait_until(store, t0, 7.2);
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
    co_await wait_until(store, t0, 7.7);
    emit_signal(store, "show-hero", 2.0);
    co_await wait_until(store, t0, 9.2);
    emit_signal(store, "show-balloon_tutorial", "TB_HERO2", false);
    // The five seconds of the balloon run from the tick it was shown, not from the start of the
    // intro.
    const double shown = store.tick_ts;
    bool on = true;
    // The balloon goes after five seconds or at the first wave, whichever comes first, and the
    // flag keeps the signal to one. If the wave comes after three seconds, the loop ends with the
    // flag still up and the line after it turns the balloon off.
    while (store.wave_group_number < 1) {
        if (on && time_passed(store.tick_ts - shown, 5)) {
            emit_signal(store, "turn-off-balloon");
            on = false;
        }
        co_await next_tick();
    }
    if (on) emit_signal(store, "turn-off-balloon");
    co_await y_wait(store, 5);
}

// The win check starts only once intro has returned, which takes the first wave and five seconds
// more. A win needs both the waves finished and no enemy left.
Task<> level02_update(std::shared_ptr<StageScript> level, Store& store) {
    if (store.level_mode == GAME_MODE_CAMPAIGN && intro_play(store)) co_await intro(level, store);
    while (!store.waves_finished || enemies_remain(store)) co_await next_tick();
    Logger(*store.services.logs, std::string(LEVEL_UTILS_LOGGER)).debug("-- WON");
}

}  // namespace

void level02_init(StageScript& level, Store& store) {
    level.manual_hero_insertion = false;
    level.extra.set("ravazu_equipped", ravazu_equipped(store));
    // During the intro both heroes are inserted by load and intro, so the flag must follow the
    // same test as they do.
    if (store.level_mode == GAME_MODE_CAMPAIGN && intro_play(store)) level.manual_hero_insertion = true;
}

StageScript level02_script() {
    StageScript s;
    s.init = &level02_init;
    s.load = &level02_load;
    s.update = &level02_update;
    s.skippable_cutscenes = true;
    return s;
}

}  // namespace zq::game
