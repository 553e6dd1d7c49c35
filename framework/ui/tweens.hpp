#pragma once
// The tween runner of a window: tweens of numbers and view fields with the
// named easings, delayed calls and coroutine scripts that wait. Everything
// runs on the window's update, so a test's clock drives the whole UI, and
// everything a view owns can be cancelled at once.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/easing.hpp"
#include "framework/core/routine.hpp"

namespace zq {

class ZView;
class Routine;

/// Runs a window's tweens, calls and scripts.
class UiTweens {
public:
    /// Receives a tweened value.
    using Setter = std::function<void(double)>;

    UiTweens() = default;
    ~UiTweens();
    UiTweens(const UiTweens&) = delete;
    UiTweens& operator=(const UiTweens&) = delete;

    /// Moves a value from `from` to `to` over `duration` seconds; `done` runs
    /// at the end. Gives the tween's handle.
    int tween(ZView* owner, double from, double to, double duration, EaseKind kind, Setter set,
              std::function<void()> done = {});
    /// Tweens fields of `view` to targets: "x", "y" (position), "scale.x",
    /// "scale.y", "r", "alpha". Unknown names are passed over.
    int tween_fields(ZView& view, const std::map<std::string, double>& targets, double duration, EaseKind kind,
                     std::function<void()> done = {});
    /// Calls `fn` once `delay` seconds have passed.
    int after(ZView* owner, double delay, std::function<void()> fn);
    /// Runs a script: resumed once per update until it ends; it waits with `wait`.
    int script(ZView* owner, Task<> task);
    /// A wait of `seconds` for scripts: `co_await tweens.wait(0.5)`.
    Task<> wait(double seconds);

    /// Drops every tween, call and script of `owner`.
    void cancel(ZView* owner);
    /// Drops one by its handle.
    void cancel_id(int handle);
    /// Advances the clock and runs what is due.
    void update(double dt);
    /// Seconds since the runner started.
    double now() const { return m_now; }
    /// Tweens, calls and scripts still running (of `owner`, or all).
    std::size_t active(const ZView* owner = nullptr) const;

private:
    struct Item {
        int handle = 0;
        ZView* owner = nullptr;
        bool dead = false;
        // A tween when `set` is given, a call when only `done` is.
        double from = 0, to = 0, duration = 0, elapsed = 0;
        EaseKind kind = EaseKind::linear;
        Setter set;
        std::function<void()> done;
        std::shared_ptr<Routine> routine;
    };
    int add(Item item);

    std::vector<Item> m_items;
    double m_now = 0;
    int m_next = 1;
};

}  // namespace zq
