#pragma once
// A small builder that lets a template catalogue read like its description:
// the base, the components, the values that differ (a function over the
// typed entity, so a wrong field does not compile) and the hooks bound from
// the `scripts` table by "entry.hook".
//
//   c.t("soldier_militia", "soldier")
//       .comps({"melee"})
//       .fresh_sprite(1)
//       .set([&](Entity& e) {
//           e.health->hp_max = 50;
//           e.ui->click_rect = c.on_mobile(rect(-20, -5, 40, 40), rect(-10, -2, 20, 25));
//       })
//       .info_fn("soldier_barrack.get_info")
//       .main_script({"soldier_barrack.insert", "soldier_barrack.update", "soldier_barrack.remove"});
//
// A hook is copied out of the `scripts` record when the template registers,
// so behaviours register first; a record or hook that does not exist leaves
// the field empty and is noted on the registry, whose load then fails.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {

/// What a catalogue's values depend on besides the edition switches, fixed
/// for a whole program run.
struct TemplateOptions {
    /// Phone and tablet targets take the touch values, every other target
    /// (and an unset one) the desktop and console values.
    BuildTarget target;
    /// The feature table's `pops_hidden`: every pop registers hidden.
    bool pops_hidden = false;
};

/// One hook a template asked for, as registered.
struct HookBind {
    std::string template_name;
    std::string field;   ///< "main_script.update"
    std::string hook;    ///< "enemy_mixed.update"
    bool bound = false;  ///< the `scripts` table provided it
};

class TemplateBuilder;

/// The registration context of a catalogue: the registry, the options and,
/// when asked for, the list of every bind made.
class Catalogue {
public:
    Catalogue(EntityDb& db, const TemplateOptions& options, std::vector<HookBind>* binds = nullptr)
        : m_db(db), m_options(options), m_binds(binds) {}

    /// Registers template `name`, a deep copy of `base` when one is given.
    TemplateBuilder t(std::string_view name, std::string_view base = {});

    /// `phone_tablet` on phone and tablet targets, else `desktop_console`.
    template <class T>
    T on_mobile(T phone_tablet, T desktop_console) const {
        return OVm<T>(m_options.target, std::move(desktop_console), std::move(phone_tablet));
    }

    EntityDb& db() const { return m_db; }
    const TemplateOptions& options() const { return m_options; }

private:
    friend class TemplateBuilder;
    EntityDb& m_db;
    TemplateOptions m_options;
    std::vector<HookBind>* m_binds;
};

/// Fills one registered template. Every step does nothing when the
/// registration failed (the registry logged why).
class TemplateBuilder {
public:
    TemplateBuilder(Catalogue& catalogue, EntityPtr t) : m_c(catalogue), m_t(std::move(t)) {}

    /// Fresh prototype copies of the components, replacing what the base had.
    TemplateBuilder& comps(std::initializer_list<std::string_view> names);

    /// The values the template changes, written on the typed entity.
    template <class F>
    TemplateBuilder& set(F&& fill) {
        if (m_t) fill(*m_t);
        return *this;
    }

    /// Sprite `i` (from 1) becomes a fresh `sprite` prototype copy; one past
    /// the end appends it.
    TemplateBuilder& fresh_sprite(std::size_t i);
    /// Tween prop `i` (from 1) becomes a fresh `tween_prop` prototype copy;
    /// one past the end appends it.
    TemplateBuilder& fresh_tween_prop(std::size_t i);

    /// Binds `main_script` hooks; the hook part of each "entry.hook" names
    /// the field: insert, update, remove, queue or dequeue.
    TemplateBuilder& main_script(std::initializer_list<std::string_view> hooks);
    /// Binds `editor_script` hooks: insert, update or remove, optionally
    /// prefixed "editor_" ("editor_wave_flag.editor_update").
    TemplateBuilder& editor_script(std::initializer_list<std::string_view> hooks);
    /// Binds `info.fn` to a `get_info` hook or a named info variant.
    TemplateBuilder& info_fn(std::string_view hook);
    /// Binds `user_selection.can_select_point_fn` to a `can_select_point` hook.
    TemplateBuilder& can_select_point_fn(std::string_view hook);

    /// The template itself (nothing when the registration failed).
    const EntityPtr& get() const { return m_t; }

private:
    const BehaviourRecord* record_of(std::string_view hook) const;
    void note(std::string_view component, std::string_view field_name, std::string_view hook, bool bound);

    Catalogue& m_c;
    EntityPtr m_t;
};

// Small value makers, so catalogue lines stay as short as their description.

/// Sprite `i` (from 1) of the template; throws std::out_of_range when it has none.
Sprite& sprite(Entity& e, std::size_t i = 1);
/// Tween prop `i` (from 1); throws std::out_of_range when it has none.
TweenProp& tween_prop(Entity& e, std::size_t i = 1);
/// Sprite `i` showing the still image `name` (not an animation).
Sprite& static_picture(Entity& e, std::size_t i, std::string_view name);
/// Melee attack `i` (from 1); throws std::out_of_range when it has none.
Attack& melee_attack(Entity& e, std::size_t i = 1);

/// A rectangle (x, y, w, h): corner offset from the position and size.
inline Rect rect(double x, double y, double w, double h) {
    return Rect{{x, y}, {w, h}};
}
/// A vector as dynamic data reads it: {x = .., y = ..}.
Value vec(double x, double y);
/// A list of dynamic values.
Value list(std::initializer_list<Value> items);
/// A keyframe {time, value}; a text time or value is evaluated at insertion.
Value key(Value time, Value value);
/// An editor property {path, kind} or {path, kind, step}.
Value prop(std::string_view path, std::string_view kind);
Value prop(std::string_view path, std::string_view kind, double step);

/// Seconds of a duration written in frames at `FPS`.
constexpr double frames(double n) {
    return n / FPS;
}

/// One degree in radians: the step of editor angle properties.
inline constexpr double ONE_DEGREE = 3.14159265358979323846 / 180;

}  // namespace zq
