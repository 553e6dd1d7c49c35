#include "game/stages/stage_object_kit.hpp"

namespace zq::game::stage_object_kit {

Task<> play(Store& store, EntityPtr e, std::string_view anim, double runs) {
    co_await y_animation_play(store, e, Name(anim), std::nullopt, store.tick_ts, runs);
}

}  // namespace zq::game::stage_object_kit
