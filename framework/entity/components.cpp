#include "framework/entity/entity.hpp"

#include <cstddef>
#include <memory>
#include <tuple>
#include <utility>

namespace zq {

namespace {

// The entity's members in memory order, so its handles are let go in the
// order the members would be destroyed.
#define ZQ_ENTITY_MEMBER(type, name, def, doc) &Entity::name,
constexpr auto k_entity_members = std::make_tuple(ZQ_ENTITY_LAYOUT(ZQ_ENTITY_MEMBER) &Entity::extra);
#undef ZQ_ENTITY_MEMBER

// Tests the control block, as the handle's own destructor does, not the
// record pointer.
template <class R>
bool owned(const Ref<R>& h) {
    return std::shared_ptr<R>().owner_before(h.shared());
}

template <class T>
void let_go(T&) {}
// Marked unlikely so the tests of the empty handles run in one short stretch
// of code; inline each release would stand between two tests.
template <class R>
void let_go(Ref<R>& h) {
    if (owned(h)) [[unlikely]]
        h.reset();
}
// A destruction counts no write.
template <class T, void (*Written)()>
void let_go(CountedWrites<T, Written>& h) {
    let_go(h.uncounted());
}

template <class T>
void known_empty(const T&) {}
// Every handle is empty once all were let go, and the compiler told so drops
// the members' own destruction of them.
template <class R>
void known_empty(const Ref<R>& h) {
    if (owned(h)) __builtin_unreachable();
}
template <class T, void (*Written)()>
void known_empty(const CountedWrites<T, Written>& h) {
    known_empty(static_cast<const T&>(h));
}

template <std::size_t... I>
[[gnu::always_inline]] inline void let_go_of_handles(Entity& e, std::index_sequence<I...>) {
    constexpr std::size_t n = sizeof...(I);
    (let_go(e.*std::get<n - 1 - I>(k_entity_members)), ...);
    (known_empty(e.*std::get<I>(k_entity_members)), ...);
}

}  // namespace

Entity::~Entity() {
    // The last member goes first, as in the members' own destruction; made
    // again empty at the end, its own destruction has nothing left to call
    // between the handles' known emptiness and theirs.
    std::destroy_at(&extra);
    let_go_of_handles(*this, std::make_index_sequence<std::tuple_size_v<decltype(k_entity_members)>>{});
    std::construct_at(&extra);
}

void register_components(EntityDb& db) {
    // Nested prototypes are cloned at registration, so the families that
    // hold element prototypes (events, sprites, attacks) come first.
    register_core_components(db);
    register_presentation_components(db);
    register_combat_components(db);
    register_effect_components(db);
    register_role_components(db);
}

ZQ_DEFINE_SCHEMA_LAID_OUT(Entity, "entity", ZQ_ENTITY_FIELDS, ZQ_ENTITY_LAYOUT)

}  // namespace zq
