// Stage 1: the tutorial stage script (level01) and the tutorial's own
// lesson driver, which sends the step signals the script answers.

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/reflect.hpp"
#include "framework/core/signal.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/stages/stages_01_02.hpp"

namespace zq::game {

// Reads the save slot anew on every call and looks for a campaign entry in the stage's record. A
// missing slot service, slot, levels table or stage record counts as not passed, so a run without
// a save is treated as a first play.
bool campaign_passed(const Store& store, int stage) {
    const TablePtr slot = store.services.slots ? store.services.slots->load_slot() : TablePtr();
    const Table* levels = slot ? slot->get("levels").if_table() : nullptr;
    const Table* record = levels ? levels->get(Key(static_cast<double>(stage))).if_table() : nullptr;
    return record && !record->get(Key(GAME_MODE_CAMPAIGN)).is_nil();
}

namespace {
// The one menu entry the tutorial leaves live, and the one its build
// lesson adds while it asks for an archers tower.
constexpr std::string_view k_tutorial_live_entry = "tower_build_knights";
constexpr std::string_view k_build_lesson_entry = "tower_build_archers";
}  // namespace

// Only the knights' entry is named here. The archers' entry comes later through the level's extra
// data, in build_tower_step, not through this table.
TowerMenuTable stage_01_tutorial_menus(const TowerMenuTable& menus) {
    return menus_with_live_entries(menus, {std::string(k_tutorial_live_entry)});
}

namespace {

constexpr int k_stage = 1;

// Builds a logger on each call from the store's own log sink, which must be set, since the pointer
// is dereferenced unchecked.
Logger stage_log(const Store& store) {
    return Logger(*store.services.logs, std::string(LEVEL_UTILS_LOGGER));
}

// Decides whether the tutorial runs at all. The init, load and update hooks each ask it
// separately, so the save record must not change between them, or the hero, the knights' tower and
// the lessons would disagree.
bool first_play(const Store& store) {
    return store.level_mode == GAME_MODE_CAMPAIGN && !campaign_passed(store, k_stage);
}

// Looks through the live entities first and then through the queued inserts, so an entity queued
// earlier in the same tick is found too. Returns an empty pointer if neither holds the template.
EntityPtr first_of_template(const Store& store, std::string_view tmpl) {
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() == tmpl && !e->pending_removal) return e;
    }
    for (const EntityPtr& e : store.pending_inserts) {
        if (e->template_name.view() == tmpl) return e;
    }
    return {};
}

// Signal arguments may arrive as numbers or as text, so "120.5" and 120.5 both give 120.5. A
// missing argument, text that does not parse and a value of another type all give 0.
double number_arg(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return 0;
    if (const std::string* s = args[i].if_string()) {
        try {
            return std::stod(*s);
        } catch (const std::exception&) {
            return 0;
        }
    }
    return args[i].number_or(0);
}

// A missing argument or one that is not a string gives empty text, so callers can compare it
// without checking the count first.
std::string text_arg(std::span<const Value> args, std::size_t i) {
    return i < args.size() ? std::string(args[i].string_or("")) : std::string();
}

// One copy per loaded stage script; a restart keeps it, as it keeps the script.
struct Level01State {
    // A handler that can be dropped by its id while the tutorial is still running. The signal name
    // is kept for the log line written on removal.
    struct Named {
        std::string id;
        std::string signal;
        Subscription handler;
    };
    // Handlers in this list leave one by one as their lesson ends, while those in steps stay until
    // the whole set is removed.
    std::vector<Named> named;
    std::vector<Subscription> steps;
    EntityPtr knights_controller;
    EntityPtr indicator;
    // Empty until the look-right step has found a soldier that can flip. The turn-on-flip step
    // does nothing while it is empty.
    std::optional<double> knights_old_flip_chance;
    // The range taken from the archers tower when its shooting was switched off, given back when
    // it is switched on again. It belongs to archers_tower below, and one handler sets both.
    double archers_old_range = 0;
    EntityPtr archers_tower;
    // Written when the hero is brought in and compared with the rally centre in the drag lesson to
    // tell whether the hero has been moved.
    Vec2 hero_spawn_pos;
    EntityPtr lessons;  // the lesson driver while its handlers are registered
};

// State is keyed by the script's address, so an entry has to be erased when its script is
// destroyed. Otherwise a new script placed at the same address would inherit old handlers and
// entities.
std::map<const StageScript*, std::shared_ptr<Level01State>>& states() {
    static std::map<const StageScript*, std::shared_ptr<Level01State>> all;
    return all;
}

// Finds the state or makes an empty one. The shared pointer lets the update routine go on using
// its state after the map entry is erased.
std::shared_ptr<Level01State> state_of(const StageScript& level) {
    auto& all = states();
    auto it = all.find(&level);
    if (it == all.end()) it = all.emplace(&level, std::make_shared<Level01State>()).first;
    return it->second;
}

// Does nothing without a signal bus. Ids are not checked for duplicates: registering one twice
// adds a second entry, and remove_named takes the older one first.
void register_named(Store& store, Level01State& st, std::string id, std::string signal, SignalHandler handler) {
    if (!store.services.signals) return;
    // Subscribing has to come before the next line, which moves the signal name into the list.
    Subscription sub = store.services.signals->subscribe(signal, std::move(handler));
    st.named.push_back({std::move(id), std::move(signal), std::move(sub)});
}

// Drops the first handler with this id and does nothing if there is none. It returns right after
// the erase because the iterator is no longer valid then.
void remove_named(Store& store, Level01State& st, std::string_view id) {
    for (auto it = st.named.begin(); it != st.named.end(); ++it) {
        if (it->id != id) continue;
        stage_log(store).debug("unregistering signal: %s:%s", it->id, it->signal);
        it->handler.reset();
        st.named.erase(it);
        return;
    }
}

// Ends every named subscription before the list is emptied. An empty list is fine, so the end of
// the run, a restart and the destroy hook can all call it.
void remove_all_named(Store& store, Level01State& st) {
    for (Level01State::Named& n : st.named) {
        stage_log(store).debug("unregistering signal: %s:%s", n.id, n.signal);
        n.handler.reset();
    }
    st.named.clear();
}

// The lesson driver's handlers are its routine: registering inserts it,
// unregistering removes it.
void lessons_register(Store& store, Level01State& st) {
    // A driver already registered is kept, so repeated calls never put two of them in the world.
    if (st.lessons) return;
    EntityPtr e = store.services.db ? store.services.db->create_entity("controller_stage_01_lessons") : EntityPtr();
    if (!e) return;
    queue_insert(store, e);
    st.lessons = e;
}

// The pending check keeps a driver that is already on its way out from being queued for removal
// twice. The pointer is dropped in either case, so a later register makes a new driver.
void lessons_unregister(Store& store, Level01State& st) {
    if (st.lessons && !st.lessons->pending_removal) queue_remove(store, st.lessons);
    st.lessons.reset();
}

void remove_step_handlers(Level01State& st) {
    for (Subscription& s : st.steps) s.reset();
    st.steps.clear();
}

// With a tween, the marker is set to play it backwards from the current tick and to be removed by
// it. Without one it is queued for removal at once. The pointer is cleared both ways, so a second
// call does nothing.
void retire_indicator(Store& store, Level01State& st) {
    if (!st.indicator) return;
    if (st.indicator->tween) {
        st.indicator->tween->reverse = true;
        st.indicator->tween->ts = store.tick_ts;
        st.indicator->tween->remove = true;
        st.indicator->tween->disabled = false;
    } else {
        queue_remove(store, st.indicator);
    }
    st.indicator.reset();
}

// Puts a marker at the given point and starts its tween at the current tick. The state remembers
// it so that retire_indicator can take it away.
void place_indicator(Store& store, Level01State& st, Vec2 at) {
    EntityPtr e = store.services.db ? store.services.db->create_entity("stage_01_tower_build_indicator") : EntityPtr();
    if (!e) return;
    e->pos->x = at.x;
    e->pos->y = at.y;
    if (e->tween) {
        e->tween->ts = store.tick_ts;
        e->tween->disabled = false;
    }
    queue_insert(store, e);
    st.indicator = e;
}

// Gives the 1-based place of a power in the slot's selected list. With rain_of_fire first and
// reinforcements second, reinforcements gives 2. Without a slot or a matching entry the answer is
// 1.
int power_index(const Store& store, std::string_view power) {
    const TablePtr slot = store.services.slots ? store.services.slots->load_slot() : TablePtr();
    const Table* powers = slot ? slot->get("powers").if_table() : nullptr;
    const Table* selected = powers ? powers->get("selected").if_table() : nullptr;
    if (selected) {
        for (std::size_t i = 1; i <= selected->length(); ++i) {
            if (selected->at(i).string_or("") == power) return static_cast<int>(i);
        }
    }
    return 1;
}

// The signal carries the place of the power, not its name, because the player may have chosen the
// powers in either order. The index is returned so the lesson can match later signals against it.
int unlock_power(Store& store, std::string_view power) {
    const int index = power_index(store, power);
    emit_signal(store, "unlock-user-power", static_cast<double>(index));
    return index;
}

// The selected signal names a GUI mode, so the index has to be turned into the mode of that
// button. An index other than 1 or 2 matches nothing.
bool mode_is_power(std::span<const Value> args, int index) {
    const std::string mode = text_arg(args, 0);
    return (index == 1 && mode == GUI_MODE_POWER_1) || (index == 2 && mode == GUI_MODE_POWER_2);
}

const char* balloon_of(int index) {
    return index == 1 ? "TB_POWER1" : "TB_POWER2";
}

// Runs one power lesson: it unlocks the power, shows its balloon and registers three handlers that
// place the marker on selection, finish the step on use and tidy up on deselection. Any prefix
// other than "reinforcements" is treated as rain of fire. The handlers keep the ftue pointer
// itself, so it must outlive them, as a string literal does.
void power_step(Store& store, const std::shared_ptr<Level01State>& sp, std::string_view prefix, const char* ftue,
                std::function<std::optional<Vec2>(Store&)> aim) {
    Level01State& st = *sp;
    const int index = unlock_power(store, prefix == "reinforcements" ? "reinforcements" : "rain_of_fire");
    // The rain of fire lesson hides the balloon of the other button: if the power sits at index 1,
    // TB_POWER2 is hidden, otherwise TB_POWER1.
    if (prefix != "reinforcements") emit_signal(store, "hide-balloon-tutorial", index == 1 ? "TB_POWER2" : "TB_POWER1");
    emit_signal(store, "show-balloon_tutorial", balloon_of(index), false);
    // The handlers run after this call has returned, so they capture an owned copy instead of the
    // view.
    const std::string id(prefix);
    Store* s = &store;
    // The state owns the subscriptions, so a handler holding a shared pointer back to it could
    // keep the state alive forever. A weak one lets the state go, and the handler then does
    // nothing.
    std::weak_ptr<Level01State> w = sp;
    // The aim is worked out when the power is selected, not when the lesson starts, so the marker
    // follows where the enemies are by then. No target means no marker.
    register_named(store, st, id + "_power_selected", "power-selected", [s, w, index, aim](std::span<const Value> a) {
        const auto p = w.lock();
        if (!p || !mode_is_power(a, index)) return;
        if (const std::optional<Vec2> at = aim(*s)) place_indicator(*s, *p, *at);
    });
    // Only the use of the taught power finishes the step. An argument that is not a number reads
    // as -1, which no index equals, so it is ignored.
    register_named(store, st, id + "_power_used", "power-used", [s, w, index, id, ftue](std::span<const Value> a) {
        const auto p = w.lock();
        if (!p || a.empty() || a[0].number_or(-1) != index) return;
        emit_signal(*s, "ftue-step", ftue);
        retire_indicator(*s, *p);
        remove_named(*s, *p, id + "_power_used");
        remove_named(*s, *p, id + "_power_selected");
    });
    // Takes the marker away and ends both itself and the selection handler. The use handler stays,
    // so a use reported after the deselection still finishes the step.
    register_named(store, st, id + "_power_deselected", "power-deselected", [s, w, id](std::span<const Value>) {
        const auto p = w.lock();
        if (!p) return;
        retire_indicator(*s, *p);
        remove_named(*s, *p, id + "_power_deselected");
        remove_named(*s, *p, id + "_power_selected");
    });
}

// Takes only the x of the foremost enemy and a fixed y of 340. An enemy at x 500 gives the point
// (500, 340), whatever its own height.
std::optional<Vec2> reinforcement_aim(Store& store) {
    const std::optional<ForemostEnemy> f =
        find_foremost_enemy(store, store.entities, Vec2{0, 0}, 0, 1500, 2.0, F_ENEMY, 0);
    if (!f) return std::nullopt;
    return Vec2{f->pos.x, 340};
}

// Aims at the thickest crowd: for each entity with "enemy" in its template name it counts the
// enemies on lane 1 within 150 of it and keeps the highest count. Each candidate costs a full
// range search, which is acceptable because it runs once per selection of the power.
std::optional<Vec2> rain_of_fire_aim(Store& store) {
    EntityPtr centre;
    std::size_t best = 0;
    // The lane test applies to the enemies counted, not to the entity at the centre of the circle.
    const TargetFilter lane_1 = [](const EntityPtr& e, Vec2) { return e->nav_path && e->nav_path->spi == 1; };
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view().find("enemy") == std::string_view::npos || !e->pos) continue;
        const std::size_t n =
            find_enemies_in_range(store, store.entities, Vec2{e->pos->x, e->pos->y}, 0, 150, F_ENEMY, F_FRIEND, lane_1)
                .size();
        // The strict comparison keeps the first entity found on a tie, and one with no lane 1
        // enemy around it is never chosen.
        if (n > best) {
            best = n;
            centre = e;
        }
    }
    if (!centre) return std::nullopt;
    // The present position is the fallback for an enemy that stands still, has no path or whose
    // predicted node has no position.
    Vec2 at{centre->pos->x, centre->pos->y};
    PathDb* paths = store.services.path_db;
    if (paths && centre->motion && centre->motion->max_speed > 0 && centre->nav_path) {
        // A moving target is led: at node 40 with a predicted advance of 6, the aim is node 46 of
        // its path. The lane is fixed at 1, whichever lane the centre enemy walks on.
        const int advance = paths->predict_enemy_node_advance(*centre, 1.25);
        const PathAddress node{static_cast<int>(centre->nav_path->pi), 1,
                               static_cast<int>(centre->nav_path->ni) + advance};
        if (const std::optional<Vec2> p = paths->node_pos(node)) at = *p;
    }
    return Vec2{at.x, at.y - 10};
}

// Starts the build lesson's controller and opens the archers' menu entry together. If the
// controller cannot be made, the menu stays as it was.
void build_tower_step(Store& store, const StageScript& level) {
    EntityPtr c = store.services.db ? store.services.db->create_entity("controller_tutorial_build_tower_sequence")
                                    : EntityPtr();
    if (!c) return;
    // The controller reads the menu flag from the running stage script.
    c->extra.set("holder_id", "6");
    (void)level;
    queue_insert(store, c);
    // The lesson asks for an archers tower: its build entry comes alive
    // beside the knights' (the rewrite leaves only theirs), or the lesson
    // could not be done.
    if (store.level)
        store.level->extra.set(TOWER_MENUS_LIVE_ENTRY, Value(Table::make({std::string(k_tutorial_live_entry),
                                                                          std::string(k_build_lesson_entry)})));
}

// If the rally centre already differs from the spawn point, the hero has been moved, so the step
// is reported at once and no hint appears. With a spawn of (400, 300), a centre of (400, 300)
// brings the hint and one of (450, 300) completes the step.
void drag_hero_step(Store& store, Level01State& st, const std::string& hero) {
    const EntityPtr h = first_of_template(store, "hero_" + hero);
    if (!h || !h->nav_rally) return;
    const Vec2 spawn = st.hero_spawn_pos;
    const std::optional<Vec2> centre = h->nav_rally->center;
    if (centre && (centre->x != spawn.x || centre->y != spawn.y)) {
        emit_signal(store, "ftue-step", "drag_hero");
        return;
    }
    EntityPtr hint = store.services.db ? store.services.db->create_entity("stage_01_drag_tutorial") : EntityPtr();
    if (!hint) return;
    hint->pos->x = h->pos->x;
    hint->pos->y = h->pos->y;
    // The hint gets the hero's id and the spawn point, so its own routine can find the hero and
    // has the starting place to compare with.
    hint->extra.set("hero_ref", static_cast<double>(h->id));
    hint->extra.set("hero_initial_pos", Value(Table::make_record({{"x", spawn.x}, {"y", spawn.y}})));
    if (hint->render && !hint->render->sprites.empty()) hint->render->sprites.front()->ts = store.tick_ts;
    queue_insert(store, hint);
}

// Subscribes the handlers for the lesson driver's signals. They hold raw pointers to the store and
// the script, so they must be removed before either goes away. The end of update, the next init
// and the destroy hook each see to that.
void register_steps(Store& store, const StageScript& level, const std::shared_ptr<Level01State>& sp) {
    if (!store.services.signals) return;
    SignalBus& bus = *store.services.signals;
    Store* s = &store;
    const StageScript* lv = &level;
    std::weak_ptr<Level01State> w = sp;
    std::vector<Subscription>& out = sp->steps;
    // All three powers are barred from unlocking by themselves, so that each power lesson can open
    // its own through unlock_power.
    out.push_back(bus.subscribe("zq6-tutorial-start-tutorial", [s](std::span<const Value>) {
        emit_signal(*s, "start-tutorial-ZQ6");
        for (double i : {1.0, 2.0, 3.0}) emit_signal(*s, "prevent-power-auto-unlock", i);
        for (double i : {1.0, 2.0, 3.0}) emit_signal(*s, "lock-items", i);
    }));
    // Makes the tutorial soldiers face one way and stop turning, until the turn-on-flip step gives
    // their old chance back.
    out.push_back(bus.subscribe("zq6-tutorial-knights-look-right", [s, w](std::span<const Value>) {
        const auto st = w.lock();
        if (!st || !st->knights_controller) {
            // Forgetting the saved chance here keeps the later turn-on-flip step from applying a
            // stale one.
            if (st) st->knights_old_flip_chance.reset();
            return;
        }
        const EntityPtr tower =
            find_entity(*s, static_cast<EntityId>(st->knights_controller->extra.get("k_tower").number_or(-1)));
        if (!tower) return;
        // The sounds come before the barrack check, so a tower without soldiers gets them as well.
        // The deep copy keeps the tower from sharing the controller's table.
        if (const Table* cloned = st->knights_controller->extra.get("cloned_sound_events").if_table()) {
            std::string error;
            if (!tower->sound_events) tower->sound_events = Ref<SoundEvents>::make();
            assign_record(schema_of<SoundEvents>(), tower->sound_events.get(), *cloned->deep_copy(), error);
        }
        if (!tower->barrack) return;
        bool first = true;
        for (EntityId id : tower->barrack->soldiers) {
            const EntityPtr soldier = find_entity(*s, id);
            if (!soldier || !soldier->idle_flip) continue;
            // Only the first soldier's chance is kept, and it is later given to the whole barrack.
            // With 0.3 on the first, all go to 0 now and to 0.3 afterwards.
            if (first) st->knights_old_flip_chance = soldier->idle_flip->chance;
            first = false;
            soldier->idle_flip->chance = 0;
            if (soldier->render && !soldier->render->sprites.empty()) soldier->render->sprites.front()->flip_x = false;
        }
    }));
    // Needs the chance saved by the look-right step. The soldiers are looked up again by id, so
    // one that has left the world since is skipped.
    out.push_back(bus.subscribe("zq6-tutorial-knights-turn-on-flip", [s, w](std::span<const Value>) {
        const auto st = w.lock();
        if (!st || !st->knights_controller || !st->knights_old_flip_chance) return;
        const EntityPtr tower =
            find_entity(*s, static_cast<EntityId>(st->knights_controller->extra.get("k_tower").number_or(-1)));
        if (!tower || !tower->barrack) return;
        for (EntityId id : tower->barrack->soldiers) {
            if (const EntityPtr soldier = find_entity(*s, id); soldier && soldier->idle_flip)
                soldier->idle_flip->chance = *st->knights_old_flip_chance;
        }
    }));
    // Silences the first level 1 archers tower found by setting its range to 0, and remembers both
    // tower and range. The tower is also what the reinforcement step works on later.
    out.push_back(bus.subscribe("zq6-tutorial-disable-archer-shoot", [s, w](std::span<const Value>) {
        const auto st = w.lock();
        if (!st) return;
        for (const auto& [id, e] : s->entities) {
            if (e->tower && e->template_name.view() == "tower_archers_lvl1" && e->attacks) {
                st->archers_old_range = e->attacks->range;
                e->attacks->range = 0;
                st->archers_tower = e;
                return;
            }
        }
    }));
    // Works on the remembered tower without a search, and does nothing if no tower was silenced
    // before.
    out.push_back(bus.subscribe("zq6-tutorial-reenable-archer-shoot", [w](std::span<const Value>) {
        const auto st = w.lock();
        if (st && st->archers_tower && st->archers_tower->attacks) st->archers_tower->attacks->range = st->archers_old_range;
    }));
    // The arguments are the hero's short name, x and y. The hero is not created here: an intro
    // controller is placed at the point and told the template, "hero_" plus the name. The spawn
    // point is stored first because the drag lesson compares against it.
    out.push_back(bus.subscribe("zq6-tutorial-insert-hero", [s, w](std::span<const Value> a) {
        const auto st = w.lock();
        if (!st) return;
        const Vec2 at{number_arg(a, 1), number_arg(a, 2)};
        st->hero_spawn_pos = at;
        EntityPtr c = s->services.db ? s->services.db->create_entity("controller_stage_01_zudova_intro") : EntityPtr();
        if (!c) return;
        c->pos->x = at.x;
        c->pos->y = at.y;
        c->extra.set("hero_key", "hero_" + text_arg(a, 0));
        queue_insert(*s, c);
    }));
    // Moves both the rally centre and the rally position to the point, creating the position if
    // the hero has none. The drag lesson reads the same centre, so a hero sent elsewhere this way
    // counts as moved.
    out.push_back(bus.subscribe("zq6-tutorial-set-move-hero", [s](std::span<const Value> a) {
        const EntityPtr h = first_of_template(*s, "hero_" + text_arg(a, 0));
        if (!h || !h->nav_rally) return;
        const Vec2 to{number_arg(a, 1), number_arg(a, 2)};
        h->nav_rally->center = to;
        if (!h->nav_rally->pos) h->nav_rally->pos = Ref<Pos>::make();
        h->nav_rally->pos->x = to.x;
        h->nav_rally->pos->y = to.y;
    }));
    // The first argument names the lesson, and an unknown name is ignored. Only the drag lesson
    // reads a second argument, the hero's short name.
    out.push_back(bus.subscribe("zq6-tutorial-sequence", [s, lv, w](std::span<const Value> a) {
        const auto st = w.lock();
        if (!st) return;
        const std::string step = text_arg(a, 0);
        if (step == "build-tower") {
            build_tower_step(*s, *lv);
        } else if (step == "power-reinforcement") {
            // Before the power lesson starts, the silenced tower becomes clickable and hoverable.
            // This is skipped when no tower was remembered.
            if (st->archers_tower) {
                if (st->archers_tower->ui) st->archers_tower->ui->can_click = true;
                if (st->archers_tower->ui) st->archers_tower->ui->can_hover = true;
                const auto& list = st->archers_tower->attacks ? st->archers_tower->attacks->list
                                                              : std::vector<Ref<Attack>>{};
                if (!list.empty() && list.front()->bullet && s->services.db) {
                    // The damage is written to the bullet's template, not to one bullet in the
                    // world. It is taken from the values the template keeps under its underscored
                    // names, and a template without them is left alone.
                    if (const EntityPtr t = s->services.db->find_template(list.front()->bullet->view()); t && t->bullet) {
                        if (t->extra.table() && t->extra.table()->has("_damage_min")) {
                            t->bullet->damage_min = t->extra.get("_damage_min");
                            t->bullet->damage_max = t->extra.get("_damage_max");
                        }
                    }
                }
            }
            power_step(*s, st, "reinforcements", "drop_reinforcements", &reinforcement_aim);
        } else if (step == "power-rain-of-fire") {
            power_step(*s, st, "rain_of_fire", "drop_rain_of_fire", &rain_of_fire_aim);
        } else if (step == "drag-hero") {
            drag_hero_step(*s, *st, text_arg(a, 1));
        }
    }));
}

// Applies to every campaign play, replays included, not only to the first.
void level01_preprocess(StageScript& level, Store& store) {
    if (store.level_mode == GAME_MODE_CAMPAIGN) level.show_comic_idx = 1;
}

// Prepares the knights' tutorial tower on a first play. Its controller is kept in the state
// because the look-right and turn-on-flip steps reach the tower through it.
void level01_load(StageScript& level, Store& store) {
    const auto st = state_of(level);
    st->knights_controller.reset();
    if (!first_play(store)) return;
    // A level without the tutorial's spot (a test stage under this name) has no tutorial tower.
    bool spot = false;
    // The search goes through the queued inserts because the level's own entities are still
    // waiting there when this hook runs.
    for (const EntityPtr& e : store.pending_inserts) {
        spot = spot || (e->tower_holder && e->tower->holder_id && *e->tower->holder_id == "5");
    }
    if (!spot) return;
    EntityPtr c = store.services.db ? store.services.db->create_entity("controller_tower_knights_tutorial") : EntityPtr();
    if (!c) return;
    queue_insert(store, c);
    st->knights_controller = c;
}

// Handlers and driver go before the map entry, while the state that lists them is still at hand.
// After a run that ended normally there is nothing left to remove, and the calls do no harm.
void level01_destroy(StageScript& level, Store& store) {
    const auto st = state_of(level);
    lessons_unregister(store, *st);
    remove_step_handlers(*st);
    remove_all_named(store, *st);
    states().erase(&level);
}

// The routine holds shared pointers to the script and its state, so both stay valid each time it
// is suspended. A run stopped halfway never reaches the cleanup at the end, which is why init and
// destroy do the same cleanup.
Task<> level01_update(std::shared_ptr<StageScript> level, Store& store) {
    const auto st = state_of(*level);
    // Read once, so the whole run keeps to one answer even if the save changes during play.
    const bool tutorial = first_play(store);
    if (PathDb* paths = store.services.path_db) {
        // Path 2 is closed in every mode first and then opened again for extra heroes alone, so
        // the order of these two calls matters.
        paths->deactivate_path(2);
        if (store.level_mode == GAME_MODE_EXTRA_HEROES) paths->activate_path(2);
    }
    // A campaign replay has no tutorial: it starts with 70 more gold, so 200 becomes 270, and
    // without the king.
    if (store.level_mode == GAME_MODE_CAMPAIGN && !tutorial) {
        store.player_gold += 70;
        if (const EntityPtr king = first_of_template(store, "decal_stage_01_king")) queue_remove(store, king);
    }
    if (tutorial) {
        // The driver and the handlers are in place before the fade-in and the first wave, so no
        // signal sent from there on finds the steps unanswered.
        lessons_register(store, *st);
        register_steps(store, *level, st);
        Store* s = &store;
        std::weak_ptr<Level01State> w = st;
        // Reports the first kill once and then removes itself, so later gold from enemies does not
        // repeat the step.
        register_named(store, *st, "first_enemy_killed", "got-enemy-gold", [s, w](std::span<const Value>) {
            emit_signal(*s, "ftue-step", "kill_first_enemy");
            if (const auto p = w.lock()) remove_named(*s, *p, "first_enemy_killed");
        });
        // Turns each of the first five wave groups into its own step, so group 3 reports
        // click_instacall_confirm_3_wave. Groups outside 1 to 5 are ignored, and the handler ends
        // after the fifth.
        register_named(store, *st, "tutorial_wave_sent", "next-wave-sent", [s, w](std::span<const Value>) {
            const double n = s->wave_group_number;
            if (n < 1 || n > 5) return;
            emit_signal(*s, "ftue-step", "click_instacall_confirm_" + std::to_string(static_cast<int>(n)) + "_wave");
            if (n >= 5) {
                if (const auto p = w.lock()) remove_named(*s, *p, "tutorial_wave_sent");
            }
        });
        emit_signal(store, "fade-in", 2.0);
        WaveDb* waves = wave_db_of(store);
        // The manual wave is started only if the wave data know it, so a level without a tutorial
        // wave goes on without one.
        if (waves && waves->get_wave_status("tutorial")) waves->start_manual_wave("tutorial");
        store.current_spawn_idx = 0;
        store.gems_spawn_idx.clear();
    }
    while (!store.waves_finished || enemies_remain(store)) co_await next_tick();
    // The run waits out the last enemies and two more seconds before it reports the tutorial's end
    // and takes the handlers down.
    co_await y_wait(store, 2);
    if (tutorial) emit_signal(store, "ftue-step", "tutorial_ends");
    remove_all_named(store, *st);
    lessons_unregister(store, *st);
    remove_step_handlers(*st);
    if (store.level_mode == GAME_MODE_CAMPAIGN) {
        store.custom_game_outcome = Value(Table::make_record(
            {{"after_victory_screen", true}, {"next_item_name", "level_01_end"}, {"postpone_unload", true}}));
    }
    stage_log(store).debug("-- WON");
}

}  // namespace

// Looks the state up with find instead of state_of, so a first start leaves the map untouched.
void level01_init(StageScript& level, Store& store) {
    // A restart starts the lessons afresh: what the last run registered goes.
    auto& all = states();
    if (auto it = all.find(&level); it != all.end()) {
        lessons_unregister(store, *it->second);
        remove_step_handlers(*it->second);
        remove_all_named(store, *it->second);
        all.erase(it);
    }
    // On a first play the hero is brought in by the tutorial's insert-hero step, so the usual
    // insertion is left out.
    level.manual_hero_insertion = first_play(store);
    // The GUI plays the stage with its menus so rewritten (every start).
    level.extra.set(TOWER_MENUS_LIVE_ENTRY, std::string(k_tutorial_live_entry));
}

// The hooks keep their run state in the map, not in the script. A copy of the returned script
// therefore starts with a state of its own, under its own address.
StageScript level01_script() {
    StageScript s;
    s.preprocess = &level01_preprocess;
    s.init = &level01_init;
    s.load = &level01_load;
    s.update = &level01_update;
    s.destroy = &level01_destroy;
    s.tower_menu_hiding = true;
    s.hide_notifications = false;
    return s;
}

}  // namespace zq::game
