// The joust of stage 17: from the first wave on the player bets the stake
// on the red or the blue knight through the tower's ring; each joust is a
// coin flip, the lady among the spectators cheers or sulks, and a won bet
// pays the stake times the multiplier through the reward decoration.

#include <optional>
#include <string>

#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_17.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::play_sound;
using stage_object_kit::irand;
using stage_object_kit::set_clickable;

// One coroutine on the tower runs the whole joust. It holds betting shut until the first wave
// group, then loops over idle animations and watches user_selection for a bet. A bet is played out
// inside that same coroutine, so jousts cannot overlap and idling pauses meanwhile. The
// tower_action table holds the stake and the active mark. A win leaves through a separate
// decoration that carries the amount and announces it when it is inserted.
constexpr double k_idle_every = 5;
constexpr double k_lady_idle_every = 14;
constexpr double k_lady_reacts_after = 179;  // frames from the bet

// The sounds of one joust, in frames from the bet, by the winning colour.
struct JoustSound {
    // Names the tower's field that holds the sound, so stage data chooses the sound and this table
    // its timing.
    const char* key;
    int red;
    int blue;
};
constexpr JoustSound k_always[] = {
    {"sound_battle_cry", 0, 0}, {"sound_joust_start", 79, 87}, {"sound_clash", 129, 137}, {"sound_knocked_out", 147, 155}};
constexpr JoustSound k_won[] = {{"sound_player_win", 169, 180}, {"sound_lady_win", 169, 180}};
constexpr JoustSound k_lost[] = {{"sound_player_lose", 180, 180}, {"sound_lady_lose", 180, 180}};

// The size is deduced from the array, so the tables can differ in length. All sounds are queued at
// the bet with their own delays: sound_clash comes 129 frames later when red wins and 137 when
// blue does.
template <std::size_t N>
void queue_joust_sounds(Store& store, const Entity& tower, const JoustSound (&sounds)[N], bool red) {
    for (const JoustSound& s : sounds)
        queue_sound(store, name_of(free_field(tower, s.key)),
                    Value(Table::make_record({{"delay", fts(red ? s.red : s.blue)}})));
}

EntityPtr first_of_template(Store& store, const Entity& self, std::string_view key) {
    const std::optional<Name> t = name_of(free_field(self, key));
    if (!t) return {};
    const std::vector<EntityPtr> all = find_all_t(&store, t->view());
    return all.empty() ? EntityPtr() : all.front();
}

// Creates the table on first use, so callers can read and write it without a test. The reference
// points into the table held by the tower's extra data, so that field must not be replaced while a
// joust holds it.
Table& tower_action(Entity& self) {
    if (!free_field(self, "tower_action").if_table()) self.extra.set("tower_action", Value(Table::make()));
    return *free_field(self, "tower_action").as_table();
}

// An entity that is missing or has no sprites is skipped, so a stage without the lady still plays
// its jousts.
void start_once(Store& store, const EntityPtr& e, const Value& anim) {
    if (e && e->render && !e->render->sprites.empty())
        animation_start(e, name_of(anim), std::nullopt, store.tick_ts, false, 1);
}

void pay_out(Store& store, const EntityPtr& self, double stake) {
    const Table* bet = free_field(*self, "bet").if_table();
    // The stake was already taken when the joust began, so the multiplier covers the whole return:
    // a stake of 100 with payout_mult 2 pays 200, a gain of 100. Without a multiplier the stake
    // just comes back.
    const double mult = bet ? bet->get("payout_mult").number_or(1) : 1;
    const Vec2 off = point_of(free_field(*self, "show_gold_offset")).value_or(Vec2{});
    const Vec2 at = where(*self);
    const std::optional<Name> t = name_of(free_field(*self, "gold_reward_t"));
    if (EntityPtr decal = t ? make_at(store, t->view(), {at.x + off.x, at.y + off.y}) : EntityPtr()) {
        if (decal->render && !decal->render->sprites.empty()) decal->render->sprites[0]->ts = store.tick_ts;
        // The amount must be set before the decoration is queued, because its insert hook reads
        // it.
        decal->extra.set("reward", Value(mult * stake));
        queue_insert(store, decal);
    } else {
        game_log(store).error("stage 17 joust: no reward decoration to pay %s", mult * stake);
    }
    emit_signal(store, k_stage_17_lucky_signal);
}

// One joust on the bet the player just placed; the stake is taken now.
Task<> y_joust(Store& store, EntityPtr self, EntityPtr lady, Value choice, double stake) {
    UserSelection& us = *self->user_selection;
    Table& act = tower_action(*self);
    // Betting is closed and the joust marked active before the first wait, so nothing can start a
    // second one while this one is suspended.
    us.allowed = false;
    act.set("active", Value(true));
    // The caller has already checked that the player holds at least this much.
    store.player_gold -= stake;
    const bool red = irand(store, 0, 1) == 0;
    // This word does two jobs: it is compared with the player's choice and it forms the animation
    // name, such as "redWin". The ring's arguments must use the same spelling.
    const std::string winner = red ? "red" : "blue";
    // A choice that is not a string matches neither colour and loses.
    const bool won = choice.is_string() && choice.as_string() == winner;
    animation_start(self, Name(winner + "Win"), std::nullopt, store.tick_ts, false, 1);
    queue_joust_sounds(store, *self, k_always, red);
    if (won) {
        queue_joust_sounds(store, *self, k_won, red);
    } else {
        queue_joust_sounds(store, *self, k_lost, red);
    }
    // The lady's reaction and the payout share this moment, which hides the outcome until the
    // knights have met.
    co_await y_wait(store, fts(k_lady_reacts_after));
    start_once(store, lady, Value(won ? "celebration" : "sad"));
    if (won) pay_out(store, self, stake);
    co_await y_animation_wait(store, self);
    // The cooldown starts after the winner's animation has ended, and a missing one counts as
    // zero.
    const Table* bet = free_field(*self, "bet").if_table();
    co_await y_wait(store, bet ? bet->get("cooldown").number_or(0) : 0);
    act.set("active", Value(false));
    us.allowed = true;
    us.in_progress = false;  // a bet made meanwhile is dropped, and costs nothing
    play_sound(store, *self, "sound_horse_gallop");
    co_await y_animation_play(store, self, name_of(free_field(*self, "start_anim")), std::nullopt, store.tick_ts);
}

Task<> joust_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr lady = first_of_template(store, *self, "lady_t");
    UserSelection& us = *self->user_selection;
    // The tower can be neither clicked nor bet on until the first gallop is over. Its template
    // must carry a user_selection, which is used here without a test.
    set_clickable(*self, false);
    us.allowed = false;
    while (store.wave_group_number == 0) {
        // Cleared on each waiting tick, so a selection made before the first wave cannot turn into
        // a bet later.
        us.in_progress = false;
        co_await next_tick();
    }
    play_sound(store, *self, "sound_horse_gallop");
    co_await y_animation_play(store, self, name_of(free_field(*self, "start_anim")), std::nullopt, store.tick_ts);
    set_clickable(*self, true);
    us.allowed = true;
    start_once(store, self, free_field(*self, "idle_anim"));
    double idle_ts = store.tick_ts;
    double lady_ts = store.tick_ts;
    while (true) {
        if (us.in_progress && !tower_action(*self).get("active").truthy()) {
            us.in_progress = false;
            // The choice is copied out before the argument is cleared, so a later bet cannot
            // inherit it.
            const Value choice = us.arg;
            us.arg = Value();
            const double stake = tower_action(*self).get("cost").number_or(0);
            // A stake equal to the player's gold is accepted and leaves zero.
            if (store.player_gold < stake) {
                // The ring offers no bet the player cannot pay; one that comes anyway is refused.
                game_log(store).info("stage 17 joust: a stake of %s refused with %s gold", stake, store.player_gold);
            } else {
                co_await y_joust(store, self, lady, choice, stake);
                co_await next_tick();
                continue;
            }
        }
        // A joust does not reset this timer, so the idle animation can start as soon as a long
        // joust is over.
        if (time_reached(store.tick_ts - idle_ts, k_idle_every)) {
            start_once(store, self, free_field(*self, "idle_anim"));
            idle_ts = store.tick_ts;
        }
        if (time_reached(store.tick_ts - lady_ts, k_lady_idle_every)) {
            start_once(store, lady, free_field(*self, "idle_lady_anim"));
            lady_ts = store.tick_ts;
        }
        co_await next_tick();
    }
}

// The only way the payout reaches the player: the GUI credits it.
bool reward_insert(const EntityPtr& self, Store& store, MainScript&) {
    const Vec2 at = where(*self);
    const Vec2 off = point_of(free_field(*self, "offset_number")).value_or(Vec2{});
    emit_signal(store, "got-gold-generic", Value(Table::make_record({{"x", at.x + off.x}, {"y", at.y + off.y}})),
                Value(field(*self, "reward")));
    return true;
}

}  // namespace

// The reward decoration needs its insert hook as much as the tower needs its update: without it a
// won bet would show but never be credited.
void register_stage_17_joust_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["tower_stage_17_joust"].update = &joust_update;
    s["decal_stage_17_joust_gold_reward"].insert = &reward_insert;
}

}  // namespace zq::game
