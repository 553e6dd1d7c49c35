// Stage 9: the script that breaks the stones over the north road at the
// campaign's fourth wave, and the two barbarians who brawl on the cliff.

#include <string>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_patches.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"

namespace zq::game {
namespace {

constexpr int k_stage = 9;
constexpr std::string_view k_cover = "decal_stage_09_entrance_cover";
constexpr std::string_view k_duel = "decal_stage_09_duel";

// In the campaign the cover stays until wave 4 and is broken with an animation; in other modes it
// is removed at once and the stones are not patched. Both ways then wait for the win.
Task<> level09_update(std::shared_ptr<StageScript>, Store& store) {
    EntityPtr cover = s35_find(store, k_cover);
    if (store.level_mode == GAME_MODE_CAMPAIGN) {
        while (store.wave_group_number < 4) co_await next_tick();
        if (cover) {
            if (const std::string* s = cover->extra.get("sound_break").if_string()) queue_sound(store, Name(*s));
            Task<> breaking = y_animation_play(store, cover, Name("run"), std::nullopt, store.tick_ts);
            co_await std::move(breaking);
        }
        // Applied after the breaking animation has ended, and also when no cover was found, so the
        // road change does not depend on the decoration.
        apply_patch(store, "break_stones");
    } else if (cover) {
        queue_remove(store, cover);
    }
    co_await y_s912_until_won(store, k_stage);
}

// ---- the duel ----

std::string other_of(const std::string& fighter) {
    // Any name but "red" gives "red", so the two fighters simply alternate.
    return fighter == "red" ? "blue" : "red";
}

void queue_delayed(Store& store, const FreeFields& f, const char* sound, double frames) {
    if (const std::string* s = f.get(sound).if_string())
        queue_sound(store, Name(*s), Value(Table::make_record({{"delay", fts(frames)}})));
}

// One entity plays both fighters, choosing animations by name. In the first round red plays
// attk_red and blue is dazed with blue_mareo_loop; if nobody taps, blue recovers and attacks next.
Task<> duel_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    const double attack_cd = f.get("attack_cd").number_or(5);
    const double stun_duration = f.get("stun_duration").number_or(2);
    const Table* hit_frames = f.get("sound_hit_frames").if_table();
    std::string attacker = "red";
    double clock = store.tick_ts;
    while (true) {
        // The cooldown is measured from the end of the last round, so animation and daze time come
        // on top of attack_cd.
        if (time_passed(store.tick_ts - clock, attack_cd)) {
            const std::string hit = other_of(attacker);
            // The delay is looked up under the attacker's name, because the two attack animations
            // may land their blow on different frames. A missing entry means no delay.
            queue_delayed(store, f, "sound_hit", hit_frames ? hit_frames->get(attacker).number_or(0) : 0);
            Task<> attack = y_animation_play(store, self, Name("attk_" + attacker), std::nullopt, store.tick_ts, 1, 1);
            co_await std::move(attack);
            animation_start(self, Name(hit + "_mareo_loop"), std::nullopt, store.tick_ts, true, 1);
            const double dizzy = store.tick_ts;
            while (!time_reached(store.tick_ts - dizzy, stun_duration)) {
                // Only during the daze does a tap end the duel. The tap is cleared and clicking
                // turned off first, so the finishing animation cannot be tapped again.
                if (s35_tapped(*self)) {
                    s35_clear_tap(*self);
                    s35_set_clickable(*self, false);
                    queue_delayed(store, f, "sound_finisher", f.get("sound_finisher_frame").number_or(0));
                    Task<> finish = y_animation_play(store, self, Name(hit + "_mareo_click"), std::nullopt,
                                                     store.tick_ts, 1, 1);
                    co_await std::move(finish);
                    // Sent after the finishing animation has fully played and before the entity is
                    // queued for removal.
                    emit_signal(store, "finishing-blow-stage09");
                    queue_remove(store, self);
                    co_return;
                }
                co_await next_tick();
            }
            Task<> recover = y_animation_play(store, self, Name(hit + "_mareo_out"), std::nullopt, store.tick_ts, 1, 1);
            co_await std::move(recover);
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
            // The fighter just hit strikes next; the roles change only when the daze ran out
            // untapped.
            attacker = hit;
            clock = store.tick_ts;
        }
        // Clears taps on passes where no attack starts, so one made during the idle wait is not
        // saved up for the next daze.
        s35_clear_tap(*self);
        co_await next_tick();
    }
}

}  // namespace

StageScript stage_09_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level09_update;
    LevelNeed every;
    every.entities = {{std::string(k_cover), 1}};
    LevelNeed campaign;
    // The patch is needed only in the campaign, the one mode in which the update applies it, while
    // the cover is looked up in every mode.
    campaign.modes = {GAME_MODE_CAMPAIGN};
    campaign.patches = {"break_stones"};
    campaign.paths = {{3, 2}};
    s.needs = {every, campaign};
    return s;
}

void register_stage_09_behaviours(EntityDb& db) {
    db.scripts()[k_duel].update = &duel_update;
}

}  // namespace zq::game
