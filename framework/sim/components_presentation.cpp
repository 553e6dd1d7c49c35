/*
 * Registers the prototypes of the presentation components, such as sprites, tweens, texts and
 * cheat buttons. Four of them hold a list, and each of those is seeded in the same way: register
 * the element, register the holder, then push a clone of the element.
 */
#include "framework/sim/components_presentation.hpp"

#include "framework/sim/entity_db.hpp"

namespace zq {

// Each list record starts with one copy of its element prototype, so the
// element is registered just before it.
void register_presentation_components(EntityDb& db) {
    db.register_c<Sprite>("sprite");
    if (auto render = db.register_c<Render>("render")) {
        // A clone goes into the list, not the registered prototype itself. Both handles are tested
        // first, so a missing one leaves the list unseeded.
        if (auto first = db.clone_c<Sprite>("sprite")) render->sprites.push_back(first);
    }
    db.register_c<TweenProp>("tween_prop");
    if (auto tween = db.register_c<Tween>("tween")) {
        if (auto first = db.clone_c<TweenProp>("tween_prop")) tween->props.push_back(first);
    }
    db.register_c<Timed>("timed");
    db.register_c<Fade>("fade");
    db.register_c<Text>("text");
    if (auto texts = db.register_c<Texts>("texts")) {
        if (auto first = db.clone_c<Text>("text")) texts->list.push_back(first);
    }
    db.register_c<ParticleSystem>("particle_system");
    db.register_c<DelayedPlay>("delayed_play");
    db.register_c<Sequence>("sequence");
    db.register_c<DelayedSequence>("delayed_sequence");
    db.register_c<ClickPlay>("click_play");
    db.register_c<IdleFlip>("idle_flip");
    db.register_c<Editor>("editor");
    db.register_c<EditorScript>("editor_script");
    db.register_c<CheatsTextButton>("cheats_text_button");
    if (auto cheats = db.register_c<Cheats>("cheats")) {
        // The name is repeated from the registration above; rename both together.
        if (auto first = db.clone_c<CheatsTextButton>("cheats_text_button")) cheats->buttons.push_back(first);
    }
}

}  // namespace zq
