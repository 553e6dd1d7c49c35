#pragma once
// Routines: behaviours written as C++20 coroutines and resumed once per tick.
//
// A routine is a chain of lazy tasks: the root task of an entity's behaviour
// and the `y_` helpers it awaits. `co_await next_tick()` suspends the whole
// chain until the next resume. Every step of the chain returns to a
// trampoline in Routine::resume instead of resuming the next frame directly,
// so a long run of children that finish without yielding never deepens the
// stack. An exception anywhere in the chain unwinds to the root, where resume
// reports it with a trace of the frames it passed through.

#include <atomic>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/build_flags.hpp"

namespace zq {

class Routine;

/// Whether routines carry the developer's step hook and the lines their
/// frames wait at (the console's `trace` and `hook_count`): developer builds
/// and unoptimised (test) builds; elsewhere both compile to nothing.
#ifdef NDEBUG
inline constexpr bool k_routine_step_hooks = k_developer_build;
#else
inline constexpr bool k_routine_step_hooks = true;
#endif

/// One frame of a routine's chain: its source file and the line it waits at
/// (the line of its `co_await`; the routine's own line before it awaited).
struct RoutineFrame {
    const char* file = "";
    std::uint_least32_t line = 0;
};

namespace routine_detail {

struct FinalAwaiter;
template <class T>
struct TaskAwaiter;

// Frames come and go by the hundred per tick (a helper awaited once per
// tick makes one each time): freed frames are kept per size class for the
// next frame of that class instead of going back to the heap.
void* take_frame(std::size_t size);
void give_frame(void* frame, std::size_t size) noexcept;

// What a failure leaves in a frame.
struct FrameFailure {
    std::exception_ptr error;  // empty while the frame only caught a child's failure
    std::vector<std::string> trace;
    // Frames an exception already passed on its way up to this one.
    std::vector<std::string> inherited;
};

// Nothing, where no frame records the line it waits at.
struct NoLine {};

struct PromiseBase {
    explicit PromiseBase(std::source_location loc) : where(loc) {}

    std::source_location where;
    Routine* root = nullptr;
    std::coroutine_handle<> parent;
    // Made by a failure only: every byte of the promise pushes the body's own
    // state further into the frame, onto lines a resume must then read.
    std::unique_ptr<FrameFailure> failure;
    // The line of the frame's latest co_await, where the hooks are built.
    [[no_unique_address]] std::conditional_t<k_routine_step_hooks, std::uint_least32_t, NoLine> at_line{};

    bool failed() const noexcept { return failure && failure->error; }
    void record_error();
    /// Rethrows a failed child's exception here, taking the frames it passed.
    [[noreturn]] void rethrow_from(PromiseBase& child);
    /// The frames this frame's own failure passed, innermost first.
    const std::vector<std::string>& trace() const noexcept;
};

struct StepHook;
// The developer's step hook, or null: read before every step where built.
inline constinit StepHook* g_step_hook = nullptr;
// Counts a step towards the hook and calls it when the count comes round.
[[gnu::cold, gnu::noinline]] void count_step(const Routine& routine, std::coroutine_handle<> innermost);

}  // namespace routine_detail

/// The awaitable that ends this tick's step of the routine.
struct NextTick {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) const noexcept;
    void await_resume() const noexcept {}
};

/// Suspends the routine until the next tick: the only yield there is.
inline NextTick next_tick() { return {}; }

/// Awaited, names the routine whose run resumes the awaiting frame: the
/// innermost one being stepped, for a routine may step another from inside
/// its own step. Never suspends.
struct RunningRoutine {};
inline RunningRoutine running_routine() { return {}; }

/// A lazy, move-only coroutine task. It starts when awaited (or when a
/// Routine is made of it) and hands its result to the awaiting frame.
template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : m_h(std::exchange(other.m_h, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            destroy();
            m_h = std::exchange(other.m_h, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { destroy(); }

    /// Awaiting runs the task to its end inside the awaiting routine.
    auto operator co_await() && noexcept;

    Handle release() { return std::exchange(m_h, {}); }

private:
    explicit Task(Handle h) : m_h(h) {}
    void destroy() {
        if (m_h) m_h.destroy();
    }
    Handle m_h;
};

/// What one resume of a routine ended in.
enum class RoutineState { suspended, finished, failed };

/// The root of a running chain: owns every frame, resumes the innermost one.
/// Held by shared pointer; a routine that drops its own handle from inside is
/// kept alive until its resume returns.
// On a line of its own: a walk's resume reads the front members of each of
// its routines, which at the heap's 16 bytes would span two lines in four.
class alignas(64) Routine : public std::enable_shared_from_this<Routine> {
public:
    class Hold;

    /// Takes a task that has not started; it starts on the first resume.
    template <class T>
    static std::shared_ptr<Routine> start(Task<T> task);
    ~Routine();
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;

    /// Runs the chain up to its next yield, its end or its failure.
    RoutineState resume();
    /// resume() of `held`, which the caller keeps whole until the call
    /// returns (by a handle or a Hold), so the routine need not take a
    /// handle of its own. Inline: the routine walks call it for every
    /// routine every tick. A caller may also hold nothing: a routine that
    /// lets go of its last handle while it runs is kept whole until the
    /// caller takes a Hold of it or calls `end_unheld_run`.
    static RoutineState resume_held(Routine& held) {
        // Only a suspended routine that is not running has a parked frame.
        const std::coroutine_handle<> parked = held.m_parked;
        if (!parked) [[unlikely]] return held.unparked();
        held.m_parked = {};
        return held.run_from(parked);
    }
    /// After a resume_held that no hold or handle kept whole, and that the
    /// caller does not follow with a Hold: deletes a routine that let go of
    /// its last handle while it ran.
    static void end_unheld_run(Routine& r) {
        if (r.m_keep == 0) [[unlikely]] delete &r;
    }
    RoutineState state() const { return m_state; }
    bool done() const { return m_state != RoutineState::suspended; }
    /// The handle that holds the routine with nothing in the way of its next
    /// step (for a main_script record: `co`, awake), or null: set and cleared
    /// by that handle, so a walk that kept the routine knows it is still the
    /// record's without reading the record. On the line a resume reads.
    const void* clear_holder() const { return m_clear_holder; }
    void set_clear_holder(const void* holder) { m_clear_holder = holder; }
    /// Moves each time a routine is freed: a walk that keeps raw pointers to
    /// routines keeps them while it stands.
    static std::uint64_t frees() { return s_frees.load(std::memory_order_relaxed); }
    /// The failure message and the frames it passed, innermost first.
    const std::string& error() const { return m_error; }
    const std::vector<std::string>& trace() const { return m_trace; }
    /// The trace as one text: "frame <- frame <- root".
    std::string trace_text() const;

    /// The frames of a suspended chain, innermost first; none while it runs
    /// or once it ended.
    std::vector<RoutineFrame> frames() const { return frames_from(m_parked); }
    /// The frames from `innermost` out to the root.
    static std::vector<RoutineFrame> frames_from(std::coroutine_handle<> innermost);
    /// What the step hook is given: the routine about to step and its frames.
    using StepHookFn = std::function<void(const Routine&, const std::vector<RoutineFrame>&)>;
    /// Calls `hook` before every `every`-th step of a routine run by the
    /// thread that set it; 0 (or an empty hook) removes it. False where the
    /// hooks are not built.
    static bool set_step_hook(std::uint64_t every, StepHookFn hook);

private:
    template <class T>
    friend class Task;
    template <class T>
    friend struct routine_detail::TaskAwaiter;
    friend struct NextTick;
    friend struct routine_detail::PromiseBase;
    friend struct routine_detail::FinalAwaiter;

    // The handles' deleter: a routine still held is deleted by its last hold.
    struct Drop {
        void operator()(Routine* r) const noexcept;
    };

    Routine() = default;
    // The trampoline: hops from frame to frame until one yields or the
    // chain ends.
    RoutineState run() { return run_from(std::exchange(m_parked, {})); }
    RoutineState run_from(std::coroutine_handle<> h) {
        if constexpr (k_routine_step_hooks) {
            if (routine_detail::g_step_hook) [[unlikely]] routine_detail::count_step(*this, h);
        }
        // A yield leaves `m_next` empty: it is cleared only after a hop.
        while (h) {
            h.resume();
            h = m_next;
            if (h) m_next = {};
        }
        // Only settle changes the state, so a routine that yielded is still
        // suspended: its caller's test of the state folds away.
        if (m_parked) return RoutineState::suspended;
        return settle();
    }
    // What run() answers without a parked frame.
    RoutineState unparked() { return m_state != RoutineState::suspended ? m_state : settle(); }
    // The chain ended or failed: the state it ended in.
    RoutineState settle();

    // Between a resume and its yield or settle, with no parked frame: a run
    // that may hold nothing keeps a routine that let go of its last handle.
    bool running() const { return !m_parked && m_state == RoutineState::suspended; }

    // What a resume reads and writes, together at the front.
    std::coroutine_handle<> m_next;    // the frame the trampoline resumes next in this run
    std::coroutine_handle<> m_parked;  // the frame that yielded: the next run starts there
    RoutineState m_state = RoutineState::suspended;
    int m_keep = 1;  // the holds, and one for the handles while any is left
    const void* m_clear_holder = nullptr;
    std::coroutine_handle<> m_root;
    routine_detail::PromiseBase* m_root_promise = nullptr;
    std::string m_error;
    std::vector<std::string> m_trace;

    static std::atomic<std::uint64_t> s_frees;
};

/// Keeps a routine whole while its holder steps it, as a handle would, but
/// without touching the handles' shared count (an atomic operation): when the
/// last handle goes meanwhile, the routine goes with the last hold. Only for
/// the thread that runs the routine.
class Routine::Hold {
public:
    Hold() = default;
    explicit Hold(Routine* r) noexcept : m_r(r) {
        if (m_r) ++m_r->m_keep;
    }
    Hold(Hold&& other) noexcept : m_r(std::exchange(other.m_r, nullptr)) {}
    Hold& operator=(Hold&& other) noexcept {
        if (this != &other) {
            release();
            m_r = std::exchange(other.m_r, nullptr);
        }
        return *this;
    }
    ~Hold() { release(); }

    Routine* get() const { return m_r; }
    Routine& operator*() const { return *m_r; }
    Routine* operator->() const { return m_r; }
    explicit operator bool() const { return m_r != nullptr; }

private:
    void release() noexcept {
        if (m_r && --m_r->m_keep == 0) delete m_r;
        m_r = nullptr;
    }
    Routine* m_r = nullptr;
};

inline void Routine::Drop::operator()(Routine* r) const noexcept {
    if (--r->m_keep == 0 && !r->running()) delete r;
}

/// One step of the routine `handle` holds (not empty), kept whole by a hold
/// rather than the handle's shared counts, as the routine may drop or
/// replace its own handle: `ended(routine, state)` sees it finished or
/// failed, then the handle is emptied if it still holds that routine.
template <class Ended>
RoutineState resume_handle(std::shared_ptr<Routine>& handle, Ended&& ended) {
    const Routine::Hold co(handle.get());
    const RoutineState state = Routine::resume_held(*co);
    if (state == RoutineState::suspended) return state;
    ended(*co, state);
    if (handle.get() == co.get()) handle.reset();
    return state;
}

// ---------------------------------------------------------------------------

namespace routine_detail {

// At a frame's end, control goes back to the trampoline, which resumes the
// awaiting frame (or stops at the root).
struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) const noexcept;
    void await_resume() const noexcept {}
};

struct RootAwaiter {
    const Routine* root;
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    const Routine* await_resume() const noexcept { return root; }
};

template <class T>
struct ValuePromise : PromiseBase {
    using PromiseBase::PromiseBase;
    std::optional<T> value;
    void return_value(T v) { value.emplace(std::move(v)); }
    T take() { return std::move(*value); }
};

struct VoidPromise : PromiseBase {
    using PromiseBase::PromiseBase;
    void return_void() {}
    void take() {}
};

}  // namespace routine_detail

template <class T>
struct Task<T>::promise_type
    : std::conditional_t<std::is_void_v<T>, routine_detail::VoidPromise, routine_detail::ValuePromise<T>> {
    using Base = std::conditional_t<std::is_void_v<T>, routine_detail::VoidPromise, routine_detail::ValuePromise<T>>;
    // The default argument names the coroutine itself, for error traces.
    promise_type(std::source_location loc = std::source_location::current()) : Base(loc) {}

    static void* operator new(std::size_t size) { return routine_detail::take_frame(size); }
    static void operator delete(void* frame, std::size_t size) noexcept { routine_detail::give_frame(frame, size); }

    Task get_return_object() {
        // A frame's promise is found from its untyped handle as a void
        // task's (Routine::frames_from): every promise must sit where that one does.
        static_assert(alignof(promise_type) == alignof(routine_detail::VoidPromise));
        return Task(Handle::from_promise(*this));
    }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    routine_detail::FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() { this->record_error(); }

    // A routine waits only on tasks and on the next tick; anything else
    // would suspend without telling the trampoline.
    // Where the hooks are built, the default argument is the line of the
    // co_await, kept for the frame's trace. Elsewhere there is no argument
    // at all: it would live in the frame across the wait, stored every time.
    template <class U>
    auto await_transform(Task<U>&& t) noexcept
        requires(!k_routine_step_hooks)
    {
        return std::move(t).operator co_await();
    }
    template <class U>
    auto await_transform(Task<U>&& t, std::source_location at = std::source_location::current()) noexcept
        requires(k_routine_step_hooks)
    {
        this->at_line = at.line();
        return std::move(t).operator co_await();
    }
    NextTick await_transform(NextTick t) const noexcept
        requires(!k_routine_step_hooks)
    {
        return t;
    }
    NextTick await_transform(NextTick t, std::source_location at = std::source_location::current()) noexcept
        requires(k_routine_step_hooks)
    {
        this->at_line = at.line();
        return t;
    }
    // Each frame learns its root as it starts: asking costs the resumes nothing.
    routine_detail::RootAwaiter await_transform(RunningRoutine) const noexcept { return {this->root}; }
};

template <class P>
void NextTick::await_suspend(std::coroutine_handle<P> h) const noexcept {
    h.promise().root->m_parked = h;
}

template <class P>
void routine_detail::FinalAwaiter::await_suspend(std::coroutine_handle<P> h) const noexcept {
    PromiseBase& p = h.promise();
    p.root->m_next = p.parent;  // empty at the root: the trampoline stops
}

namespace routine_detail {

// Starts the child through the trampoline and hands back its result, or
// rethrows its failure with the frames it passed.
template <class T>
struct TaskAwaiter {
    typename Task<T>::Handle child;
    PromiseBase* parent_promise = nullptr;

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> parent) noexcept {
        PromiseBase& cp = child.promise();
        parent_promise = &parent.promise();
        cp.root = parent_promise->root;
        cp.parent = parent;
        cp.root->m_next = child;
    }
    T await_resume() {
        auto& cp = child.promise();
        if (cp.failed()) [[unlikely]] parent_promise->rethrow_from(cp);
        return cp.take();
    }
};

}  // namespace routine_detail

template <class T>
auto Task<T>::operator co_await() && noexcept {
    return routine_detail::TaskAwaiter<T>{m_h};
}

template <class T>
std::shared_ptr<Routine> Routine::start(Task<T> task) {
    std::shared_ptr<Routine> r(new Routine(), Drop{});
    auto h = task.release();
    h.promise().root = r.get();
    r->m_root = h;
    r->m_root_promise = &h.promise();
    r->m_parked = h;
    return r;
}

}  // namespace zq
