// The room tutorial: its steps, their focus and tooltips, the stand-in button.
#include "game/map/room_tutorial_view.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/core/constants.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/ui/tweens.hpp"
#include "framework/ui/window.hpp"
#include "game/map/map_progress.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/room_view.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/gg_timeline.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {

namespace {

// Plays a sequence; gives its length at 30 frames a second, plus one frame.
double play(GGTimeline& t, const std::string& name) {
    const std::optional<GGTimelineClip> c = t.clip(name);
    // A missing sequence starts nothing and counts as 0 seconds. A clip from frame 1 to 15 gives
    // 15/30 + 1/30, about 0.53 seconds.
    if (!c) return 0;
    t.start(name);
    return (c->to - c->from + 1) / 30.0 + 1 / 30.0;
}

// The ids of a step's hierarchy, for its log lines.
std::string hierarchy_text(const Value& v) {
    if (const std::string* one = v.if_string()) return *one;
    std::string out;
    if (const Table* list = v.if_table()) {
        // A list of "a" and "b" reads "a->b".
        for (const Value& id : list->array()) out += (out.empty() ? "" : "->") + std::string(id.string_or(""));
    }
    return out;
}

// Tweens the darkening's opacity to `to` over half a second.
void fade(UiTweens& tw, ZView& v, double to) {
    // An earlier fade of the same view is cancelled first, so that two tweens never drive its
    // alpha at once.
    tw.cancel(&v);
    tw.tween_fields(v, {{"alpha", to}}, 0.5, EaseKind::quad_in);
}

}  // namespace

TutorialFocusView::TutorialFocusView() {
    // The dark keeps the input that lands on it instead of passing it on.
    propagate_on_click = propagate_on_down = propagate_on_up = propagate_drag = propagate_on_enter = false;
    propagate_on_touch_down = propagate_on_touch_up = propagate_on_touch_move = false;
}

// Dark outside a soft circle: clear within `inner` of the radius, the dark
// rising over bands of rings to `max_alpha` at the radius, then dark out to
// past the window's corners.
void TutorialFocusView::draw_self(UiDrawCtx& ctx) {
    Renderer& R = ctx.r;
    const Color saved = R.color();
    // Each shade is scaled by the context's alpha, so the rings fade together and keep their
    // proportions: 0.85 at a context alpha of 0.5 gives 255 * 0.85 * 0.5, about 108.
    const auto shade = [&](double a) { R.set_color({0, 0, 0, static_cast<float>(255 * a * ctx.alpha)}); };
    if (!center) {
        shade(max_alpha);
        R.fill_rect({0, 0, size.x, size.y});
        R.set_color(saved);
        return;
    }
    constexpr int k_sides = 48, k_bands = 10;
    // No corner is farther from a centre inside the window than the diagonal. The added radius is
    // a margin that also covers the ring's flat sides, which cut slightly inside the true circle.
    const double far = std::hypot(size.x, size.y) + radius;
    // Builds a ring from 48 four-cornered pieces of 7.5 degrees each. Neighbours share an edge, so
    // the ring closes without overlap.
    const auto ring = [&](double r0, double r1) {
        for (int i = 0; i < k_sides; ++i) {
            const double a0 = 2 * std::numbers::pi * i / k_sides, a1 = 2 * std::numbers::pi * (i + 1) / k_sides;
            R.fill_polygon({center->x + r0 * std::cos(a0), center->y + r0 * std::sin(a0), center->x + r1 * std::cos(a0),
                            center->y + r1 * std::sin(a0), center->x + r1 * std::cos(a1), center->y + r1 * std::sin(a1),
                            center->x + r0 * std::cos(a1), center->y + r0 * std::sin(a1)});
        }
    };
    // A factor above 1 would put the inner edge outside the radius and turn the bands inside out.
    // At exactly 1 the bands have no width and the circle gets a hard edge.
    const double inner = radius * std::clamp(inner_radius_factor, 0.0, 1.0);
    for (int b = 0; b < k_bands; ++b) {
        const double t0 = static_cast<double>(b) / k_bands, t1 = static_cast<double>(b + 1) / k_bands;
        // Smooth at both ends of the falloff.
        const double mid = (t0 + t1) / 2;
        // The opacity is taken at the band's middle: band 0 (0.05) gets about 0.7% of max_alpha,
        // band 5 (0.55) about 57%, band 9 (0.95) about 99%, so neither edge of the falloff shows a
        // step.
        shade(max_alpha * mid * mid * (3 - 2 * mid));
        // With a radius of 100 and a factor of 0.7, band 0 spans 70 to 73 and band 9 spans 97 to
        // 100.
        ring(inner + (radius - inner) * t0, inner + (radius - inner) * t1);
    }
    shade(max_alpha);
    ring(radius, far);
    R.set_color(saved);
}

RoomTutorialView::RoomTutorialView(MenuScreen& screen, TablePtr map_data)
    : m_screen(screen), m_map_data(std::move(map_data)) {
    // This flag doubles as the running state: update(), on_key(), take_input() and hide() do
    // nothing while it is set, and running() is its opposite.
    hidden = true;
}

bool RoomTutorialView::set_key(std::string_view key, const Value& v) {
    // The id has to be set before built(), which looks the steps up by it. A value that is not a
    // string becomes an empty id.
    if (key == "tutorial_id") return tutorial_id = std::string(v.string_or("")), true;
    if (key == "target_id") return target_id = std::string(v.string_or("")), true;
    return ZView::set_key(key, v);
}

void RoomTutorialView::built() {
    // Cleared first, so building again does not double the steps. Without map data or a matching
    // entry the list stays empty, and should_show() then refuses to start.
    m_steps.clear();
    const Table* all = m_map_data ? m_map_data->get("data_tutorials").if_table() : nullptr;
    if (const Table* steps = all ? all->get(tutorial_id).if_table() : nullptr) {
        for (const Value& s : steps->array()) {
            // Entries that are not tables are dropped and the rest close up, so step numbers count
            // only the tables kept.
            if (s.is_table()) m_steps.push_back(s.as_table());
        }
    }
    if (const Table* g = m_map_data ? m_map_data->get("data_tutorials_global").if_table() : nullptr) {
        m_max_alpha = g->get("max_alpha").number_or(0.85);
        m_inner_radius_factor = g->get("inner_radius_factor").number_or(0.7);
    }
    current_step = 1;
    for (const TablePtr& s : m_steps) {
        // Tooltips stay hidden until transition() reaches their step.
        if (ZView* t = ci(s->get("tooltip_timeline_id").string_or(""))) t->hidden = true;
    }
}

bool RoomTutorialView::should_show() const {
    MapHost* host = map_host_of(m_screen);
    if (!host || host->is_seen(tutorial_id) || m_steps.empty()) return false;
    const TablePtr slot = m_screen.host().active_slot ? m_screen.host().active_slot() : nullptr;
    if (!has_mode(stage_record(slot.get(), 1), GAME_MODE_CAMPAIGN)) return false;
    // A tutorial of a room the game does not have yet waits for it.
    const ZView* room = m_screen.view(target_id);
    return room && !dynamic_cast<const ComingRoomView*>(room);
}

void RoomTutorialView::show() {
    if (!should_show()) return;
    hidden = false;
    // Marked at the start, not at the end, so a tutorial broken off halfway counts as seen.
    if (MapHost* host = map_host_of(m_screen)) host->set_seen(tutorial_id);
    awaiting_input = awaiting_animations = false;
    m_end = false;
    ZWindow* w = window();
    if (!w) return;
    // The darkening lies under the tooltips, in the tutorial itself, which
    // takes the input while it runs.
    auto dark = std::make_unique<TutorialFocusView>();
    dark->id = "tutorial_overlay";
    dark->size = w->size;
    dark->max_alpha = m_max_alpha;
    dark->inner_radius_factor = m_inner_radius_factor;
    // Clear until the first step's focus fades in.
    dark->alpha = 0;
    dark->on_click_fn = [this](ZView&) { on_tap(); };
    // Return, space and the pad's A press the focused view: the dark, or the
    // button a step asks for.
    dark->focusable = true;
    m_focus = &static_cast<TutorialFocusView&>(add_child(std::move(dark), 0));
    current_step = 1;
    take_input();
}

void RoomTutorialView::take_input() {
    if (hidden) return;
    // On top of whatever opened meanwhile (the room of its first step).
    m_screen.close_popup(this);
    hidden = false;
    m_screen.show_as_popup(*this, [this] {
        // Closing the popup from elsewhere ends the tutorial. hide() raises m_closing around its
        // own close, so that one does not call back into it.
        if (!m_closing) hide();
    });
}

void RoomTutorialView::on_tap() {
    if (awaiting_input && !m_stub) awaiting_input = false;
}

bool RoomTutorialView::on_key(std::string_view key, bool repeat) {
    // Ignoring repeats keeps a held key from running through several steps.
    if (hidden || repeat || (key != "return" && key != "space")) return false;
    if (m_stub && m_stub->on_click_fn) {
        // The click may clear m_stub while it runs. The reference stays good because drop_stub()
        // removes the view later, not at once.
        m_stub->on_click_fn(*m_stub);
    } else {
        on_tap();
    }
    return true;
}

// Follows a path of ids, given as one string, a list, or a table with a "hierarchy" key. For "a",
// "b" it looks for b inside a, first under the target room and then, if that fails, under this
// view's parent. A missing link gives null.
ZView* RoomTutorialView::find(const Value& hierarchy) const {
    std::vector<std::string> ids;
    if (const std::string* one = hierarchy.if_string()) ids.push_back(*one);
    if (const Table* list = hierarchy.if_table()) {
        for (const Value& v : list->array()) ids.emplace_back(v.string_or(""));
        if (const Table* h = list->get("hierarchy").if_table()) {
            for (const Value& v : h->array()) ids.emplace_back(v.string_or(""));
        } else if (const std::string* h1 = list->get("hierarchy").if_string()) {
            ids.push_back(*h1);
        }
    }
    if (ids.empty() || !parent()) return nullptr;
    auto walk = [&](ZView* root) -> ZView* {
        for (const std::string& step_id : ids) {
            if (!root) return nullptr;
            root = root->ci(step_id);
        }
        return root;
    };
    ZView* target = target_id.empty() ? nullptr : parent()->ci(target_id);
    if (ZView* v = target ? walk(target) : nullptr) return v;
    return walk(parent());
}

void RoomTutorialView::update(double dt) {
    if (hidden) return;
    ZView::update(dt);
    // The limit is one past the last step because that extra transition only closes the last
    // tooltip. With 3 steps, values 1 to 3 show a step, 4 closes the third, and 5 means finished.
    if (awaiting_input || awaiting_animations || current_step > static_cast<int>(m_steps.size()) + 1) return;
    UiTweens* tw = tweens();
    if (!tw) return;
    // Set before the script starts, so later frames do not launch a second transition beside it.
    awaiting_animations = true;
    tw->script(this, transition(*tw));
}

Task<> RoomTutorialView::transition(UiTweens& tw) {
    const int n = static_cast<int>(m_steps.size());
    if (current_step > 1) {
        // current_step counts from 1 and names the step about to show, so the one to close is two
        // places back in the vector: at 3, this closes m_steps[1] and the code below shows
        // m_steps[2].
        const Table& prev = *m_steps[static_cast<std::size_t>(current_step - 2)];
        auto* t = ci_as<GGTimeline>(prev.get("tooltip_timeline_id").string_or(""));
        double w = 0;
        if (t) {
            w = play(*t, std::string(prev.get("timeline_out_anim").string_or("")));
        }
        // The darkening fades out with the step's tooltip.
        if (m_focus) fade(tw, *m_focus, 0);
        if (w < 0.5) co_await tw.wait(0.5 - w);
        if (m_focus) m_focus->center.reset();
        if (t) t->hidden = true;
        // Leaving here also keeps the value n + 1 from indexing past the last step below.
        if (current_step == n + 1 || m_end) {
            current_step = n + 2;
            co_await tw.wait(1.0 / 30);
            hide();
            co_return;
        }
    }
    const Table& step = *m_steps[static_cast<std::size_t>(current_step - 1)];
    co_await tw.wait(0.5);
    // A step without a focus effect leaves the dark at alpha 0, where show() or the previous
    // step's fade put it.
    if (const Table* fx = step.get("focus_effect").if_table()) {
        const Table* el = fx->get("focus_element").if_table();
        ZView* target = el ? find(el->get("hierarchy")) : nullptr;
        if (!target) {
            logger("room_tutorial").error("There is no such element that RoomTutorialView %s can focus on, id: %s", id,
                                          el ? hierarchy_text(el->get("hierarchy")) : std::string());
            // Nothing to show the player: the tutorial ends as after its last step.
            m_end = true;
            awaiting_animations = false;
            // Moving on matters even though the step failed: the ending lies in the branch for
            // current_step > 1. If step 1 fails, the next transition runs with 2, finds m_end set
            // and hides the tutorial.
            current_step += 1;
            co_return;
        }
        const PixelRect place = target->screen_rect();
        const Vec2 at = m_screen.to_layout({place.x + place.w / 2, place.y + place.h / 2});
        if (m_focus) {
            m_focus->center = at;
            // The radius is a share of the screen's height: 0.2 of 720 gives 144, of which the
            // inner 100.8 stay fully clear at a factor of 0.7.
            m_focus->radius = fx->get("radius").number_or(0.2) * m_screen.screen().sh;
            // It darkens round the new place, not waited for.
            m_focus->alpha = 0;
            fade(tw, *m_focus, 1);
        }
    }
    const std::string timeline_id(step.get("tooltip_timeline_id").string_or(""));
    const std::string desc_id(step.get("tooltip_desc_id").string_or(""));
    auto* t = ci_as<GGTimeline>(timeline_id);
    auto* desc = t ? t->ci_as<ZLabel>(desc_id) : nullptr;
    const std::string in(step.get("timeline_in_anim").string_or(""));
    // A missing tooltip is logged but does not stop the tutorial; the step goes on without one
    // after the same half second.
    if (!t || !desc) {
        logger("room_tutorial").error("There is no such timeline or tooltip, timeline id: %s, tooltip description id: %s",
                                      timeline_id, desc_id);
        co_await tw.wait(0.5);
    } else if (!t->has_sequence(in)) {
        logger("room_tutorial").error("There is no such sequence in timeline, sequence id: %s", in);
        co_await tw.wait(0.5);
    } else {
        desc->text = m_screen.text(step.get("tooltip_desc_key").string_or(""));
        // The title is optional, so its absence is not logged.
        if (auto* title = t->ci_as<ZLabel>(step.get("tooltip_title_id").string_or(""))) {
            title->text = m_screen.text(step.get("tooltip_title_key").string_or(""));
        }
        co_await tw.wait(0.5);
        t->hidden = false;
        // The length is not waited for, so a tap already counts while the tooltip is still coming
        // in.
        play(*t, in);
    }
    awaiting_animations = false;
    // With no_input set neither flag holds update() back, and the next frame starts the following
    // step.
    awaiting_input = !step.get("no_input").truthy();
    // From here current_step is one ahead of the step on screen: while the first is shown it reads
    // 2.
    current_step += 1;
    if (const Table* req = step.get("requires_button_click_id").if_table()) {
        if (ZView* button = find(req->get("hierarchy"))) {
            stub_button(*req, *button);
        } else {
            logger("room_tutorial").error("Button of id: %s, couldnt be found.", hierarchy_text(req->get("hierarchy")));
        }
    }
    if (ZWindow* w = window()) w->focus_view(m_stub ? m_stub : m_focus);
}

// Lays an invisible button over the real one, above the dark that would otherwise take the click,
// and passes each click on.
void RoomTutorialView::stub_button(const Table& req, ZView& button) {
    click_count = 0;
    if (!button.on_click_fn) {
        logger("room_tutorial").error("Button of id: %s, doesnt have an on click function.", hierarchy_text(req.get("hierarchy")));
        return;
    }
    auto* real = dynamic_cast<ZImageButton*>(&button);
    auto stub = std::make_unique<GG5Button>(real ? real->default_image_name : std::string(),
                                            real ? real->hover_image_name : std::string());
    stub->id = "tutorial_stub_button";
    stub->alpha = 0;
    // Over the button's place on the screen, in the parent's units.
    const PixelRect place = button.screen_rect();
    // Both corners are converted, so the size is scaled along with the position.
    const Vec2 a = m_screen.to_layout({place.x, place.y}), b = m_screen.to_layout({place.x + place.w, place.y + place.h});
    stub->pos = a;
    stub->size = {b.x - a.x, b.y - a.y};
    const int needed = static_cast<int>(req.get("click_count").number_or(1));
    ZView* target = &button;
    stub->on_click_fn = [this, target, needed](ZView&) {
        ++click_count;
        if (target->on_click_fn) target->on_click_fn(*target);
        // With a click_count of 2 the first click only reaches the real button; the second also
        // ends the step.
        if (click_count >= needed) {
            awaiting_input = false;
            drop_stub();
        }
    };
    // Index 1 is just above the dark at index 0 and below the tooltips.
    m_stub = &add_child(std::move(stub), m_focus ? 1 : 0);
}

void RoomTutorialView::drop_stub() {
    ZView* stub = m_stub;
    // Cleared at once, though the view goes later, so taps and keys stop treating the button as
    // present and a second call does nothing.
    m_stub = nullptr;
    if (!stub || !stub->parent()) return;
    // Not from inside its own click: the window still holds it this frame.
    if (UiTweens* tw = tweens()) {
        tw->after(this, 0, [stub] {
            // The parent is looked up again when this runs, as the view may have been detached by
            // then.
            if (ZView* p = stub->parent()) p->remove_child(*stub);
        });
    }
}

void RoomTutorialView::hide() {
    if (hidden) return;
    // Set before the popup closes, so a nested call to hide() returns at once.
    hidden = true;
    m_closing = true;
    m_screen.close_popup(this);
    m_closing = false;
    if (m_focus && m_focus->parent()) {
        ZView* f = m_focus;
        // Forgotten now and removed later, since hide() may be running while the window still uses
        // the dark.
        m_focus = nullptr;
        if (UiTweens* tw = tweens()) {
            tw->after(this, 0, [f] {
                if (ZView* p = f->parent()) p->remove_child(*f);
            });
        }
    }
    drop_stub();
    if (MapHost* host = map_host_of(m_screen)) host->check_new_units();
}

}  // namespace zq
