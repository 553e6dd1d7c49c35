// The in-game GUI's unit buttons and aiming: rally points, powers, bag
// items and heroes, the boss bar, the gold the stage's signals credit, and
// the keyboard and gamepad controls over all of them.

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/sim/store.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/ui/focus_mark.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/ui/tweens.hpp"
#include "game/gui/game_gui.hpp"
#include "game/gui/game_gui_texts.hpp"
#include "game/widgets/gg_buttons.hpp"

namespace zq {

// The hero's own portrait wins and the general one is the fallback. A hero without an info part
// gives nothing, and refresh_units then leaves the face images as they are.
std::optional<Name> hero_face_image(const Entity& hero) {
    const Info* info = hero.info.get();
    if (!info) return std::nullopt;
    return info->hero_portrait ? info->hero_portrait : info->portrait;
}
namespace {

// A hero answers a tap this far from its feet (world units).
constexpr double k_hero_pick_radius = 35;
// One key press moves the aiming point this far (world units).
constexpr double k_nav_step = 24;

// Both views point at string literals, which last for the whole program, so the table owns no
// text.
struct KeyDefault {
    std::string_view binding, key;
};
// The item keys: kept in the settings, on no button of the shortcuts page;
// the other bindings and their defaults are the shortcuts page's.
constexpr KeyDefault k_item_keys[] = {{"key_item_1", "4"}, {"key_item_2", "5"}, {"key_item_3", "6"}};

// Reads an entry of a script list by zero-based index. A value that is no table, an index past the
// end and an entry that is no string all give empty text, which refresh_units takes as an empty
// slot.
std::string text_at(const Value& list, std::size_t i) {
    const Table* t = list.if_table();
    if (!t || i >= t->array().size()) return {};
    const std::string* s = t->array()[i].if_string();
    return s ? *s : std::string();
}

// A missing root or view is passed over silently, so callers may name views that a layout leaves
// out.
void set_hidden(ZView* root, std::string_view id, bool hidden) {
    if (ZView* v = root ? root->ci(id) : nullptr) v->hidden = hidden;
}

// Acts only on labels and writes only when the text differs, so repeated refreshes leave an
// unchanged label alone.
void set_text(ZView* root, std::string_view id, const std::string& text) {
    if (auto* l = dynamic_cast<ZLabel*>(root ? root->ci(id) : nullptr); l && l->text != text) l->text = text;
}

void make_room_for_portraits(ZView& root, std::size_t portraits) {
    // The layout has room for two portraits before the power buttons; a
    // third and fourth (a mode of more heroes) push the powers right, and
    // the bottom bar, which stretches in width, grows under them.
    // Laid out again only when the count of shown portraits changes.
    ZView* powers = root.ci("powers_view");
    // The count is kept on the powers view itself, so a newly built view carries none and gets
    // laid out even when the number of portraits is the same.
    if (!powers || powers->field("portraits") == Value(static_cast<double>(portraits))) return;
    powers->set_field("portraits", Value(static_cast<double>(portraits)));
    const ZView* first = root.ci("hero_portrait_1");
    const ZView* second = root.ci("hero_portrait_2");
    const double step = first && second ? second->pos.x - first->pos.x : 0;
    // The test for more than two comes before the subtraction because the count is unsigned and
    // would wrap. With the first two portraits at x 100 and 190, the step is 90 and four portraits
    // give 180 extra.
    const double extra = step * static_cast<double>(portraits > 2 ? portraits - 2 : 0);
    for (const char* id : {"powers_view", "hero_powers_bg"}) {
        ZView* v = root.ci(id);
        if (!v) continue;
        // Each view keeps its layout place and size the first time, so a
        // rebuilt GUI starts again from its own.
        if (v->field("laid_x").is_nil()) {
            // Later shifts are measured from these stored values and not from the current ones.
            // Otherwise extra would pile up with each change, and going back from four portraits
            // to two would not restore the layout.
            v->set_field("laid_x", Value(v->pos.x));
            v->set_field("laid_w", Value(v->size.x));
        }
        // The power buttons move right by extra, while the bar keeps its place and grows by the
        // same amount.
        if (std::string_view(id) == "powers_view") v->pos.x = v->field("laid_x").as_number() + extra;
        else if (auto* bar = dynamic_cast<GG9View*>(v)) {
            // Rebuilding shows the bar; one the cinematics put away stays away.
            const bool away = bar->hidden;
            bar->resize({v->field("laid_w").as_number() + extra, v->size.y});
            bar->hidden = bar->hidden || away;
        }
    }
}

}  // namespace

// Held pointers can outlive their entity's place in the store, so the id is looked up too. An
// entity without a health part counts as in play; one with health must not be dead.
bool in_play(const Store& s, const EntityPtr& e) {
    return e && !e->pending_removal && s.entities.contains(e->id) && !(e->health && e->health->dead);
}

// The shortcuts page is asked first and the item keys are only the fallback. An unknown binding
// gives an empty view.
std::string_view default_gui_key(std::string_view binding) {
    if (const std::string_view key = default_binding_key(binding); !key.empty()) return key;
    for (const KeyDefault& d : k_item_keys) {
        if (d.binding == binding) return d.key;
    }
    return {};
}

std::vector<std::string_view> gui_key_bindings() {
    std::vector<std::string_view> out = customizable_key_bindings();
    for (const KeyDefault& d : k_item_keys) out.push_back(d.binding);
    return out;
}

// The default applies only when the settings hold no entry for the binding; an entry with empty
// text is returned as it stands.
std::string StageGameGui::key_of(std::string_view binding) const {
    const auto it = m_setup.keys.find(binding);
    return it != m_setup.keys.end() ? it->second : std::string(default_gui_key(binding));
}

// The slot counts from 1 here, while the tap methods count from 0. A slot out of range, or no
// store, reads as 0 seconds left.
double StageGameGui::power_cooldown_left(int slot) const {
    const Store* s = store();
    if (!s || slot < 1 || slot > static_cast<int>(m_powers.size())) return 0;
    return std::max(0.0, m_powers[static_cast<std::size_t>(slot) - 1].ready_at - s->tick_ts);
}

// The old subscriptions are dropped first, so a second call does not stack another set in m_subs;
// doubled gold handlers would credit each kill twice. The handlers look up the store and m_root
// when a signal arrives instead of capturing them here, so they work on whatever is current then.
void StageGameGui::connect_signals() {
    m_subs.clear();
    Store* s = store();
    if (!s || !s->services.signals) return;
    SignalBus& bus = *s->services.signals;
    connect_item_credit();
    // The remote-balance panel follows the wave sheets' downloads while it is open.
    m_subs.push_back(bus.subscribe(std::string(SGN_PS_REMOTE_BALANCE_SYNC_STARTED), [this](std::span<const Value>) { show_rb_progress(); }));
    m_subs.push_back(bus.subscribe(std::string(SGN_PS_REMOTE_BALANCE_WAVES_CACHED), [this](std::span<const Value>) {
        ZView* panel = m_root ? m_root->ci("remote_balance_view") : nullptr;
        if (panel && !panel->hidden) fill_remote_balance();
    }));
    // Bonus gold of kills (arrows, bullets, the edict's debuff) reaches the
    // player only through here.
    // A stage object's payout (the joust's) the same way.
    for (const char* gold : {"got-gold", "got-gold-generic"}) {
        // Only the generic payout shows its amount; plain got-gold is credited without a display.
        const bool shown = std::string_view(gold) == "got-gold-generic";
        m_subs.push_back(bus.subscribe(gold, [this, shown](std::span<const Value> args) {
            Store* st = store();
            if (!st || args.size() < 2) return;
            // A negative amount or one that is not a number credits 0, so these signals can never
            // take gold away.
            const double amount = std::max(0.0, args[1].number_or(0));
            st->player_gold += amount;
            // The object's payout shows its amount where it was paid.
            if (const Table* at = shown ? args[0].if_table() : nullptr)
                show_reward(amount, {at->get("x").number_or(0), at->get("y").number_or(0)});
        }));
    }
    for (const char* fx : {"fat-boy-explosion-sequence", "royal-edict-trumpet-sequence", "wintersongs-ice-sequence-start",
                           "wintersongs-ice-sequence-end"}) {
        const std::string name = fx;
        m_subs.push_back(bus.subscribe(name, [this, name](std::span<const Value> args) { play_overlay(name, args); }));
    }
    m_subs.push_back(bus.subscribe("show-balloon_tutorial", [this](std::span<const Value> args) {
        if (!args.empty() && args[0].is_string()) show_balloon(args[0].as_string(), std::nullopt, {});
    }));
    m_subs.push_back(bus.subscribe("show-balloon_tutorial-pos", [this](std::span<const Value> args) {
        if (args.size() < 3 || !args[0].is_string()) return;
        const Table* p = args[2].if_table();
        // The position is the third argument and is optional in content: if it is not a table, the
        // balloon is shown without a point. The fourth argument, a string, may be left out.
        const std::optional<Vec2> at = p ? std::optional<Vec2>(Vec2{p->get("x").number_or(0), p->get("y").number_or(0)})
                                         : std::nullopt;
        show_balloon(args[0].as_string(), at, args.size() > 3 && args[3].is_string() ? args[3].as_string() : "");
    }));
    m_subs.push_back(bus.subscribe("hide-balloon-tutorial", [this](std::span<const Value> args) {
        hide_balloons(!args.empty() && args[0].is_string() ? args[0].as_string() : "", false);
    }));
    m_subs.push_back(bus.subscribe("hide-bottom-info", [this](std::span<const Value>) { m_info_hidden = true; }));
    m_subs.push_back(bus.subscribe("turn-off-balloon", [this](std::span<const Value>) { hide_balloons("custom_event_wait", true); }));
    m_subs.push_back(bus.subscribe("got-achievement", [this](std::span<const Value> args) {
        if (!args.empty() && args[0].is_string()) m_achievements.push_back(args[0].as_string());
    }));
    // A start signal with no argument, or with nil, clears the boss and hides the bar. m_boss may
    // hold an entity id or a record table; refresh_boss_bar tells them apart.
    m_subs.push_back(bus.subscribe("boss_fight_start", [this](std::span<const Value> args) {
        m_boss = args.empty() ? Value() : args[0];
        if (ZView* bar = m_root ? m_root->ci("boss_health_bar") : nullptr) bar->hidden = m_boss.is_nil();
    }));
    m_subs.push_back(bus.subscribe("boss_fight_start_tweened", [this](std::span<const Value> args) {
        m_boss = args.empty() ? Value() : args[0];
        if (ZView* bar = m_root ? m_root->ci("boss_health_bar") : nullptr) {
            bar->hidden = m_boss.is_nil();
            bar->alpha = 0;
            // The fade lasts 0.3 unless the second argument gives a number.
            const double fade = args.size() > 1 ? args[1].number_or(0.3) : 0.3;
            if (UiTweens* t = bar->tweens()) {
                t->tween(bar, 0, 1, fade, EaseKind::linear, [bar](double a) { bar->alpha = a; });
            } else {
                // The alpha was set to 0 just above, so without tweens it must be raised here or
                // the bar would stay invisible.
                bar->alpha = 1;
            }
        }
    }));
    m_subs.push_back(bus.subscribe("boss_fight_end", [this](std::span<const Value>) {
        m_boss = Value();
        set_hidden(m_root.get(), "boss_health_bar", true);
    }));
    m_subs.push_back(bus.subscribe("power-cooldown-reduce", [this](std::span<const Value> args) { reduce_power_cooldown(args); }));
}

// m_root must already be built, as it is used here without a check. Buttons that the layout lacks
// are skipped by bind.
void StageGameGui::bind_unit_buttons() {
    // A tap on a button stays there: the battlefield behind must not take
    // it as the point of the aim the button just started.
    const auto bind = [](ZView* b, std::function<void(ZView&)> fn) {
        if (!b) return;
        b->on_click_fn = std::move(fn);
        b->propagate_on_click = b->propagate_on_down = b->propagate_on_up = false;
        b->propagate_on_touch_down = b->propagate_on_touch_up = false;
    };
    // Widget names count from 1 and slots from 0, so power_button_1 taps slot 0. The index is
    // captured by value because the click comes long after the loop has ended.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        bind(m_root->ci("power_button_" + n), [this, i](ZView&) { tap_power(i); });
        bind(m_root->ci("bag_item_" + n), [this, i](ZView&) { tap_item(i); });
    }
    for (std::size_t i = 0; i < 4; ++i) {
        bind(m_root->ci("hero_portrait_" + std::to_string(i + 1)), [this, i](ZView&) { tap_hero(i); });
    }
}

// Calling it again for a hero already listed changes nothing. The order of m_heroes decides which
// portrait a hero gets, and a fifth team hero is ignored. A stage hero never enters m_heroes, so
// tap_hero and the portrait loop of refresh_units do not deal with it.
void StageGameGui::show_hero(EntityId hero) {
    if (std::find(m_heroes.begin(), m_heroes.end(), hero) != m_heroes.end()) return;
    Store* s = store();
    // Without a store the iterator is an empty placeholder; the test of s below comes first, so it
    // is never compared. A hero not yet in the store is still listed, and its portrait stays
    // hidden until the entity is found.
    const auto it = s ? s->entities.find(hero) : decltype(s->entities.end()){};
    // A hero of the stage has its own portrait; the team has four.
    if (s && it != s->entities.end() && it->second->hero && it->second->hero->stage_hero) {
        set_hidden(m_root.get(), "hero_portrait_101", false);
        return;
    }
    if (m_heroes.size() < 4) m_heroes.push_back(hero);
}

// Reads the chosen powers and items from the store again on each call, then brings the widgets in
// line with them. The control names filled in here are what tap_power, tap_item and resolve_aim
// work from; a slot with an empty one does not answer. It needs m_root and the entity database.
void StageGameGui::refresh_units(Store& s) {
    EntityDb& db = *s.services.db;
    for (std::size_t i = 0; i < m_powers.size(); ++i) {
        UnitSlot& p = m_powers[i];
        p.name = text_at(s.selected_powers, i);
        // A slot named "frost" would get the control "power_frost_control", which must exist as a
        // template for the button to be shown.
        p.control = p.name.empty() ? std::string() : "power_" + p.name + "_control";
        ZView* b = m_root->ci("power_button_" + std::to_string(i + 1));
        if (!b) continue;
        const bool present = !p.control.empty() && db.find_template(p.control);
        b->hidden = !present;
        const double left = std::max(0.0, p.ready_at - s.tick_ts);
        const bool shut = left > 0 || power_locked(i);
        // The state is compared first, so enable and disable run only when it changes and not on
        // every refresh.
        if (shut && !b->disabled()) b->disable(false);
        if (!shut && b->disabled()) b->enable();
        if (ZView* mask = b->ci("mask")) {
            mask->hidden = left <= 0;
            // The mask shrinks as the cooldown runs out: with 5 seconds left of 20 its height is
            // 0.25. The test for a positive cooldown avoids dividing by zero, and the cap holds it
            // at full height if more time is left than the cooldown says.
            mask->scale.y = p.cooldown > 0 ? std::min(1.0, left / p.cooldown) : 0;
        }
        set_hidden(b, "timer_mask", true);
        set_hidden(b, "selected", !(m_aim == GuiAim::power && m_aim_slot == i));
        set_text(b, "input_text", key_of("key_pow_" + std::to_string(i + 1)));
    }
    refresh_unit_xp(s);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        UnitSlot& it = m_items[i];
        it.name = text_at(s.selected_items, i);
        it.control = it.name.empty() ? std::string() : item_control(it.name);
        ZView* b = m_root->ci("bag_item_" + std::to_string(i + 1));
        if (!b) continue;
        const double qty = it.name.empty() ? 0 : items_left(s, it.name);
        // An empty slot of an item still answers: the tap opens the shop.
        const bool usable = !it.control.empty() && db.find_template(it.control) && !item_locked(i);
        if (usable && b->disabled()) b->enable();
        if (!usable && !b->disabled()) b->disable();
        // The purchase mark shows only for an item that could be used but has run out, which is
        // when tap_item opens the shop.
        set_hidden(b, "bag_item_purchase", !(usable && qty <= 0));
        if (ZView* icon = b->ci("item"); icon && !it.name.empty()) icon->image_name = "item_icons_" + it.name;
        set_text(b, "bag_item_qty", std::to_string(static_cast<long long>(qty)));
        set_hidden(b, "selected", !(m_aim == GuiAim::item && m_aim_slot == i));
    }
    std::size_t portraits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        ZView* b = m_root->ci("hero_portrait_" + std::to_string(i + 1));
        if (!b) continue;
        // A hero whose entity is gone hides its portrait but keeps its slot, so the others do not
        // move and each portrait still taps the right hero.
        const auto e = i < m_heroes.size() ? s.entities.find(m_heroes[i]) : s.entities.end();
        b->hidden = e == s.entities.end();
        if (b->hidden) continue;
        // This is the position of the last shown portrait, not a count: with the first and third
        // shown it is 3, since the hidden second one still takes up its place.
        portraits = i + 1;
        const Entity& hero = *e->second;
        if (ZView* bar = b->ci("health_bar"); bar && hero.health) {
            // An hp that is not set counts as full. 45 of 180 gives 0.25, and the lower limit of 1
            // on the divisor guards against a maximum of zero.
            bar->scale.x = std::clamp(hero.health->hp.value_or(hero.health->hp_max) / std::max(1.0, hero.health->hp_max), 0.0, 1.0);
        }
        // A dead hero still in the store keeps its portrait and gets the black face, although
        // tap_hero refuses it.
        set_hidden(b, "group_hero_face_black", !(hero.health && hero.health->dead));
        set_hidden(b, "outline", !(m_aim == GuiAim::hero && m_aim_entity && m_aim_entity->id == hero.id));
        if (hero.hero) set_text(b, "xp_level", std::to_string(static_cast<long long>(hero.hero->level)));
        if (const std::optional<Name> face = hero_face_image(hero)) {
            for (const char* part : {"hero_face", "hero_face_black"}) {
                if (ZView* v = b->ci(part)) v->image_name = face->str();
            }
        }
    }
    make_room_for_portraits(*m_root, portraits);
}

void StageGameGui::refresh_boss_bar(const Store& s) {
    ZView* bar = m_root->ci("boss_health_bar");
    if (!bar || m_boss.is_nil()) return;
    // These values draw an empty bar if the boss's entity is no longer in the store. The key and
    // portrait then stay empty, so the title and picture last set remain.
    double hp = 0, hp_max = 1;
    std::string key, portrait;
    if (const double* id = m_boss.if_number()) {
        const auto e = s.entities.find(static_cast<EntityId>(*id));
        if (e != s.entities.end()) {
            const Entity& boss = *e->second;
            if (boss.health) {
                hp_max = boss.health->hp_max;
                // A dead boss shows 0 whatever its hp says, and an hp that is not set shows as
                // full.
                hp = boss.health->dead ? 0 : boss.health->hp.value_or(hp_max);
            }
            key = unit_name_key(boss);
            if (boss.info) portrait = std::string(boss.info->extra.get("portrait_boss").string_or(""));
        }
    } else if (const Table* t = m_boss.if_table()) {
        // A stage fills the bar of a boss without an entity through a record.
        const Table* info = t->get("info").if_table();
        const Table* health = t->get("health").if_table();
        if (info && info->get("i18n_key").is_string()) key = unit_name_key(std::string(info->get("i18n_key").string_or("")), "");
        if (info) portrait = std::string(info->get("portrait_boss").string_or(""));
        if (health) {
            hp = health->get("hp").number_or(0);
            hp_max = health->get("hp_max").number_or(1);
        }
    }
    if (ZView* front = bar->ci("boss_health_bar_front")) front->scale.x = std::clamp(hp / std::max(1e-9, hp_max), 0.0, 1.0);
    // Without a text service the key itself becomes the title.
    if (!key.empty()) set_text(bar, "boss_health_bar_title", s.services.text ? s.services.text(key) : key);
    if (ZView* p = bar->ci("portrait"); p && !portrait.empty()) p->image_name = portrait;
}

// The old aim is closed before the new one is stored, so leave_power_aim still sees the old m_aim
// and slot. Powers and items pass no entity; the hero aim passes its hero and slot 0.
void StageGameGui::start_aim(GuiAim aim, std::size_t slot, const EntityPtr& who) {
    close_menu();
    leave_power_aim();
    m_aim = aim;
    m_aim_slot = slot;
    m_aim_entity = who;
    // m_focus is set only once the keys have been used, so the mark stays hidden for a player who
    // has not touched them.
    if (ZView* p = m_root ? m_root->ci("mouse_pointer") : nullptr) p->hidden = !m_focus;
    // With the keys in use, aiming for a unit starts from the unit itself, while a power or an
    // item starts from where the focus already is. The tap box is dropped because it belongs to a
    // place, not to an aim.
    if (m_focus && who && who->pos && aim != GuiAim::power && aim != GuiAim::item) m_focus = Vec2{who->pos->x, who->pos->y};
    m_focus_box.reset();
}

// m_focus is kept, so the keys carry on from the same point. m_aim_slot keeps its old value too
// and must only be read together with m_aim.
void StageGameGui::cancel_aim() {
    leave_power_aim();
    m_aim = GuiAim::none;
    m_aim_entity.reset();
    m_focus_box.reset();
}

// Sends the aimed order to the point given in world units and returns whether it was accepted.
// Success and refusal both show feedback, and the aim then ends unless the player may point again.
// With no aim it returns before either step.
bool StageGameGui::resolve_aim(Vec2 at) {
    Store* s = store();
    if (!s) return false;
    const Vec2 screen = g2s(at.x, at.y);
    bool ok = false;
    bool keep_aiming = false;
    switch (m_aim) {
    case GuiAim::rally: {
        const EntityPtr tower = m_aim_entity;
        // The tower may have left play since the aim began. That counts as a refusal: the feedback
        // shows it and the aim ends.
        if (!in_play(*s, tower) || !tower->tower || !tower->tower->holder_id) break;
        ok = set_rally_point(*s, *tower->tower->holder_id, at).ok();
        break;
    }
    case GuiAim::power:
    case GuiAim::item: {
        UnitSlot& u = m_aim == GuiAim::power ? m_powers[m_aim_slot] : m_items[m_aim_slot];
        if (u.control.empty()) break;
        // A power is used by its control name but an item by its plain name, so the two calls are
        // not interchangeable.
        const CommandResult used = m_aim == GuiAim::power ? use_power(*s, u.control, at) : use_item(*s, u.name, at);
        ok = used.ok();
        // A wrong point keeps the power in hand: the player points again.
        keep_aiming = used.refusal == Refusal::bad_point;
        // Told only after the power was accepted, so a refused point does not count as a launch.
        if (ok && m_aim == GuiAim::power) power_launched(m_aim_slot);
        break;
    }
    case GuiAim::unit:
        ok = in_play(*s, m_aim_entity) && move_unit(*s, m_aim_entity, at).ok();
        break;
    case GuiAim::hero: {
        const EntityPtr hero = m_aim_entity;
        if (!in_play(*s, hero)) break;
        ok = move_hero(*s, hero, at).ok();
        break;
    }
    case GuiAim::attack:
        ok = resolve_stage_attack(*s, at, keep_aiming);
        break;
    case GuiAim::none:
        return false;
    }
    show_feedback(ok, screen.x, screen.y);
    if (!keep_aiming) cancel_aim();
    return ok;
}

// The tap is ignored once the game has an outcome, and while the power is locked or cooling down.
// A second tap on the power being aimed puts it away.
void StageGameGui::tap_power(std::size_t slot) {
    Store* s = store();
    if (!s || !s->game_outcome.is_nil() || slot >= m_powers.size() || m_powers[slot].control.empty()) return;
    if (power_locked(slot)) return;
    if (!time_reached(s->tick_ts, m_powers[slot].ready_at)) return;
    if (m_aim == GuiAim::power && m_aim_slot == slot) {
        cancel_aim();
        return;
    }
    start_aim(GuiAim::power, slot, nullptr);
    announce_power_selected(slot);
    // The balloon's event counts slots from 1, so slot 0 sends power_selected_1.
    hide_balloons("power_selected_" + std::to_string(slot + 1), true);
}

void StageGameGui::tap_item(std::size_t slot) {
    Store* s = store();
    if (!s || !s->game_outcome.is_nil() || slot >= m_items.size() || m_items[slot].control.empty()) return;
    if (item_locked(slot)) return;
    // The stock is checked before the template and the toggle, so tapping an item that has run out
    // leads to the shop and starts no aim.
    if (items_left(*s, m_items[slot].name) <= 0) {
        open_shop();
        return;
    }
    const EntityPtr tpl = s->services.db->find_template(m_items[slot].control);
    if (!tpl) return;
    if (m_aim == GuiAim::item && m_aim_slot == slot) {
        cancel_aim();
        return;
    }
    // The aim must be set before the point is resolved, because resolve_aim reads m_aim and
    // m_aim_slot. An item that needs no point therefore passes through the same path, with the
    // centre as its point.
    start_aim(GuiAim::item, slot, nullptr);
    // An item that needs no point (hearts, gold) acts at once.
    if (!tpl->user_selection || tpl->user_selection->ignore_point) resolve_aim(Vec2{REF_W / 2, REF_H / 2});
}

void StageGameGui::tap_hero(std::size_t slot) {
    Store* s = store();
    if (!s || !s->game_outcome.is_nil() || slot >= m_heroes.size()) return;
    const auto it = s->entities.find(m_heroes[slot]);
    if (it == s->entities.end() || !in_play(*s, it->second)) return;
    // Compared by entity and not by slot, since every hero aim carries slot 0.
    if (m_aim == GuiAim::hero && m_aim_entity == it->second) {
        cancel_aim();
        return;
    }
    start_aim(GuiAim::hero, 0, it->second);
}

// Finds the closest matching entity in play, or null.
EntityPtr nearest_in_play(const Store* s, Vec2 at, double radius, const std::function<bool(const Entity&)>& which) {
    if (!s) return nullptr;
    EntityPtr best;
    // The best distance starts at the radius and so doubles as the limit: with 35, finds at 20 and
    // then 12 lower it to 20 and 12. An entity exactly on the radius is not taken, and of two
    // equally close the first met stays.
    double best_d = radius;
    for (const auto& [id, e] : s->entities) {
        if (!e->pos || !which(*e) || !in_play(*s, e)) continue;
        const double d = std::hypot(e->pos->x - at.x, e->pos->y - at.y);
        if (d < best_d) {
            best_d = d;
            best = e;
        }
    }
    return best;
}

EntityPtr StageGameGui::pick_enemy(Vec2 at) const {
    return nearest_in_play(store(), at, k_hero_pick_radius, [](const Entity& e) { return static_cast<bool>(e.enemy); });
}

// A hero without a nav_rally part cannot be picked.
EntityPtr StageGameGui::pick_hero(Vec2 at) const {
    return nearest_in_play(store(), at, k_hero_pick_radius, [](const Entity& e) { return e.hero && e.nav_rally; });
}

// Returns whether the key was a direction, so the caller knows if it was used. The gamepad names
// are fixed beside the player's own bindings, and up is +1 because world y grows upwards.
bool StageGameGui::nav_key(std::string_view key) {
    double dx = 0, dy = 0;
    if (key == key_of("key_left") || key == "dpleft") dx = -1;
    else if (key == key_of("key_right") || key == "dpright") dx = 1;
    else if (key == key_of("key_up") || key == "dpup") dy = 1;
    else if (key == key_of("key_down") || key == "dpdown") dy = -1;
    else return false;
    move_focus(dx, dy);
    return true;
}

// The same keys do one of three things: walk an open ring, shift the aiming point by a fixed step,
// or jump to the next place that can be tapped.
void StageGameGui::move_focus(double dx, double dy) {
    Store* s = store();
    if (!s) return;
    if (m_menu_open && !m_menu.empty()) {
        // Over an open ring the keys walk its buttons.
        const std::size_t n = m_menu.size();
        // With nothing armed the walk starts at the last button, so a step forward lands on the
        // first: with 4 buttons, (3 + 1) % 4 is 0. Right and up go forward. Adding n - 1 steps
        // back without wrapping the unsigned index.
        const std::size_t from = m_armed.value_or(n - 1);
        const std::size_t next = (dx + dy > 0) ? (from + 1) % n : (from + n - 1) % n;
        arm_button(next);
        return;
    }
    const Vec2 from = m_focus.value_or(Vec2{REF_W / 2, REF_H / 2});
    if (m_aim != GuiAim::none) {
        m_focus = Vec2{from.x + dx * k_nav_step, from.y + dy * k_nav_step};
    } else {
        // The nearest build spot, tower, hero or tappable stage object that
        // lies that way.
        std::optional<Vec2> best;
        std::optional<PixelRect> best_box;
        double best_score = 1e18;
        for (const auto& [id, e] : s->entities) {
            const bool spot = e->tower && e->tower->holder_id;
            const bool hero = e->hero && e->nav_rally;
            // A stage tower that takes a tap now (a nest with its egg, the joust).
            const bool stage_tower = e->tower && !e->tower->holder_id && e->ui && e->ui->can_click && selectable_stage_tower(*e);
            // A stage object may name its own focus point, which is then used in place of the
            // entity's position.
            const std::optional<Vec2> object = stage_object_focus(*s, e);
            if (!(spot || hero || stage_tower || object) || !e->pos || !in_play(*s, e)) continue;
            const Vec2 at = object.value_or(Vec2{e->pos->x, e->pos->y});
            const double ex = at.x - from.x, ey = at.y - from.y;
            const double along = ex * dx + ey * dy;
            const double across = std::abs(ex * dy - ey * dx);
            // Drops places behind the focus and the focused place itself, whose distance along the
            // key is 0; without this the focus would never leave it.
            if (m_focus && along <= 1) continue;
            // Sideways distance counts double, so places straight ahead win. Pressing right, one
            // at 50 along and 10 across scores 70 and beats one at 40 and 30, which scores 100.
            // Before there is a focus, the direction is ignored and the place nearest the centre
            // wins.
            const double score = m_focus ? along + 2 * across : std::hypot(ex, ey);
            if (score < best_score) {
                best_score = score;
                best = at;
                // The place's tap box, from the focus point.
                best_box.reset();
                if (e->ui) {
                    const Rect& r = e->ui->click_rect;
                    // Stored relative to the focus point, because show_pointer adds m_focus back.
                    // With the entity at x 100, a rect starting at -20 and a focus at 110, this
                    // gives -30, and 110 - 30 is 80 again.
                    best_box = PixelRect{e->pos->x + r.pos.x - at.x, e->pos->y + r.pos.y - at.y, r.size.x, r.size.y};
                }
            }
        }
        // If nothing lies that way, the focus and its box stay as they were.
        if (best) {
            m_focus = best;
            m_focus_box = best_box;
        }
    }
    // The mark is placed after follow_focus, so its position is worked out from the view as that
    // call leaves it.
    follow_focus();
    if (ZView* p = m_root ? m_root->ci("mouse_pointer") : nullptr; p && m_focus) p->hidden = false;
    show_pointer();
}

void StageGameGui::show_pointer() {
    auto* p = m_root ? dynamic_cast<ZFocusMarkView*>(m_root->ci("mouse_pointer")) : nullptr;
    if (!p || !m_focus) return;
    // Saved once, before a ring first overwrites the size and anchor; the aiming target needs
    // these values back.
    if (!m_pointer_layout) m_pointer_layout = std::pair{p->size, p->anchor};
    p->pos = to_gui(g2s(m_focus->x, m_focus->y));
    // On a place the mark rings its tap box; an aim shows the layout's target.
    p->ring = m_aim == GuiAim::none && m_focus_box.has_value();
    if (!p->ring) {
        std::tie(p->size, p->anchor) = *m_pointer_layout;
        return;
    }
    const PixelRect& b = *m_focus_box;
    // The two opposite corners are converted separately. Their order can flip on the way, as when
    // a.y is 300 and c.y is 260, so the smaller value and the absolute difference are taken: top
    // 260, height 40.
    const Vec2 a = to_gui(g2s(m_focus->x + b.x, m_focus->y + b.y));
    const Vec2 c = to_gui(g2s(m_focus->x + b.x + b.w, m_focus->y + b.y + b.h));
    const Vec2 lo{std::min(a.x, c.x), std::min(a.y, c.y)};
    p->size = {std::abs(c.x - a.x), std::abs(c.y - a.y)};
    // The position stays at the focus point and the anchor moves instead: with pos.x 200 and the
    // left edge at 180 it is 20, which puts the ring around the box.
    p->anchor = {p->pos.x - lo.x, p->pos.y - lo.y};
}

// Over an open ring the first press only arms a button if none is armed, and the next one taps it.
void StageGameGui::press_focus() {
    if (m_menu_open) {
        if (m_armed) {
            tap_menu_button(*m_armed);
        } else if (!m_menu.empty()) {
            arm_button(0);
        }
        return;
    }
    if (!m_focus) {
        // A zero step finds a starting focus without a direction, and the same press goes on to
        // tap it. If there is no place to focus, the press does nothing.
        move_focus(0, 0);
        if (!m_focus) return;
    }
    // tap_world is given screen coordinates, so the world point is converted first.
    const Vec2 at = g2s(m_focus->x, m_focus->y);
    tap_world(at.x, at.y);
}

}  // namespace zq
