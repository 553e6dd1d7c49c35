#include "game/heroes/hero_kit.hpp"

namespace zq::game::herokit {

Task<bool> y_rally_moves(Store& store, EntityPtr self) {
    while (rally_pending(*self)) {
        const std::optional<bool> r = co_await y_hero_new_rally(store, self);
        if (r && *r) co_return true;
    }
    co_return false;
}

}  // namespace zq::game::herokit
