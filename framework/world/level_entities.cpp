/*
 * Builds and queues the entities a level needs (heroes, relics, towers, holders, defend points,
 * backgrounds) and answers whether enemies remain. The insert functions share one path: create an
 * entity from a template in the registry, fill in its components, then queue it with the
 * simulation. Level data and the save slot arrive as loosely typed tables, so small readers turn
 * wrong or absent entries into empty results. The enemy check also keeps a timer in the store that
 * makes a stage wait for graveyards, so asking the question can change state.
 */
#include "framework/world/level_entities.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "framework/core/clock.hpp"
#include "framework/core/format.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/world/level_files.hpp"

namespace zq {
namespace {

// Throws when the store was set up without a simulation, so a wiring mistake shows up here instead
// of as a null dereference; registry() does the same for the entity registry.
Simulation& driver(Store& store) {
    if (!store.services.simulation) throw std::logic_error("store has no simulation");
    return *store.services.simulation;
}

EntityDb& registry(Store& store) {
    if (!store.services.db) throw std::logic_error("store has no entity registry");
    return *store.services.db;
}

// Passes a null table through and gives null for a value that is not a table, so lookups can be
// nested without a check at each level.
const Table* table_at(const Table* t, std::string_view key) {
    return t ? t->get(key).if_table() : nullptr;
}

std::vector<std::string> strings_of(const Table* list) {
    std::vector<std::string> out;
    if (!list) return out;
    for (const Value& v : list->array()) {
        if (const std::string* s = v.if_string()) out.push_back(*s);
    }
    return out;
}

// Needs both coordinates as numbers; a half-filled position counts as none.
std::optional<Vec2> vec_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t || !t->get("x").is_number() || !t->get("y").is_number()) return std::nullopt;
    return Vec2{t->get("x").as_number(), t->get("y").as_number()};
}

// Entry `index` (from 1) of a list, as a position record's `pos`.
std::optional<Vec2> pos_of_entry(const Value& list, std::size_t index) {
    const Table* t = list.if_table();
    const Table* entry = t ? t->at(index).if_table() : nullptr;
    return entry ? vec_of(entry->get("pos")) : std::nullopt;
}

std::size_t list_length(const Value& v) {
    const Table* t = v.if_table();
    return t ? t->length() : 0;
}

const Value& exits_of(const Store& store) {
    // Returned by reference, so the empty value has to outlive the call.
    static const Value nil;
    const Table* loc = store.level ? store.level->locations.get() : nullptr;
    return loc ? loc->get("exits") : nil;
}

// Where a hero without a spawn point stands: the registered exits, else the
// locations file's (the level's defend points register theirs only once inserted).
const Value& hero_exits(const Store& store) {
    const Value& exits = exits_of(store);
    // Without a level there is no file to fall back on, so the empty value from exits_of is passed
    // on.
    return list_length(exits) > 0 || !store.level ? exits : store.level->file_exits;
}

// The hero stands at `pos`; its rally centre and rally point start there too.
void place_hero(Entity& hero, std::optional<Vec2> pos) {
    // Without a position the hero stays where its template put it.
    if (!pos) return;
    if (!hero.pos) hero.pos = Ref<Pos>::make();
    hero.pos->x = pos->x;
    hero.pos->y = pos->y;
    if (hero.nav_rally) {
        hero.nav_rally->center = *pos;
        // The centre is a plain point here, so the rally point is a record of its own at the same place.
        hero.nav_rally->pos = Ref<Pos>::make(Pos{pos->x, pos->y, {}});
    }
}

// Sets each skill level the status names; skills the hero lacks are logged and skipped.
void set_skills(Store& store, Entity& hero, const Table& status_skills) {
    // Requires the hero component; both callers check it first.
    Table* skills = hero.hero->skills.if_table();
    status_skills.for_each([&](const Key& k, const Value& level) {
        Table* skill = skills ? skills->get(k).if_table() : nullptr;
        if (!skill) {
            level_log(store, LogLevel::error, "hero %s status missing skill %s", hero.template_name, k.to_value());
            return;
        }
        skill->set("level", level);
        // A skill the slot has not learnt is off for the run; the hero's insert
        // turns off the timed attack that casts it.
        if (level.is_number() && level.as_number() <= 0) {
            // A level of 0 sets "active" to false on the "ultimate" skill and "disabled" to true
            // on any other. A level above 0 leaves both flags as they are.
            skill->set(k.is_string() && k.string() == "ultimate" ? "active" : "disabled",
                       !(k.is_string() && k.string() == "ultimate"));
        }
    });
}

void set_xp(Store& store, Entity& hero, double xp) {
    hero.hero->xp = xp;
    // The level is derived from the experience, so the two have to be set together.
    hero.hero->level = hero_level_for_xp(store.services.settings, xp);
}

void announce_hero(Store& store, const EntityPtr& hero) {
    driver(store).queue_insert_entity(hero);
    emit_signal(store, "hero-added", hero->id);
}

// A record among the entity's free fields, made when missing.
Table& free_record(Entity& e, std::string_view name) {
    // Replaces a value under that name that is not a table; an existing table is kept with its
    // contents.
    Table& extra = e.extra.ensure();
    if (!extra.get(name).is_table()) extra.set(name, Table::make());
    return *extra.get(name).as_table();
}

bool in(std::span<const std::string> names, Name name) {
    return std::find(names.begin(), names.end(), name.str()) != names.end();
}

// Its behaviour routine has not finished for good: it runs, or may start again.
bool script_live(const Entity& e) {
    // Any count of runs other than 0 means it may start again, negative counts included.
    return e.main_script && (e.main_script->co || e.main_script->runs != 0);
}

// Decides whether an entity still holds the stage open. A living enemy does, and so does a dead
// one that has death spawns, since it may yet release them. Entities that are not enemies count
// too: a spawner that is not eternal, and a carrier or tunnel with picked enemies still inside.
// The caller also requires a live script.
bool counts_as_alive(const Entity& e) {
    if (e.enemy && e.health && !e.health->dead) return true;
    if (e.enemy && e.death_spawns) return true;
    if (e.spawner && !e.spawner->eternal) return true;
    const Table* picked = e.extra.get("picked_enemies").if_table();
    if (picked && !picked->empty()) return true;
    return e.tunnel && !e.tunnel->picked_enemies.empty();
}

// Stops what releases or carries on an effect: its spawner or graveyard, else the entity itself.
void interrupt(Entity& e) {
    if (e.spawner) e.spawner->interrupt = true;
    if (e.graveyard) e.graveyard->interrupt = true;
    if (!e.spawner && !e.graveyard) e.extra.set("interrupt", true);
}

bool one_of(const Entity& e, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), std::string_view(e.template_name.str())) != names.end();
}

// The graveyard wait: whether the stage should still wait for a raise.
// `index` is live_index(store).
bool graveyards_waiting(Store& store, SpatialIndex* index) {
    std::vector<EntityPtr> graveyards;
    if (index) {
        static const Name list{SSO_GRAVEYARDS};
        for (const auto& [id, e] : index->get_p_list(list)) graveyards.push_back(e);
    } else {
        for (const auto& [id, e] : store.entities) {
            if (e->graveyard) graveyards.push_back(e);
        }
    }
    if (graveyards.empty()) return false;
    // The first call without enemies just starts the clock and asks for a wait; later calls
    // measure from that tick. The timestamp stays set once the wait is over, until enemies_left
    // clears it when enemies appear.
    if (!store._graveyards_check_ts) {
        store._graveyards_check_ts = store.tick_ts;
        level_log(store, LogLevel::debug, "starting new graveyard timeout check");
        return true;
    }
    double wait = 0;
    for (const EntityPtr& g : graveyards) {
        // One interrupted graveyard ends the wait for all of them.
        if (g->graveyard->interrupt) return false;
        // The slowest graveyard decides. With a dead time of 1 and a check interval of 0.5 it asks
        // for 1.5, before the two extra ticks.
        wait = std::max(wait, g->graveyard->dead_time + g->graveyard->check_interval.value_or(0));
    }
    // Two ticks more, so a raise queued on the last tick of the wait is counted.
    wait += 2 * store.tick_length;
    if (time_passed(store.tick_ts - *store._graveyards_check_ts, wait)) {
        level_log(store, LogLevel::debug, "graveyard wait done");
        return false;
    }
    return true;
}

}  // namespace

// Picks the heroes, powers and towers for a mode. The first source present wins: the team saved
// for this mode, then the general hero team with its selected powers, then the single selected
// hero. Overrides from the settings come on top, and the hero limit is applied last. `powers`
// stays unset when no source named any, which differs from an empty list.
Deck deck_for_mode(const TablePtr& slot, double mode, std::optional<double> max_heroes, const TablePtr& settings) {
    Deck deck;
    const Table* s = slot.get();
    const Table* by_mode = table_at(s, "team_for_mode");
    const Table* team = by_mode && is_integral(mode) ? by_mode->get(Key(mode)).if_table() : nullptr;
    if (team) {
        deck.powers.emplace();
        for (const std::string& name : strings_of(team)) {
            // A mode's team mixes heroes and powers in one list; the name prefix tells them apart,
            // and order is kept within each group.
            if (name.starts_with("hero_")) {
                deck.heroes.push_back(name);
            } else {
                deck.powers->push_back(name);
            }
        }
    } else if (const Table* heroes = table_at(s, "heroes"); heroes && heroes->get("team").is_table()) {
        deck.heroes = strings_of(heroes->get("team").if_table());
        if (const Table* selected = table_at(table_at(s, "powers"), "selected")) deck.powers = strings_of(selected);
    } else if (const std::string* hero = heroes ? heroes->get("selected").if_string() : nullptr) {
        deck.heroes.push_back(*hero);
    }
    const Table* overrides = table_at(settings.get(), "deck_overrides");
    if (const Table* o = overrides && is_integral(mode) ? overrides->get(Key(mode)).if_table() : nullptr) {
        // Towers from the overrides replace the list, while powers are added behind those already
        // chosen.
        if (const Table* towers = o->get("towers").if_table()) deck.towers = strings_of(towers);
        if (const Table* powers = o->get("powers").if_table()) {
            if (!deck.powers) deck.powers.emplace();
            for (std::string& p : strings_of(powers)) deck.powers->push_back(std::move(p));
        }
    }
    // Keeps the first heroes of the list: a limit of 1 with three heroes leaves the first, and 0
    // leaves none. A negative limit, or one not below the team size, changes nothing.
    if (max_heroes && *max_heroes >= 0 && *max_heroes < static_cast<double>(deck.heroes.size()))
        deck.heroes.resize(static_cast<std::size_t>(*max_heroes));
    return deck;
}

// The level is the position of the first threshold above the experience. With thresholds 300 and
// 900, 299 gives level 1, 300 gives level 2 because the comparison is strict, and 900 gives 2 + 1
// = 3. Without a threshold table the level is 1.
double hero_level_for_xp(const TablePtr& settings, double xp) {
    const Table* thresholds = table_at(settings.get(), "hero_xp_thresholds");
    if (!thresholds) return 1;
    for (std::size_t i = 1; i <= thresholds->length(); ++i) {
        if (xp < thresholds->at(i).number_or(0)) return static_cast<double>(i);
    }
    return static_cast<double>(thresholds->length() + 1);
}

// Inserts one hero. A call without a name means the player's main hero: the template comes from
// the store's selection or else the default in the settings, the hero is remembered in the store,
// and the slot's experience and skills are applied. A named hero gets none of that. Returns null
// when the level is locked, no name is found or the template is unknown.
EntityPtr insert_hero(Store& store, std::optional<std::string_view> name, std::optional<Vec2> pos) {
    StageScript* script = store.level.get();
    if (script && script->locked_hero) {
        level_log(store, LogLevel::debug, "hero locked for level. will not insert");
        return {};
    }
    std::string tmpl;
    if (name) {
        tmpl = *name;
    } else if (store.selected_hero) {
        tmpl = *store.selected_hero;
    } else if (const Table* settings = store.services.settings.get();
               settings && settings->get("default_hero").is_string()) {
        tmpl = settings->get("default_hero").as_string();
    }
    if (tmpl.empty()) {
        // With no hero to insert the level is locked, so later calls return at the check above.
        if (script) script->locked_hero = true;
        return {};
    }
    EntityDb& db = registry(store);
    // The template is looked up before creation, so an unknown name ends in the log line below.
    EntityPtr hero = db.find_template(tmpl) ? db.create_entity(tmpl) : EntityPtr();
    if (!hero) {
        level_log(store, LogLevel::error, "Could not create hero named %s", tmpl);
        return {};
    }
    if (!pos) {
        const bool custom =
            hero->hero && hero->hero->use_custom_spawn_point && script && list_length(script->custom_spawn_pos) > 0;
        // A position passed in wins over both lists. Custom spawn points apply just to heroes that
        // ask for them; the rest take the first exit. If the chosen entry has no usable position,
        // place_hero leaves the hero alone.
        pos = custom ? pos_of_entry(script->custom_spawn_pos, 1) : pos_of_entry(hero_exits(store), 1);
    }
    place_hero(*hero, pos);
    if (!name) {
        store.main_hero = hero;
        const Table* status = store.selected_hero_status.if_table();
        const Table* skills = status ? status->get("skills").if_table() : nullptr;
        const double* xp = status ? status->get("xp").if_number() : nullptr;
        // Experience and skills are applied together or not at all; if either is missing the error
        // is logged and the hero is inserted with its template values.
        if (hero->hero && skills && xp) {
            set_xp(store, *hero, *xp);
            set_skills(store, *hero, *skills);
        } else {
            level_log(store, LogLevel::error, "Active slot has no hero status or xp info for %s", tmpl);
        }
    }
    announce_hero(store, hero);
    // Reports the stored main hero, which may be a different one from the hero just inserted by
    // name.
    if (store.main_hero && store.main_hero->hero) {
        const Hero& h = *store.main_hero->hero;
        level_log(store, LogLevel::info, "main_hero: %s, h.level:%d", store.main_hero->template_name, h.level);
        if (const Table* skills = h.skills.if_table()) {
            skills->for_each([&](const Key& k, const Value& skill) {
                const Table* s = skill.if_table();
                level_log(store, LogLevel::info, "\t hero skill %s level: %d", k.to_value(),
                          s ? s->get("level").number_or(0) : 0.0);
            });
        }
    }
    return hero;
}

// Inserts a member of the hero team. Unlike insert_hero it ignores the level's hero lock, takes
// the status as an argument, and spreads the team over the spawn points by each hero's place in
// the team.
EntityPtr insert_hero_zq5(Store& store, std::string_view name, std::optional<Vec2> pos, const Value& status) {
    EntityDb& db = registry(store);
    EntityPtr hero = db.find_template(name) ? db.create_entity(name) : EntityPtr();
    if (!hero) {
        level_log(store, LogLevel::error, "Could not create hero named %s", name);
        return {};
    }
    // Place of this hero in the team, from 1; it must be read before the hero is added to the team
    // below.
    const std::size_t index = store.hero_team.size() + 1;
    if (!pos) {
        const Value spawns = store.level ? store.level->custom_spawn_pos : Value();
        const std::size_t n = list_length(spawns);
        const Value& exits = hero_exits(store);
        const std::size_t count = list_length(exits);
        if (n > 0) {
            // Wraps around the custom points: with two of them, heroes 1, 2 and 3 take entries 1,
            // 2 and 1.
            pos = pos_of_entry(spawns, (index - 1) % n + 1);
        } else if (count > 0) {
            // Exits are counted from the second one: with three exits, heroes 1, 2 and 3 take
            // entries 2, 3 and 1. With a single exit they share it.
            pos = pos_of_entry(exits, index % count + 1);
        }
    }
    place_hero(*hero, pos);
    const Table* s = status.if_table();
    if (hero->hero) {
        if (const double* xp = s ? s->get("xp").if_number() : nullptr) {
            set_xp(store, *hero, *xp);
        } else {
            level_log(store, LogLevel::error, "Active slot has no hero xp info for %s", name);
            // Experience and skills are handled separately here, so a status may supply one
            // without the other.
            hero->hero->level = 1;
            hero->hero->xp = 0;
        }
        if (const Table* skills = s ? s->get("skills").if_table() : nullptr) {
            set_skills(store, *hero, *skills);
        } else {
            level_log(store, LogLevel::error, "Active slot has no hero status info for %s", name);
            // Without a skill status the ultimate still gets level 1; other skills keep their
            // template levels.
            Table* all = hero->hero->skills.if_table();
            if (Table* ultimate = all ? all->get("ultimate").if_table() : nullptr) ultimate->set("level", 1);
        }
    }
    store.hero_team.push_back(hero);
    announce_hero(store, hero);
    return hero;
}

// Creates a relic and ties it to its hero in both directions: the relic records the hero's id as
// its owner, and the hero's relic slot records the relic's id. The id also goes into the store's
// relic list, which is made on first use. A missing template or hero returns null before anything
// is queued or linked.
EntityPtr insert_relic_zq5(Store& store, std::string_view relic_name, const EntityPtr& hero) {
    EntityDb& db = registry(store);
    EntityPtr relic = db.find_template(relic_name) ? db.create_entity(relic_name) : EntityPtr();
    if (!relic || !hero) {
        level_log(store, LogLevel::error, "template named %s could not be found", relic_name);
        return {};
    }
    free_record(*relic, "relic").set("owner_id", static_cast<double>(hero->id));
    driver(store).queue_insert_entity(relic);
    free_record(*hero, "relic_slot").set("relic_id", static_cast<double>(relic->id));
    if (!store.relics.is_table()) store.relics = Table::make();
    store.relics.as_table()->push(static_cast<double>(relic->id));
    return relic;
}

// Places a tower or an empty holder. Components that the template lacks are skipped, so the same
// function serves both.
EntityPtr insert_tower(Store& store, std::string_view tmpl, double style, Vec2 pos, Vec2 rally_pos,
                       std::optional<double> spent, const Value& holder_id) {
    EntityDb& db = registry(store);
    EntityPtr e = db.find_template(tmpl) ? db.create_entity(tmpl) : EntityPtr();
    if (!e) {
        level_log(store, LogLevel::error, "template named %s could not be found", tmpl);
        return {};
    }
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = pos.x;
    e->pos->y = pos.y;
    // Level files write the id of a spot as text or as a number; it is a name either way.
    std::optional<std::string> holder_text;
    if (!holder_id.is_nil()) holder_text = holder_id.is_string() ? holder_id.as_string() : to_display(holder_id);
    std::optional<double> terrain;
    // The style is a position in TERRAIN_STYLES counted from 1, so it has to be whole and in range
    // before the cast. Other values, such as the 0 that insert_holders passes for a missing style,
    // leave the terrain unset.
    if (is_integral(style) && style >= 1 && style <= static_cast<double>(TERRAIN_STYLES.size()))
        terrain = TERRAIN_STYLES[static_cast<std::size_t>(style) - 1].style;
    if (e->tower) {
        e->tower->spent = spent.value_or(0);
        e->tower->terrain_style = terrain;
        // A record of its own, separate from the barrack's rally point below, so moving the rally
        // point leaves the default in place.
        e->tower->default_rally_pos = Ref<Pos>::make(Pos{rally_pos.x, rally_pos.y, {}});
        e->tower->holder_id = holder_text;
    }
    if (terrain && e->render && !e->render->sprites.empty()) {
        Sprite& first = *e->render->sprites.front();
        // The template's sprite name serves as a pattern that the terrain style is filled into.
        first.name = Name(format(first.name.str(), *terrain));
    }
    if (e->barrack) e->barrack->rally_pos = Ref<Pos>::make(Pos{rally_pos.x, rally_pos.y, {}});
    if (e->ui) e->ui->nav_mesh_id = holder_text;
    driver(store).queue_insert_entity(e);
    return e;
}

// Inserts a holder for each table in the list and skips other entries. An entry without a position
// lands at (0, 0).
void insert_holders(Store& store, const Value& holders, const Value& templates) {
    const Table* list = holders.if_table();
    if (!list) {
        level_log(store, LogLevel::info, "store.level.locations.holders does not exist");
        return;
    }
    const Table* by_id = templates.if_table();
    for (const Value& v : list->array()) {
        const Table* h = v.if_table();
        if (!h) continue;
        const Value& id = h->get("id");
        // Looks up a template for this holder's id; without a match, or with an id that is neither
        // number nor text, the plain holder below is used. The conditional yields a value of its
        // own, which the reference keeps alive.
        const Value& chosen = by_id && (id.is_number() || id.is_string()) ? by_id->get(Key::from(id)) : Value();
        const std::string tmpl(chosen.string_or("tower_holder"));
        insert_tower(store, tmpl, h->get("style").number_or(0), vec_of(h->get("pos")).value_or(Vec2{0, 0}),
                     vec_of(h->get("rally_pos")).value_or(Vec2{0, 0}), std::nullopt, id);
    }
}

void insert_defend_points(Store& store, const Value& points, double style) {
    const Table* list = points.if_table();
    if (!list) {
        level_log(store, LogLevel::info, "store.level.locations.exits does not exist");
        return;
    }
    EntityDb& db = registry(store);
    for (const Value& v : list->array()) {
        const Table* point = v.if_table();
        const std::optional<Vec2> pos = point ? vec_of(point->get("pos")) : std::nullopt;
        EntityPtr e = db.create_entity("decal_defend_point");
        // A point without a usable position is left out; the others are still inserted.
        if (!e || !pos) continue;
        if (!e->pos) e->pos = Ref<Pos>::make();
        e->pos->x = pos->x;
        e->pos->y = pos->y;
        if (style == TERRAIN_STYLE_UNDERGROUND && e->render && !e->render->sprites.empty())
            e->render->sprites.front()->name = Name("defendFlag_underground_0069");
        // Without its editor record the flag is not matched by a tag search in list_entities.
        e->editor.reset();
        driver(store).queue_insert_entity(e);
    }
}

// Grows a frame by `trim` on every side. With a trim of 2, a quad of {10, 20, 100, 50} becomes {8,
// 18, 104, 54}: the origin moves by 2 and each size grows by 4, once for either side.
ImageDesc widen_frame(const ImageDesc& image, double trim) {
    ImageDesc out = image;
    out.quad = {image.quad[0] - trim, image.quad[1] - trim, image.quad[2] + 2 * trim, image.quad[3] + 2 * trim};
    // The trimmed rectangle grows by the same margin, so each trimmed edge moves out.
    for (double& edge : out.trim) edge -= trim;
    return out;
}

// Inserts a still picture centred on the reference screen. With `quad_trim` it also replaces the
// sprite's frame in the image database by a widened one. The level records what was widened, so
// that repeated calls do not add up.
EntityPtr insert_background(Store& store, std::string_view sprite, double z, std::optional<double> sort_y,
                            std::optional<double> quad_trim) {
    EntityPtr e = registry(store).create_entity("decal");
    if (!e) return {};
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = REF_W / 2;
    e->pos->y = REF_H / 2;
    if (!e->render) e->render = Ref<Render>::make();
    if (e->render->sprites.empty()) e->render->sprites.push_back(Ref<Sprite>::make());
    Sprite& s = *e->render->sprites.front();
    // The anchor is the sprite's middle, which matches the position at the centre of the screen.
    s.anchor = Vec2{0.5, 0.5};
    s.animated = false;
    s.name = Name(sprite);
    s.z = z;
    s.sort_y = sort_y;
    ImageDb* images = store.services.images;
    if (quad_trim && images) {
        std::shared_ptr<const ImageDesc> now = images->s(sprite);
        if (store.level && !store.level->widened_frames)
            store.level->widened_frames = std::make_shared<WidenedFrames>();
        WidenedFrames local;
        WidenedFrames& record = store.level ? *store.level->widened_frames : local;
        const auto known = record.frames.find(sprite);
        // The frame counts as ours only if the database still holds the very object stored last
        // time. If the name has been given another frame since, that one is taken as the new
        // original.
        const bool ours = known != record.frames.end() && known->second.widened == now;
        // Nothing to do for an unknown sprite or a frame already widened by this amount. After a
        // trim of 2, a call with 3 widens the original by 3, not by 5 in total.
        if (now && !(ours && known->second.trim == *quad_trim)) {
            // Widened from the frame as the atlas gave it, never from an earlier widening.
            std::shared_ptr<const ImageDesc> original = ours ? known->second.original : now;
            auto widened = std::make_shared<const ImageDesc>(widen_frame(*original, *quad_trim));
            images->add(sprite, widened, original->atlas, original->ref_scale);
            // Keeps the original for a later trim and the widened frame for the identity check
            // above.
            record.frames.insert_or_assign(std::string(sprite), WidenedFrames::Entry{original, widened, *quad_trim});
        }
    }
    driver(store).queue_insert_entity(e);
    return e;
}

// Both filters must match; an absent template or a nil tag accepts everything. An entity without
// an editor record cannot match a tag. Entities still waiting to be inserted are not in the map.
std::vector<EntityPtr> list_entities(const EntityMap& entities, std::optional<std::string_view> tmpl,
                                     const Value& tag) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : entities) {
        if (tmpl && e->template_name.str() != *tmpl) continue;
        if (!tag.is_nil() && !(e->editor && e->editor->extra.get("tag") == tag)) continue;
        out.push_back(e);
    }
    return out;
}

namespace {

// Without `Whole` the counts stop at the first enemy found, and nothing is
// excluded: `any` and the graveyard wait come out the same. A template, so the
// per-tick question compiles to a plain loop.
template <bool Whole>
EnemiesLeft enemies_left(Store& store, std::span<const std::string> excluded) {
    EnemiesLeft left;
    SpatialIndex* index = live_index(store);
    static const Name list{SSO_ALIVE_ENEMIES};
    // With an index just its list of candidates is walked; without one every entity in the store
    // is. The tests in the loop apply to both.
    const EntityMap& candidates = index ? index->get_p_list(list) : store.entities;
    for (const auto& [id, e] : candidates) {
        if (script_live(*e) && (!Whole || !in(excluded, e->template_name)) && counts_as_alive(*e)) {
            ++left.alive;
            if (!Whole) break;
        }
    }
    if (Whole || left.alive == 0) {
        // Enemies queued but not yet inserted keep the stage going as well. The exclusion list and
        // the liveness tests are not applied to them.
        for (const EntityPtr& e : store.pending_inserts) {
            if (e->enemy) {
                ++left.pending;
                if (!Whole) break;
            }
        }
    }
    bool waiting = false;
    if (left.alive == 0 && left.pending == 0) {
        // Graveyards are asked only once nothing else is left, because this call starts or
        // advances their timer.
        waiting = graveyards_waiting(store, index);
    } else if (store._graveyards_check_ts) {
        // Clears the timer, so the next time the field is empty the graveyard wait runs in full
        // again.
        store._graveyards_check_ts.reset();
        level_log(store, LogLevel::debug, "enemies appear. resetting graveyard timeout check");
    }
    left.any = left.alive > 0 || left.pending > 0 || waiting;
    return left;
}

}  // namespace

// Gives full counts. Excluded names are left out of the alive count, so if just those remain the
// graveyard wait may begin.
EnemiesLeft has_alive_enemies(Store& store, std::span<const std::string> excluded) {
    return enemies_left<true>(store, excluded);
}

// The quick form for a yes or no answer; it updates the graveyard timer just as the full count
// does.
bool enemies_remain(Store& store) {
    return enemies_left<false>(store, {}).any;
}

// Clears the field by setting hit points to 0 rather than deleting the enemies, so their deaths
// are left to the rest of the simulation. Entities still waiting for insertion are treated too.
// With `keep_spawners`, spawners and graveyard controllers go on working, apart from the effects
// named further down.
void kill_all_enemies(Store& store, bool discard_gold, bool keep_spawners) {
    const auto visit = [&](const EntityPtr& e) {
        // Bosses are spared unless they are also flagged as minibosses.
        if (e->enemy && e->vis && (!(e->vis->flags & F_BOSS) || (e->vis->flags & F_MINIBOSS))) {
            // Only an enemy immune to every damage bit keeps its hit points; immunity to some
            // kinds does not help. The gold, ban and regeneration changes below reach the immune
            // ones too.
            if (e->health && (e->health->immune_to & DAMAGE_ALL) != DAMAGE_ALL) {
                e->health->hp = 0;
                // Marks the killing damage as one without spawns, so that the deaths do not bring
                // new enemies.
                if (e->death_spawns) e->health->last_damage_types = DAMAGE_NO_SPAWNS;
            }
            if (discard_gold) e->enemy->gold = 0;
            // Adds the flag to the bans already there instead of replacing them.
            write_vis_bans(*e->vis, e->vis->bans | F_MOD);
            // A cooldown this long keeps regeneration from lifting the hit points above 0 again.
            if (e->regen) e->regen->cooldown = 1e99;
        }
        if (e->template_name.str() == "soldier_rag" && e->health) e->health->hp = 0;
        if (!keep_spawners &&
            (e->spawner || one_of(*e, {"graveyard_controller", "swamp_controller", "controller_graveyard_ZQ6"})))
            interrupt(*e);
        // These effects are interrupted even when spawners are kept.
        if (one_of(*e, {"twister", "mod_timelapse", "aura_bullet_balrog", "tower_owl_tornado"})) interrupt(*e);
        if (one_of(*e, {"nav_faerie", "mod_drider_poison", "decal_drider_cocoon", "mod_dark_spitters", "mod_balrog"}))
            driver(store).queue_remove_entity(e);
    };
    // Copies: a removal queued here may change both tables.
    std::vector<EntityPtr> all;
    for (const auto& [id, e] : store.entities) all.push_back(e);
    for (const EntityPtr& e : std::vector<EntityPtr>(store.pending_inserts)) all.push_back(e);
    // Runs after both lists are gathered, so an entity queued for removal here does not disturb
    // the walk.
    for (const EntityPtr& e : all) visit(e);
}

}  // namespace zq
