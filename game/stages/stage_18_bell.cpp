// Two effects of stage 18's finale that do more than play: the great bell,
// whose tolls bring down rays of light that crack the ground, shake the
// screen and lead the camera along them; and the statue's explosion, which
// shakes the screen and then takes the statue's masks away.

#include <algorithm>
#include <string>

#include "framework/engine/media.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/stages/stage_18_boss_kit.hpp"

namespace zq::game {
namespace {

using namespace stage_18_foes;

// Two scripts time their effects against animations by waiting in a coroutine. The bell walks its
// list of toll frames, pairs the n-th toll with the n-th ray position and keeps a running count of
// the frames already spent, so the delays inside one toll do not push back the next. The statue's
// script shakes the screen, waits a set time and then queues the matching masks for removal.
// Sounds, positions and delays are read from the entity's own fields.
Task<> bell_update(EntityPtr self, Store& store, Ref<MainScript>) {
    queue_sound(store, name_of(free_field(*self, "sound_bell_in")));
    const Table* tolls = free_field(*self, "sound_bell_frames").if_table();
    const Table* rays = free_field(*self, "ray_positions").if_table();
    const std::size_t n_rays = rays ? rays->length() : 0;
    const Vec2 cam_start = point_of(free_field(*self, "ray_cam_start")).value_or(Vec2{});
    // The step spreads the camera stops evenly up to x = 750. From a start of 150 with 4 rays it
    // is 150, and the stops are 300, 450, 600 and 750.
    const double cam_step = n_rays > 0 ? (750 - cam_start.x) / static_cast<double>(n_rays) : 0;
    const double ray_delay = fnum(*self, "ray_delay_frames");
    const double cam_delay = fnum(*self, "ray_cam_delay_frames");
    double counter = 0;
    for (std::size_t n = 1; tolls && n <= tolls->length(); ++n) {
        const double f = tolls->at(n).number_or(0);
        // Toll frames count from the start, so only the difference is waited. A toll at 30 with
        // delays of 5 and 10 leaves the counter at 45; a next toll at 60 then waits 15.
        if (f - counter > 0) co_await y_wait(store, fts(f - counter));
        // When a toll's frame has already passed, it sounds at once and the counter keeps its
        // higher value.
        counter = std::max(counter, f);
        queue_sound(store, name_of(free_field(*self, "sound_bell")));
        // Tolls beyond the last ray only sound.
        if (n > n_rays) continue;
        const std::optional<Vec2> p = point_of(rays->at(n));
        if (!p) continue;
        co_await y_wait(store, fts(ray_delay));
        counter += ray_delay;
        if (EntityPtr ray = place_fx(store, ftext(*self, "ray_fx_t"), *p)) {
            // The template named in ray_fx_t must have at least one sprite.
            Sprite& s = *ray->render->sprites.front();
            s.flip_x = frandom(store, 0, 1) < 0.5;
            const double image_h = fnum(*ray, "image_h", 1);
            const double reach = REF_H - p->y;
            // Stretches the ray down to REF_H: an image 200 high with 500 to cover gets a scale of
            // 2.5. A ray that is already long enough is not shrunk.
            if (image_h > 0 && reach > image_h) s.scale = Vec2{1, reach / image_h};
        }
        place_fx(store, ftext(*self, "ray_explosion_fx"), *p);
        queue_sound(store, name_of(free_field(*self, "sound_ray")));
        place_fx(store, ftext(*self, "grieta_fx_t"), *p);
        shake(store, free_field(*self, "ray_shake"));
        co_await y_wait(store, fts(cam_delay));
        counter += cam_delay;
        const Vec2 at{cam_start.x + static_cast<double>(n) * cam_step, cam_start.y};
        emit_signal(store, "pan-zoom-camera", fnum(*self, "ray_cam_speed"),
                    Value(Table::make_record({{"x", at.x}, {"y", at.y}})), fnum(*self, "ray_cam_zoom", 1));
    }
    const Sprite& body = *self->render->sprites.front();
    const double length = store.services.animations && body.prefix
                              ? store.services.animations
                                    ->duration(std::string(body.prefix->view()) + "_" + std::string(body.name.view()))
                                    .value_or(0)
                              : 0;
    // Waits out what is left of the bell's animation, so the closing sound falls at its end. With
    // no known duration the length is 0 and the sound follows directly.
    if (length - fts(counter) > 0) co_await y_wait(store, length - fts(counter));
    queue_sound(store, name_of(free_field(*self, "sound_bell_out")));
}

Task<> statue_explosion_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Without a numeric amplitude there is no shake, but the masks still go.
    if (free_field(*self, "screenshake_amplitude").is_number())
        shake(store, fnum(*self, "screenshake_amplitude"), fnum(*self, "screenshake_duration"),
              fnum(*self, "screenshake_freq_factor", 1));
    co_await y_wait(store, fnum(*self, "mask_off_time"));
    for (const auto& [id, e] : store.entities) {
        const std::string_view t = e->template_name.view();
        const bool mask = t == "decal_stage_18_statue_mask" || t == "decal_stage_18_statue_mask_noche";
        // The night's copy of a day mask, whether the nightfall swaps it in or
        // the level placed it over the mask.
        const bool night_copy = t == "decal_nightfall_overlay" &&
                                (free_field(*e, "swap_from") == Value("decal_stage_18_statue_mask") ||
                                 free_field(*e, "hide_from") == Value("decal_stage_18_statue_mask"));
        // Removal is queued, so the store is not changed while this loop walks it.
        if ((mask || night_copy) && !e->pending_removal) queue_remove(store, e);
    }
}

}  // namespace

void register_stage_18_bell_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["fx_stage_18_campana"].update = &bell_update;
    s["fx_stage_18_explosion_estatua"].update = &statue_explosion_update;
}

}  // namespace zq::game
