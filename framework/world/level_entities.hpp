#pragma once
// The standing pieces of a stage and questions about its state: the deck a
// game mode deals, inserting heroes, towers, build spots, defend points and
// the background, finding level entities, whether any enemy is still alive
// or still to come, and killing every enemy at once. Every insertion goes
// through the driver's queue.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The heroes, towers and powers of a run.
struct Deck {
    std::vector<std::string> heroes;                 ///< hero template names, in order
    std::optional<std::vector<std::string>> towers;  ///< none: the slot's tower selection
    std::optional<std::vector<std::string>> powers;
};

/// The deck of game `mode` from the slot (`team_for_mode`, else the hero
/// team and selected powers, else the selected hero) and the settings'
/// `deck_overrides`; at most `max_heroes` heroes when given.
Deck deck_for_mode(const TablePtr& slot, double mode, std::optional<double> max_heroes, const TablePtr& settings);

/// A hero's level from its experience: the position of the first of the
/// settings' `hero_xp_thresholds` it is below, else one past the last (10).
double hero_level_for_xp(const TablePtr& settings, double xp);

/// Inserts one hero: `name`, else the store's selected hero (which becomes
/// `main_hero` and takes `selected_hero_status`), else the settings'
/// `default_hero`; at `pos`, else the first custom spawn position (for
/// heroes that use one) or the first exit. None when the stage locks its
/// hero or the hero cannot be made. Emits "hero-added".
EntityPtr insert_hero(Store& store, std::optional<std::string_view> name = std::nullopt,
                      std::optional<Vec2> pos = std::nullopt);

/// Inserts the next hero of the team with its slot `status` {xp, skills};
/// without a position, the custom spawn position of its team index, else an
/// exit. Appends it to `hero_team` and emits "hero-added".
EntityPtr insert_hero_zq5(Store& store, std::string_view name, std::optional<Vec2> pos = std::nullopt,
                          const Value& status = {});

/// Inserts a relic owned by `hero` and puts it in the hero's relic slot.
EntityPtr insert_relic_zq5(Store& store, std::string_view relic, const EntityPtr& hero);

/// Inserts a tower (or build spot) of `tmpl` in terrain style number
/// `style` (1-based into TERRAIN_STYLES) on the holder `holder_id`.
EntityPtr insert_tower(Store& store, std::string_view tmpl, double style, Vec2 pos, Vec2 rally_pos,
                       std::optional<double> spent, const Value& holder_id);

/// A tower for each holder {id, style, pos, rally_pos}: the template
/// `templates[id]`, else "tower_holder".
void insert_holders(Store& store, const Value& holders, const Value& templates = {});

/// A "decal_defend_point" at each exit point {pos}.
void insert_defend_points(Store& store, const Value& points, double style);

/// Background frames insert_background widened: the atlas frame as it was
/// and as it is now, so widening the same frame again starts from the
/// original instead of growing it once more.
struct WidenedFrames {
    struct Entry {
        std::shared_ptr<const ImageDesc> original;
        std::shared_ptr<const ImageDesc> widened;
        double trim = 0;
    };
    std::map<std::string, Entry, std::less<>> frames;
};

/// The atlas frame `image` widened by `trim` pixels on every side.
ImageDesc widen_frame(const ImageDesc& image, double trim);

/// Inserts the stage background: a "decal" at the stage centre showing the
/// image `sprite` at layer `z`. With `quad_trim`, its atlas frame is widened
/// by that many pixels on every side, once however often the stage loads.
EntityPtr insert_background(Store& store, std::string_view sprite, double z, std::optional<double> sort_y = {},
                            std::optional<double> quad_trim = {});

/// The entities of `entities` of template `tmpl` and editor tag `tag` (each
/// when given; a nil tag is none), in id order. Tags compare as values: the
/// number 1 matches a tag 1, not a tag "1".
std::vector<EntityPtr> list_entities(const EntityMap& entities, std::optional<std::string_view> tmpl,
                                     const Value& tag = Value());

/// What `has_alive_enemies` found.
struct EnemiesLeft {
    bool any = false;  ///< enemies alive or pending, or a graveyard may still raise some
    int alive = 0;
    int pending = 0;
};

/// Whether the stage still has enemies: alive ones (but those of the
/// `excluded` templates), ones queued for insertion, or a graveyard whose
/// raise may still come. Keeps the graveyard wait on the store.
EnemiesLeft has_alive_enemies(Store& store, std::span<const std::string> excluded = {});
/// `has_alive_enemies(store).any`, counting no further than the first enemy.
bool enemies_remain(Store& store);

/// Kills every enemy but the bosses (minibosses die too), of the world and
/// of the insertion queue; stops spawners unless `keep_spawners`; takes the
/// enemies' gold with `discard_gold`.
void kill_all_enemies(Store& store, bool discard_gold, bool keep_spawners);

}  // namespace zq
