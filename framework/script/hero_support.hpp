#pragma once
// Small pieces the hero steps share: sounds named by a sound field, effects
// created on a point, and the ban row a move pushes. Not part of the
// script library's surface.

#include <string_view>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/store.hpp"

namespace zq::hero_detail {

/// An entity of template `name` at a copy of `at`, sprite 1 (and its tween,
/// when it has one) started now, queued; none for an unknown template.
EntityPtr insert_fx_at(Store& store, std::string_view name, Vec2 at);

/// The text of a free field naming a template or sound; empty when unset.
std::string_view text_of(const Value& v);

/// Bans every search while a move runs, as a row of the ban stack, so bans
/// pushed by other effects meanwhile outlive the move. The row is popped by
/// `release` or, when the routine is dropped mid-move, by the destructor.
class MoveBans {
public:
    MoveBans(Store& store, const EntityPtr& unit);
    ~MoveBans();
    MoveBans(const MoveBans&) = delete;
    MoveBans& operator=(const MoveBans&) = delete;
    void release();

private:
    Store* m_store;
    Ref<Vis> m_vis;
    BanHandle m_row;
};

}  // namespace zq::hero_detail
