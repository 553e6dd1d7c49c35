/*
 * Keeps tweens, delayed calls and scripts in one list and advances them from update, in the order
 * they were added. Cancelled and finished items are only marked dead, and update erases them after
 * its loop, so callbacks may add or cancel work while it runs. Owners are told of the runner, so
 * that a view's destructor can cancel its work.
 */
#include "framework/ui/tweens.hpp"

#include <algorithm>

#include "framework/ui/view.hpp"

namespace zq {

UiTweens::~UiTweens() {
    for (Item& i : m_items) {
        // A view's destructor calls cancel through this pointer, so it is cleared before the
        // runner goes.
        if (i.owner) i.owner->note_tweens(nullptr);
    }
}

int UiTweens::add(Item item) {
    // Handles start at 1, which leaves 0 free to mean "no tween" in tween_fields.
    item.handle = m_next++;
    if (item.owner) item.owner->note_tweens(this);
    m_items.push_back(std::move(item));
    return m_items.back().handle;
}

int UiTweens::tween(ZView* owner, double from, double to, double duration, EaseKind kind, Setter set,
                    std::function<void()> done) {
    Item i;
    i.owner = owner;
    i.from = from;
    i.to = to;
    i.duration = duration;
    i.kind = kind;
    i.set = std::move(set);
    i.done = std::move(done);
    return add(std::move(i));
}

int UiTweens::tween_fields(ZView& view, const std::map<std::string, double>& targets, double duration, EaseKind kind,
                           std::function<void()> done) {
    ZView* v = &view;
    int last = 0;
    for (const auto& [name, target] : targets) {
        double* field = nullptr;
        if (name == "x") field = &v->pos.x;
        if (name == "y") field = &v->pos.y;
        if (name == "scale.x") field = &v->scale.x;
        if (name == "scale.y") field = &v->scale.y;
        if (name == "r") field = &v->r;
        if (name == "alpha") field = &v->alpha;
        if (!field) continue;
        // The setter writes straight into the view, so the view must be the owner: its destruction
        // then cancels the tween.
        last = tween(v, *field, target, duration, kind, [field](double x) { *field = x; });
    }
    // One completion for the group: the last tween carries it.
    if (done) {
        if (last) {
            for (Item& i : m_items) {
                if (i.handle == last) i.done = std::move(done);
            }
        } else {
            // No name was known, so there is no tween to wait for and the completion runs at once.
            done();
        }
    }
    // The handle is that of the last field only; cancel_id on it leaves the other fields moving.
    return last;
}

int UiTweens::after(ZView* owner, double delay, std::function<void()> fn) {
    Item i;
    i.owner = owner;
    i.duration = delay;
    i.done = std::move(fn);
    return add(std::move(i));
}

int UiTweens::script(ZView* owner, Task<> task) {
    Item i;
    i.owner = owner;
    i.routine = Routine::start(std::move(task));
    return add(std::move(i));
}

Task<> UiTweens::wait(double seconds) {
    // The 1e-9 below absorbs rounding: ten steps of 0.1 add up to slightly less than 1 and would
    // cost a wait of 1 s an eleventh tick.
    const double end = m_now + seconds;
    while (m_now + 1e-9 < end) co_await next_tick();
}

void UiTweens::cancel(ZView* owner) {
    for (Item& i : m_items) {
        // Dropped work does not run its completion.
        if (i.owner == owner) i.dead = true;
    }
}

void UiTweens::cancel_id(int handle) {
    for (Item& i : m_items) {
        if (i.handle == handle) i.dead = true;
    }
}

void UiTweens::update(double dt) {
    m_now += dt;
    // Work added while running waits for the next update.
    const std::size_t n = m_items.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (m_items[k].dead) continue;
        if (m_items[k].routine) {
            // The copy keeps the routine alive if the script adds work and the vector reallocates.
            std::shared_ptr<Routine> r = m_items[k].routine;
            if (r->resume() != RoutineState::suspended) m_items[k].dead = true;
            continue;
        }
        Item& i = m_items[k];
        i.elapsed += dt;
        // A duration of 0 finishes on its first update; an overshoot, 1.2 s of 1 s, is cut to 1.
        const double p = i.duration > 0 ? std::min(1.0, i.elapsed / i.duration) : 1.0;
        if (i.set) i.set(i.from + (i.to - i.from) * ease(i.kind, p));
        if (p >= 1) {
            m_items[k].dead = true;
            // Moved to a local, since a callback that adds work may reallocate the list holding
            // it.
            std::function<void()> done = std::move(m_items[k].done);
            if (done) done();
        }
    }
    std::erase_if(m_items, [](const Item& i) { return i.dead; });
}

std::size_t UiTweens::active(const ZView* owner) const {
    return static_cast<std::size_t>(std::count_if(m_items.begin(), m_items.end(), [&](const Item& i) {
        return !i.dead && (!owner || i.owner == owner);
    }));
}

}  // namespace zq
