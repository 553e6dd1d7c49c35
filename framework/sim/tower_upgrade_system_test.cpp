/*
 * Drives the tower_upgrade system through a small simulated stage and checks what its requests
 * leave behind: entities, gold, sounds, signals and logged errors. The fixture registers a few
 * templates with round prices, and a stage derived from TestStage runs just this system over them,
 * starting from 1000 gold. A test places towers, writes a request into a tower's record, runs
 * ticks until the replacement stands in the world and then compares the new entity with the old
 * one, which its pointer keeps alive. Two ticks are needed between a request and its result. The
 * price query is also called directly, with and without a kept template.
 */
#include "framework/sim/tower_upgrade_system.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/property_path.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Each call makes a record of its own. Tests use == on such Refs to tell a record that was handed
// over from a copy with the same coordinates.
Ref<Pos> point(double x, double y) {
    Ref<Pos> p = Ref<Pos>::make();
    p->x = x;
    p->y = y;
    return p;
}

// Adds the components shared by the tower templates here; callers add what is particular to a
// kind. A price of 0 is a placeholder for some towers, which get their real price afterwards.
EntityPtr tower_template(EntityDb& db, std::string_view name, std::string_view type, double price) {
    EntityPtr t = db.register_t(name);
    db.add_comps(t, {"tower", "pos", "ui", "render"});
    t->tower->type = Name(type);
    t->tower->price = price;
    return t;
}

// The two melee attacks are cloned separately, so a timer can be set on the second one alone and
// followed through a takeover.
EntityPtr soldier_template(EntityDb& db, std::string_view name) {
    EntityPtr t = db.register_t(name);
    db.add_comps(t, {"soldier", "health", "pos", "motion", "render", "nav_rally", "melee", "info"});
    t->melee->attacks = {db.clone_c<Attack>("melee_attack"), db.clone_c<Attack>("melee_attack")};
    return t;
}

// Needs the component types registered first, since it adds and clones them by name. The prices
// here are the source of the sums expected in the tests, so changing one means working those sums
// out again.
void register_fixture_templates(EntityDb& db) {
    for (const char* name : {"tower_holder", "tower_holder_blocked"}) {
        EntityPtr t = tower_template(db, name, "holder", 0);
        db.add_comps(t, {"tower_holder"});
        // Sprite patterns take the terrain style.
        t->render->sprites[0]->name = "holder_%s_base";
        // The holder gets a second sprite so that a sale has to fill in the terrain style on both,
        // not just on the first.
        t->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
        t->render->sprites[1]->name = "holder_%s_top";
    }
    EntityPtr blocked = db.find_template("tower_holder_blocked");
    blocked->tower_holder->blocked = true;
    // The price of unblocking sits on the blocked spot itself, while both holder templates have a
    // tower price of 0. A charge of 150 can therefore come from this field alone.
    blocked->tower_holder->unblock_price = 150;

    for (const char* name : {"archer_1", "archer_2", "archer_3"}) {
        EntityPtr t = tower_template(db, name, "archer", 0);
        // The persistent data component is given to archers so that a test can follow its record
        // from one level to the next.
        db.add_comps(t, {"attacks", "tower_upgrade_persistent_data"});
    }
    db.find_template("archer_1")->tower->price = 70;
    db.find_template("archer_2")->tower->price = 110;
    db.find_template("archer_3")->tower->price = 100;
    EntityPtr build = tower_template(db, "build_archer", "build_animation", 0);
    // The build animation has a price of 0 and names the tower it leads to. Building through it
    // costs the 70 of archer_1.
    build->extra.set("build_name", "archer_1");

    for (const char* name : {"engineer_1", "engineer_2", "engineer_3"}) {
        EntityPtr t = tower_template(db, name, "engineer", 0);
        db.add_comps(t, {"attacks"});
        // engineer_3 gets another kind of attack than the first two levels, so the reload timer
        // can be checked both within one kind and across two. Comparing through string_view
        // compares the text, not the pointers.
        t->attacks->list = {
            db.clone_c<Attack>(name == std::string_view("engineer_3") ? "area_attack" : "bullet_attack")};
    }

    EntityPtr b1 = tower_template(db, "barrack_1", "barrack", 0);
    db.add_comps(b1, {"barrack"});
    b1->barrack->soldier_type = "soldier_a";
    EntityPtr b2 = tower_template(db, "barrack_2", "barrack", 0);
    db.add_comps(b2, {"barrack"});
    b2->barrack->soldier_type = "soldier_c";
    // One slot fewer than the three soldiers a test puts into barrack_1, so that the upgrade has
    // one left over.
    b2->barrack->max_soldiers = 2;
    // Only soldier_a has an entry. A soldier_z finds none and falls back to the soldier type of
    // barrack_2, soldier_c.
    b2->barrack->solder_upgrade_map = Table::make_record({{"soldier_a", "soldier_b"}});
    for (const char* name : {"soldier_a", "soldier_b", "soldier_c", "soldier_z"}) soldier_template(db, name);

    EntityPtr enemy = db.register_t("enemy");
    db.add_comps(enemy, {"enemy", "health", "pos"});
    for (const char* name : {"mod_keep", "mod_plain"}) db.add_comps(db.register_t(name), {"modifier"});
    // mod_plain stays without this flag and serves as the counterpart: an upgrade moves the one
    // and removes the other.
    db.find_template("mod_keep")->modifier->extra.set("keep_on_tower_upgrade", true);
    for (const char* name : {"fx_tower_sell_dust", "fx_tower_buy_dust"})
        db.add_comps(db.register_t(name), {"pos", "render"});
}

// A stage with the system running, a recording sound service and the arguments of both tower
// signals kept in order of arrival. The vectors are declared before the subscriptions that write
// into them, so they exist before a callback can run and are destroyed after the subscriptions.
struct TowerStage : TestStage {
    RecordingSoundDb sounds;
    std::vector<std::vector<Value>> removed;   // "tower-removed" arguments
    std::vector<std::vector<Value>> upgraded;  // "tower-upgraded" arguments
    Subscription on_removed = signals.subscribe(
        "tower-removed", [this](std::span<const Value> a) { removed.emplace_back(a.begin(), a.end()); });
    Subscription on_upgraded = signals.subscribe(
        "tower-upgraded", [this](std::span<const Value> a) { upgraded.emplace_back(a.begin(), a.end()); });

    // Both registration functions are passed in the order they depend on each other: components,
    // then the templates built from them. The 1000 gold is the base of the expected sums, such as
    // 1000 - 70 = 930 after building archer_1.
    TowerStage() : TestStage({&register_components, &register_fixture_templates}) {
        store.services.sounds = &sounds;
        start(SystemTable{{"tower_upgrade", make_tower_upgrade_system(hub)}}, {"tower_upgrade"});
        store.player_gold = 1000;
    }

    // The position is written before the tick, so the system first meets the tower where the test
    // wants it. Entities without a position are placed all the same.
    EntityPtr place(std::string_view name, double x = 100, double y = 200) {
        EntityPtr e = spawn(name);
        if (e->pos) {
            e->pos->x = x;
            e->pos->y = y;
        }
        ticks(1);
        return e;
    }
    // The request is carried out on the next tick and the swap processed on the one after.
    void settle() { ticks(2); }

    // Gives null both when no entity has the template and when several do, so a test that asserts
    // the result also catches a doubled replacement.
    EntityPtr only(std::string_view template_name) const {
        EntityPtr found;
        int n = 0;
        for (const auto& [id, e] : store.entities) {
            if (e->template_name == template_name) {
                found = e;
                ++n;
            }
        }
        return n == 1 ? found : EntityPtr();
    }
    int count(std::string_view template_name) const {
        int n = 0;
        for (const auto& [id, e] : store.entities) n += e->template_name == template_name ? 1 : 0;
        return n;
    }
    // Returns null when the request was refused, but also when another tower of the target
    // template already stands, so a test should have at most one of them.
    EntityPtr upgrade(const EntityPtr& tower, std::string_view to) {
        tower->tower->upgrade_to = Name(to);
        settle();
        return only(to);
    }
    // The target is set before the tick runs, so the modifier is attached by the time the test
    // asks for a sale or an upgrade.
    EntityPtr modifier_on(std::string_view name, const EntityPtr& target) {
        EntityPtr m = spawn(name);
        m->modifier->target_id = target->id;
        ticks(1);
        return m;
    }
};

// Expected refund for a tower on which 200 was spent: all of it at wave group 0, and 120, which is
// 60 percent, at wave group 3.
struct SaleCase {
    double wave_group_number;
    double refund;
};

// One sale, run before and after the first wave, is followed through everything it touches: gold,
// modifiers, the spot that comes back, the signal, the dust and the sound. Only the refund may
// differ between the two runs.
TEST(TowerUpgradeSystem, SaleRefundsSpentInFullUntilTheFirstWave) {
    for (const SaleCase c : {SaleCase{0, 200}, SaleCase{3, 120}}) {
        TowerStage stage;
        EntityPtr tower = stage.place("archer_1", 300, 400);
        Tower& t = *tower->tower;
        t.spent = 200;
        t.holder_id = "7";
        t.flip_x = true;
        t.terrain_style = 2;
        t.default_rally_pos = point(320, 380);
        tower->ui->nav_mesh_id = "12";
        tower->sound_events = Ref<SoundEvents>::make();
        tower->sound_events->extra.set("sell", "tower_sell");
        tower->sound_events->extra.set("sell_args", Table::make_record({{"gain", 0.5}}));
        // Both modifiers have to go with a sold tower. The keep flag counts for upgrades and does
        // not save a modifier from a sale.
        EntityPtr kept = stage.modifier_on("mod_keep", tower);
        EntityPtr plain = stage.modifier_on("mod_plain", tower);
        stage.store.wave_group_number = c.wave_group_number;
        t.sell = true;
        stage.ticks(1);
        // The sale is carried out in this first tick, so its time is noted before the second one
        // moves the clock on. The dust sprite must start at exactly this time.
        const double sold_at = stage.store.tick_ts;
        stage.ticks(1);

        EXPECT_EQ(stage.store.player_gold, 1000 + c.refund) << "wave " << c.wave_group_number;
        EXPECT_FALSE(stage.in_world(tower));
        EXPECT_FALSE(stage.in_world(kept));
        EXPECT_FALSE(stage.in_world(plain));
        EntityPtr spot = stage.only("tower_holder");
        ASSERT_TRUE(spot);
        EXPECT_EQ(spot->pos->x, 300);
        EXPECT_EQ(spot->pos->y, 400);
        EXPECT_EQ(spot->tower->holder_id, "7");
        EXPECT_TRUE(spot->tower->flip_x);
        // Compares the records, not the coordinates: a sale hands the rally point itself to the
        // spot, whereas an upgrade gives the new tower a copy.
        EXPECT_TRUE(spot->tower->default_rally_pos == t.default_rally_pos);
        // Terrain style 2 goes into the pattern "holder_%s_base" and gives "holder_2_base".
        EXPECT_EQ(spot->render->sprites[0]->name.str(), "holder_2_base");
        EXPECT_EQ(spot->render->sprites[1]->name.str(), "holder_2_top");
        EXPECT_EQ(spot->ui->nav_mesh_id, "12");
        // The signal carries the id of the tower that went first and that of the spot replacing it
        // second, and it is raised once.
        EXPECT_EQ(stage.removed, (std::vector<std::vector<Value>>{{tower->id, spot->id}}));

        EntityPtr dust = stage.only("fx_tower_sell_dust");
        ASSERT_TRUE(dust);
        // The dust stands 35 above the tower's y in coordinate value: 400 + 35.
        EXPECT_EQ(dust->pos->y, 435);
        EXPECT_EQ(dust->render->sprites[0]->ts, sold_at);
        ASSERT_EQ(stage.sounds.requests.size(), 1u);
        EXPECT_EQ(stage.sounds.requests[0].id, "tower_sell");
        // The options come from the "sell_args" entry beside the sound's id and are passed on with
        // the request.
        EXPECT_EQ(stage.sounds.requests[0].options, Value(Table::make_record({{"gain", 0.5}})));
    }
}

// Destroying shares the replacement and the signal with selling, but not the refund, dust or
// sound. The tower has gold spent on it and a sell sound set, so each of these would show if it
// were wrongly given.
TEST(TowerUpgradeSystem, DestroyPaysNothingAndShowsNoDust) {
    TowerStage stage;
    EntityPtr tower = stage.place("archer_1");
    tower->tower->spent = 200;
    // Names a spot other than the plain tower_holder, which shows that the replacement is taken
    // from this field when it is set.
    tower->tower->holder_template = Name("tower_holder_blocked");
    tower->sound_events = Ref<SoundEvents>::make();
    tower->sound_events->extra.set("sell", "tower_sell");
    tower->tower->destroy = true;
    stage.settle();
    EXPECT_EQ(stage.store.player_gold, 1000);
    EXPECT_FALSE(stage.in_world(tower));
    EntityPtr spot = stage.only("tower_holder_blocked");
    ASSERT_TRUE(spot);
    EXPECT_EQ(stage.removed.size(), 1u);
    EXPECT_EQ(stage.count("fx_tower_sell_dust"), 0);
    EXPECT_TRUE(stage.sounds.requests.empty());
}

// Follows the gold through a whole life: 1000 - 70 = 930 for the build, 930 - 110 = 820 for the
// upgrade, and 70 + 110 = 180 recorded as spent, which is what the sale is reckoned from.
TEST(TowerUpgradeSystem, BuildThenUpgradeAddsUpWhatWasSpent) {
    TowerStage stage;
    EntityPtr spot = stage.place("tower_holder", 50, 60);
    spot->tower->holder_id = "3";
    EntityPtr archer = stage.upgrade(spot, "archer_1");
    ASSERT_TRUE(archer);
    EXPECT_FALSE(stage.in_world(spot));
    EXPECT_EQ(stage.store.player_gold, 930);
    EXPECT_EQ(archer->tower->spent, 70);
    EXPECT_EQ(archer->tower->holder_id, "3");
    // The new tower remembers the template of the spot it was built on. The next upgrade must pass
    // this on, or a later sale could not bring the same spot back.
    EXPECT_EQ(archer->tower->holder_template, Name("tower_holder"));
    EXPECT_EQ(archer->pos->x, 50);
    // The order is the reverse of "tower-removed": here the new tower's id comes first and the
    // replaced one second.
    EXPECT_EQ(stage.upgraded, (std::vector<std::vector<Value>>{{archer->id, spot->id}}));
    EntityPtr dust = stage.only("fx_tower_buy_dust");
    ASSERT_TRUE(dust);
    // Buying dust is set 10 further along y than the tower: 60 + 10.
    EXPECT_EQ(dust->pos->y, 70);

    EntityPtr better = stage.upgrade(archer, "archer_2");
    ASSERT_TRUE(better);
    EXPECT_EQ(stage.store.player_gold, 820);
    EXPECT_EQ(better->tower->spent, 180);
    EXPECT_EQ(better->tower->holder_template, Name("tower_holder"));

    // Sold after the first wave: the spot it was built on comes back.
    stage.store.wave_group_number = 1;
    better->tower->sell = true;
    stage.settle();
    // 60 percent of the 180 spent on both levels is 108.
    EXPECT_EQ(stage.store.player_gold, 820 + 108);
    ASSERT_TRUE(stage.only("tower_holder"));
    EXPECT_EQ(stage.only("tower_holder")->tower->holder_id, "3");
}

TEST(TowerUpgradeSystem, UnblockingCostsItsPriceAndIsNotSpent) {
    TowerStage stage;
    EntityPtr blocked = stage.place("tower_holder_blocked");
    EntityPtr spot = stage.upgrade(blocked, "tower_holder");
    ASSERT_TRUE(spot);
    // 1000 - 150 = 850. The 150 stays out of the spent sum, so a tower built here later would not
    // refund it.
    EXPECT_EQ(stage.store.player_gold, 850);
    EXPECT_EQ(spot->tower->spent, 0);
    // A blocked spot is not what a sale puts back.
    EXPECT_FALSE(spot->tower->holder_template);
}

// The walk is skipped while no request was written since it found none: a
// way of asking the count missed would leave the tower standing.
TEST(TowerUpgradeSystem, ARequestAfterQuietTicksIsCarriedOut) {
    struct AskCase {
        const char* name;
        std::function<EntityPtr(TowerStage&, const EntityPtr&)> ask;  // gives the tower that asked
        const char* becomes;
    };
    const std::vector<AskCase> cases = {
        {"sell", [](TowerStage&, const EntityPtr& t) { t->tower->sell = true; return t; }, "tower_holder"},
        {"destroy", [](TowerStage&, const EntityPtr& t) { t->tower->destroy = true; return t; }, "tower_holder"},
        {"upgrade", [](TowerStage&, const EntityPtr& t) { t->tower->upgrade_to = Name("archer_2"); return t; },
         "archer_2"},
        {"upgrade emplaced",
         [](TowerStage&, const EntityPtr& t) {
             t->tower->upgrade_to.emplace("archer_2");
             return t;
         },
         "archer_2"},
        {"by its property path",
         [](TowerStage&, const EntityPtr& t) {
             std::string error;
             EXPECT_TRUE(set_property(entity_node(t), "tower.upgrade_to", "archer_2", error)) << error;
             return t;
         },
         "archer_2"},
        {"a new record already asking",
         [](TowerStage&, const EntityPtr& t) {
             // The flag is written through uncounted() on a copy that no tower holds yet, so the
             // request has to be noticed when the record is put in place.
             Ref<Tower> asking = t->tower.deep_copy();
             asking->sell.uncounted() = true;
             t->tower = asking;
             return t;
         },
         "tower_holder"},
        {"a tower entering already asking",
         [](TowerStage& stage, const EntityPtr&) {
             // Here the request exists before the tower is in the world, and it is the entering
             // that must wake the search. The tower placed by the test stays as it is; the new one
             // is returned as the asker.
             EntityPtr e = stage.db.create_entity("archer_1");
             e->tower->destroy.uncounted() = true;
             stage.sim.queue_insert_entity(e);
             return e;
         },
         "tower_holder"},
    };
    for (const AskCase& c : cases) {
        SCOPED_TRACE(c.name);
        TowerStage stage;
        EntityPtr tower = stage.place("archer_1");
        stage.place("engineer_1", 300, 200);
        // These quiet ticks let the system find that no tower asks for anything. Without them the
        // request would meet a system that is still searching, and the case would prove nothing.
        stage.ticks(3);
        EntityPtr asker = c.ask(stage, tower);
        // One tick more than settle() runs, which leaves room for the tower that has yet to enter
        // the world.
        stage.ticks(3);
        EXPECT_FALSE(stage.in_world(asker));
        EXPECT_EQ(stage.count(c.becomes), 1);
        // The engineer asked for nothing and must come through the search untouched.
        EXPECT_EQ(stage.count("engineer_1"), 1);
    }
}

// The multiplier is read from the old tower and applied to the price of the new one: 100 * 1.15 is
// 115, which goes down to 110. Both the gold taken and the sum recorded as spent use the rounded
// price.
TEST(TowerUpgradeSystem, PriceMultiplierRoundsUpThenDownToTens) {
    TowerStage stage;
    EntityPtr archer = stage.place("archer_1");
    archer->tower->extra.set("upgrade_price_multiplier", 1.15);
    EntityPtr next = stage.upgrade(archer, "archer_3");
    ASSERT_TRUE(next);
    EXPECT_EQ(stage.store.player_gold, 890);
    EXPECT_EQ(next->tower->spent, 110);
}

// The 70 is taken when the animation starts and is already recorded as spent on it. Turning into
// archer_1 must then cost nothing and leave the sum at 70, and the dust waits for the finished
// tower.
TEST(TowerUpgradeSystem, BuildAnimationIsPaidForOnceAndRaisesNoDust) {
    TowerStage stage;
    EntityPtr spot = stage.place("tower_holder");
    EntityPtr building = stage.upgrade(spot, "build_archer");
    ASSERT_TRUE(building);
    EXPECT_EQ(stage.store.player_gold, 930);
    EXPECT_EQ(building->tower->spent, 70);
    EXPECT_EQ(stage.count("fx_tower_buy_dust"), 0);

    EntityPtr archer = stage.upgrade(building, "archer_1");
    ASSERT_TRUE(archer);
    EXPECT_EQ(stage.store.player_gold, 930);
    EXPECT_EQ(archer->tower->spent, 70);
    EXPECT_EQ(stage.count("fx_tower_buy_dust"), 1);
}

// The headless player asks the price of a waiting order every tick: the
// answer is what the upgrade takes, and asking draws the id a made copy of
// the template would, so the entities made after keep their ids.
TEST(TowerUpgradeSystem, AskingTheCostGivesThePriceAndDrawsOneIdPerKnownTemplate) {
    TowerStage stage;
    EntityPtr spot = stage.place("tower_holder");
    EntityPtr blocked = stage.place("tower_holder_blocked");
    EntityPtr archer = stage.place("archer_1");
    archer->tower->extra.set("upgrade_price_multiplier", 1.15);
    const Logger log(stage.hub, "test");
    const struct {
        const char* name;
        EntityPtr from;
        const char* to;
        std::optional<double> cost;
        // How far the id counter must move: by one for a template that is found, and not at all
        // for an unknown one.
        EntityId ids;
    } cases[] = {
        {"a build pays the tower it turns into", spot, "build_archer", 70, 1},
        {"unblocking pays the spot's price", blocked, "tower_holder", 150, 1},
        {"the multiplier rounds to tens", archer, "archer_3", 110, 1},
        {"an unknown template has none and draws no id", archer, "no_such_tower", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityId before = stage.db.last_id();
        EXPECT_EQ(tower_upgrade_cost(stage.db, *c.from, c.to, log), c.cost);
        EXPECT_EQ(stage.db.last_id(), before + c.ids);
    }
}

// A caller that keeps the template between asks gets the price of the
// registry as it is now. The record asked before stays alive throughout, so
// a kept answer that missed a change would still read its price.
TEST(TowerUpgradeSystem, AKeptTemplateFollowsTheRegistryAsItIsNow) {
    TowerStage stage;
    EntityPtr archer = stage.place("archer_1");
    const Logger log(stage.hub, "test");
    // One record serves all the rows, so each row starts from what the one before left in it and
    // in the registry. The order of the rows is part of the test.
    KeptTemplate kept;
    std::vector<EntityPtr> held;
    // Works on a deep copy, so the registered record keeps its old price and a stale answer would
    // differ from the expected one.
    const auto priced = [&stage](double price) {
        EntityPtr t = stage.db.find_template("archer_2").deep_copy();
        t->tower->price = price;
        return t;
    };
    // Setting a price in place keeps the same record, so the new price must be read through it.
    // The other changes swap the record or the name and call for a new lookup. Loading again
    // brings back the fixture's 110 after the 130 set before.
    const struct {
        const char* name;
        std::function<void()> change;
        const char* to;
        std::optional<double> cost;
    } cases[] = {
        {"as registered", [] {}, "archer_2", 110},
        {"asked again", [] {}, "archer_2", 110},
        {"its price set in place", [&] { stage.db.find_template("archer_2")->tower->price = 120; }, "archer_2", 120},
        {"the template replaced", [&] { stage.db.set_template("archer_2", priced(130)); }, "archer_2", 130},
        {"another name", [] {}, "archer_3", 100},
        {"back to the first", [] {}, "archer_2", 130},
        {"the registry loaded again", [&] { stage.db.load(); }, "archer_2", 110},
        {"a copy of the registry put in its place",
         [&] {
             // The copy gets its own archer_2 and then replaces the whole registry, so the kept
             // record must be dropped although the EntityDb object is the same one as before.
             EntityDb copy = stage.db;
             copy.set_template("archer_2", priced(140));
             stage.db = copy;
         },
         "archer_2", 140},
        {"replaced by none", [&] { stage.db.set_template("archer_2", EntityPtr()); }, "archer_2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the record as it is before the change. The old price thus stays readable for a
        // kept pointer, and a missed change shows as a wrong price rather than as a read of freed
        // memory.
        if (EntityPtr t = stage.db.find_template(c.to)) held.push_back(t);
        c.change();
        const EntityId before = stage.db.last_id();
        EXPECT_EQ(tower_upgrade_cost(stage.db, *archer, c.to, log, &kept), c.cost);
        EXPECT_EQ(stage.db.last_id(), before + (c.cost ? 1 : 0));
    }
}

// The same caller also keeps the old tower's multiplier: every way its free
// fields change, or another tower asked with them, gives the price of now.
TEST(TowerUpgradeSystem, AKeptMultiplierFollowsTheTowersFieldsAsTheyAreNow) {
    TowerStage stage;
    EntityPtr archer = stage.place("archer_1");
    EntityPtr plain = stage.place("archer_1", 300);
    EntityPtr copy;
    const Logger log(stage.hub, "test");
    KeptTemplate kept;
    // Writes the multiplier the way game code would, through the free fields. An empty Value takes
    // it away again.
    const auto multiply = [](const EntityPtr& t, Value m) { t->tower->extra.set("upgrade_price_multiplier", std::move(m)); };
    // With archer_2 at 110, the multiplier 1.5 gives 165 and so 160, 2 gives 220 and 3 gives 330.
    // No multiplier, or one that is not a number, leaves the plain 110. The rows build on each
    // other and must keep their order.
    const struct {
        const char* name;
        std::function<void()> change;
        // A reference, because the copy is still null when the table is built and is only filled
        // in by its row's change. The tower is read after that change has run.
        const EntityPtr& from;
        double cost;
    } cases[] = {
        {"none", [] {}, archer, 110},
        {"one set", [&] { multiply(archer, 1.5); }, archer, 160},
        {"asked again", [] {}, archer, 160},
        {"changed", [&] { multiply(archer, 2); }, archer, 220},
        {"another tower without one", [] {}, plain, 110},
        {"back to the first", [] {}, archer, 220},
        {"a copy sharing its fields", [&] { copy = archer.deep_copy(); }, copy, 220},
        {"the copy writing its own", [&] { multiply(copy, 3); }, copy, 330},
        {"the first unchanged", [] {}, archer, 220},
        {"not a number", [&] { multiply(archer, Value(std::string("x"))); }, archer, 110},
        {"removed", [&] { multiply(archer, 1.5); multiply(archer, Value()); }, archer, 110},
        {"its fields cleared after one", [&] { multiply(archer, 2); archer->tower->extra.clear(); }, archer, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(tower_upgrade_cost(stage.db, *c.from, "archer_2", log, &kept), c.cost);
    }
}

// At 69 gold the price of 70 is one too many: the spot stays, the gold is untouched and no
// half-made entity is left in the world.
TEST(TowerUpgradeSystem, RefusesWhatThePlayerCannotPay) {
    TowerStage stage;
    EntityPtr spot = stage.place("tower_holder");
    stage.store.player_gold = 69;
    spot->tower->upgrade_to = Name("archer_1");
    stage.ticks(5);
    EXPECT_TRUE(stage.in_world(spot));
    // The request is cleared on refusal. That is why five ticks log a single error, and why the
    // tower can be asked again once there is enough gold.
    EXPECT_FALSE(spot->tower->upgrade_to);
    EXPECT_EQ(stage.store.player_gold, 69);
    EXPECT_EQ(stage.count("archer_1"), 0);
    EXPECT_EQ(stage.store.entities.size(), 1u);
    EXPECT_TRUE(stage.upgraded.empty());
    EXPECT_EQ(stage.logs(LogLevel::error).size(), 1u);

    // Exactly enough is enough.
    stage.store.player_gold = 70;
    EXPECT_TRUE(stage.upgrade(spot, "archer_1"));
    EXPECT_EQ(stage.store.player_gold, 0);
}

TEST(TowerUpgradeSystem, UnknownTargetIsLoggedOnceAndDropped) {
    TowerStage stage;
    EntityPtr spot = stage.place("tower_holder");
    spot->tower->upgrade_to = Name("archer_9");
    stage.ticks(5);
    EXPECT_TRUE(stage.in_world(spot));
    EXPECT_FALSE(spot->tower->upgrade_to);
    EXPECT_EQ(stage.store.player_gold, 1000);
    EXPECT_FALSE(stage.logs(LogLevel::error).empty());
    // The number of errors for one request is left open; what counts is that it no longer grows,
    // which shows that the request was dropped and is not tried again.
    const auto errors = stage.logs(LogLevel::error).size();
    stage.ticks(3);
    EXPECT_EQ(stage.logs(LogLevel::error).size(), errors);
}

// Soldiers of a barrack in slot order, each a little further along x.
std::vector<EntityPtr> man(TowerStage& stage, const EntityPtr& barrack, std::initializer_list<const char*> names) {
    std::vector<EntityPtr> soldiers;
    for (const char* name : names) {
        EntityPtr s = stage.spawn(name);
        // The soldiers stand at x = 10, 20 and 30, so a successor's position tells which slot it
        // took over.
        s->pos->x = 10.0 * static_cast<double>(soldiers.size() + 1);
        s->render->sprites[0]->flip_x = true;
        s->render->sprites[0]->name = "walk";
        s->render->sprites[0]->ts = 4;
        s->melee->attacks[1]->ts = 3;
        s->nav_rally->pos = point(1, 2);
        s->info->i18n_key = "SOLDIER_" + std::to_string(soldiers.size() + 1);
        // The link is written on both sides: the soldier knows its tower, and the barrack lists
        // the soldier's id at the place that is its slot.
        s->soldier->tower_id = barrack->id;
        barrack->barrack->soldiers.push_back(s->id);
        soldiers.push_back(s);
    }
    return soldiers;
}

// Sets both ends of the hold, the enemy's list of blockers and the soldier's target. A takeover or
// a removal has to keep the two in step.
EntityPtr blocked_by(TowerStage& stage, const EntityPtr& soldier) {
    EntityPtr enemy = stage.spawn("enemy");
    enemy->enemy->blockers = {soldier->id};
    soldier->soldier->target_id = enemy->id;
    return enemy;
}

// Three living soldiers meet a barrack with two slots. The first two are replaced by soldiers that
// continue where they were; the third goes without a successor and must let its enemy go.
TEST(TowerUpgradeSystem, BarrackUpgradeCarriesLivingSoldiersOver) {
    TowerStage stage;
    EntityPtr barrack = stage.place("barrack_1");
    barrack->barrack->rally_pos = point(150, 250);
    const std::vector<EntityPtr> old = man(stage, barrack, {"soldier_a", "soldier_z", "soldier_a"});
    EntityPtr held = blocked_by(stage, old[0]);
    // This enemy is held by the third soldier, the one for whom the new barrack has no room.
    EntityPtr freed = blocked_by(stage, old[2]);
    stage.ticks(1);

    EntityPtr next = stage.upgrade(barrack, "barrack_2");
    ASSERT_TRUE(next);
    for (const EntityPtr& s : old) {
        EXPECT_FALSE(stage.in_world(s)) << s->id;
        // The old soldiers are marked dead as well as removed, so code still holding one of them
        // does not take it for a living one.
        EXPECT_TRUE(s->health->dead) << s->id;
    }

    // soldier_a maps to soldier_b; soldier_z, not in the map, becomes the
    // barrack's soldier type; the third is over the new squad size.
    const std::vector<EntityId>& slots = next->barrack->soldiers;
    ASSERT_EQ(slots.size(), 2u);
    EntityPtr first = stage.store.entities.at(slots[0]);
    EntityPtr second = stage.store.entities.at(slots[1]);
    EXPECT_EQ(first->template_name.str(), "soldier_b");
    EXPECT_EQ(second->template_name.str(), "soldier_c");
    EXPECT_EQ(first->pos->x, 10);
    EXPECT_EQ(second->pos->x, 20);
    EXPECT_EQ(first->soldier->tower_id, next->id);
    // Slot numbers in this field start at 1, one above the index in the soldiers list, and are
    // stored as a double.
    EXPECT_EQ(first->soldier->extra.get("tower_soldier_idx"), Value(1.0));
    EXPECT_EQ(second->soldier->extra.get("tower_soldier_idx"), Value(2.0));
    EXPECT_EQ(second->info->i18n_key, "SOLDIER_2");
    EXPECT_TRUE(first->render->sprites[0]->flip_x);
    EXPECT_EQ(first->render->sprites[0]->name.str(), "walk");
    EXPECT_EQ(first->render->sprites[0]->ts, 4);
    EXPECT_EQ(first->melee->attacks[1]->ts, 3);
    // The rally point record itself passes to the successor, unlike the barrack's own rally point,
    // which is copied.
    EXPECT_TRUE(first->nav_rally->pos == old[0]->nav_rally->pos);

    // The first enemy is now blocked by the new soldier, the other one is free.
    EXPECT_EQ(first->soldier->target_id, held->id);
    // The new id takes the old one's place in the list. A leftover id would keep the enemy blocked
    // by a soldier that is gone.
    EXPECT_EQ(held->enemy->blockers, std::vector<EntityId>{first->id});
    EXPECT_TRUE(freed->enemy->blockers.empty());
    EXPECT_FALSE(old[2]->soldier->target_id);

    EXPECT_EQ(next->barrack->rally_pos->x, 150);
    // Same coordinates but another record, so moving the new barrack's rally point cannot change
    // the old one's.
    EXPECT_FALSE(next->barrack->rally_pos == barrack->barrack->rally_pos);
}

// A soldier the barrack sends in the very tick of the upgrade is still in
// the insertion queue when the upgrade runs: it is carried over all the same.
TEST(TowerUpgradeSystem, ASoldierQueuedInTheTickOfTheUpgradeIsCarriedOver) {
    TowerStage stage;
    EntityPtr barrack;
    EntityPtr queued;
    System sender;
    sender.name = "sender";
    sender.on_update = [&](double, double, Store&) {
        // Acts once, in the tick in which the upgrade request is first seen. The barrack is still
        // null while it is being placed.
        if (!barrack || queued || !barrack->tower->upgrade_to) return;
        queued = stage.db.create_entity("soldier_a");
        queued->soldier->tower_id = barrack->id;
        stage.sim.queue_insert_entity(queued);
        barrack->barrack->soldiers.push_back(queued->id);
    };
    // The sender is listed before the upgrade system, so the soldier is queued and entered in the
    // barrack's list before the upgrade runs in that tick.
    stage.start(SystemTable{{"sender", sender}, {"tower_upgrade", make_tower_upgrade_system(stage.hub)}},
                {"sender", "tower_upgrade"});
    barrack = stage.place("barrack_1");
    EntityPtr next = stage.upgrade(barrack, "barrack_2");
    ASSERT_TRUE(next);
    ASSERT_TRUE(queued);
    EXPECT_FALSE(stage.in_world(queued)) << "its insertion is cancelled";
    ASSERT_EQ(next->barrack->soldiers.size(), 1u);
    const auto it = stage.store.entities.find(next->barrack->soldiers[0]);
    ASSERT_NE(it, stage.store.entities.end());
    EXPECT_EQ(it->second->template_name.str(), "soldier_b");
    EXPECT_EQ(it->second->soldier->tower_id, next->id);
}

TEST(TowerUpgradeSystem, DeadSoldiersAreLeftWhereTheyLie) {
    TowerStage stage;
    EntityPtr barrack = stage.place("barrack_1");
    const std::vector<EntityPtr> old = man(stage, barrack, {"soldier_a", "soldier_a"});
    stage.ticks(1);
    // Killed after the soldiers have entered the world, so the upgrade meets one dead and one
    // living soldier of the same barrack.
    old[0]->health->dead = true;
    EntityPtr next = stage.upgrade(barrack, "barrack_2");
    ASSERT_TRUE(next);
    // The dead soldier's own behaviour takes it away; its slot stays empty.
    EXPECT_TRUE(stage.in_world(old[0]));
    EXPECT_FALSE(stage.in_world(old[1]));
    ASSERT_EQ(next->barrack->soldiers.size(), 2u);
    // An id of 0 marks the empty slot. The second soldier keeps slot 2 instead of moving up.
    EXPECT_EQ(next->barrack->soldiers[0], 0);
    EXPECT_EQ(stage.store.entities.at(next->barrack->soldiers[1])->soldier->extra.get("tower_soldier_idx"), Value(2.0));
}

TEST(TowerUpgradeSystem, NewBarrackRalliesAtTheSpotsRallyPoint) {
    TowerStage stage;
    EntityPtr spot = stage.place("tower_holder");
    spot->tower->default_rally_pos = point(80, 90);
    EntityPtr barrack = stage.upgrade(spot, "barrack_1");
    ASSERT_TRUE(barrack);
    ASSERT_TRUE(barrack->barrack->rally_pos);
    EXPECT_EQ(barrack->barrack->rally_pos->x, 80);
    EXPECT_FALSE(barrack->barrack->rally_pos == barrack->tower->default_rally_pos);
    // There are three separate records with equal coordinates: the spot's, the new tower's default
    // and the barrack's current rally point. Moving one leaves the others as they are.
    EXPECT_FALSE(barrack->tower->default_rally_pos == spot->tower->default_rally_pos);
}

TEST(TowerUpgradeSystem, ModifiersKeptOnUpgradeFollowTheNewTower) {
    TowerStage stage;
    EntityPtr archer = stage.place("archer_1");
    EntityPtr kept = stage.modifier_on("mod_keep", archer);
    EntityPtr plain = stage.modifier_on("mod_plain", archer);
    EntityPtr next = stage.upgrade(archer, "archer_2");
    ASSERT_TRUE(next);
    EXPECT_TRUE(stage.in_world(kept));
    // The modifier entity stays the same and only its target id changes. Left on the old id, it
    // would point at a tower that is no longer in the world.
    EXPECT_EQ(kept->modifier->target_id, next->id);
    EXPECT_FALSE(stage.in_world(plain));
}

// The time of the last shot moves to the new tower's first attack, so an upgrade does not reset
// the reload. It holds from bullet to bullet attack and from bullet to area attack.
TEST(TowerUpgradeSystem, EngineerReloadGoesOn) {
    for (const char* to : {"engineer_2", "engineer_3"}) {
        TowerStage stage;
        EntityPtr old = stage.place("engineer_1");
        old->attacks->list[0]->ts = 12.5;
        EntityPtr next = stage.upgrade(old, to);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->attacks->list[0]->ts, 12.5) << to;
    }
}

TEST(TowerUpgradeSystem, UpgradeHandsOverPersistentStateAndLastTargets) {
    TowerStage stage;
    EntityPtr old = stage.place("archer_1");
    old->tower_upgrade_persistent_data->extra.set("swaped", true);
    old->attacks->extra.set("_last_target_pos", Table::make({Value(Table::make({1.0, 2.0}))}));
    EntityPtr next = stage.upgrade(old, "archer_2");
    ASSERT_TRUE(next);
    // The new tower takes over the very same record, so what an earlier level stored there is
    // still found after the upgrade.
    EXPECT_TRUE(next->tower_upgrade_persistent_data == old->tower_upgrade_persistent_data);
    EXPECT_EQ(next->attacks->extra.get("_last_target_pos"), old->attacks->extra.get("_last_target_pos"));
}

}  // namespace
}  // namespace zq
