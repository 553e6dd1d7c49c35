#include "framework/core/routine.hpp"

#include <array>
#include <new>
#include <thread>

#include "framework/core/reflect.hpp"

namespace zq {
namespace {

// Frame sizes rounded up to 16 bytes, up to the largest frame kept; larger
// frames are rare and go to the heap.
constexpr std::size_t k_frame_step = 16;
constexpr std::size_t k_frame_classes = 256;

std::size_t frame_class(std::size_t size) { return (size + k_frame_step - 1) / k_frame_step; }

BlockShelf& frame_shelf(std::size_t cls) {
    static thread_local constinit std::array<BlockShelf, k_frame_classes + 1> shelves{};
    return shelves[cls];
}

}  // namespace

void* routine_detail::take_frame(std::size_t size) {
    const std::size_t cls = frame_class(size);
    if (cls > k_frame_classes) return ::operator new(size);
    return take_block(frame_shelf(cls), cls * k_frame_step);
}

void routine_detail::give_frame(void* frame, std::size_t size) noexcept {
    const std::size_t cls = frame_class(size);
    if (cls > k_frame_classes) {
        ::operator delete(frame, size);
        return;
    }
    give_block(frame_shelf(cls), frame, cls * k_frame_step);
}

void routine_detail::PromiseBase::record_error() {
    if (!failure) failure = std::make_unique<FrameFailure>();
    failure->error = std::current_exception();
    failure->trace = std::move(failure->inherited);
    failure->inherited.clear();
    failure->trace.push_back(std::string(where.function_name()) + " (" + where.file_name() + ":" +
                             std::to_string(where.line()) + ")");
}

void routine_detail::PromiseBase::rethrow_from(PromiseBase& child) {
    FrameFailure& failed = *child.failure;
    const std::exception_ptr error = failed.error;
    if (failure) {
        failure->inherited = std::move(failed.trace);
    } else {
        // Taken whole, with no allocation: the child's frame goes with the
        // expression that awaited it.
        failure = std::move(child.failure);
        failure->inherited = std::move(failure->trace);
        failure->trace.clear();
        failure->error = nullptr;
    }
    std::rethrow_exception(error);
}

const std::vector<std::string>& routine_detail::PromiseBase::trace() const noexcept {
    static const std::vector<std::string> none;
    return failure ? failure->trace : none;
}

std::atomic<std::uint64_t> Routine::s_frees{0};

Routine::~Routine() {
    s_frees.fetch_add(1, std::memory_order_relaxed);
    // Destroying the root frame destroys the awaited children with it.
    if (m_root) m_root.destroy();
}

RoutineState Routine::resume() {
    if (m_state != RoutineState::suspended) return m_state;
    // The routine may drop the last handle to itself from inside.
    std::shared_ptr<Routine> keep = shared_from_this();
    return run();
}

// Apart from run, whose every call would otherwise pay for this one's frame.
[[gnu::noinline]] RoutineState Routine::settle() {
    if (m_root_promise->failed()) {
        m_state = RoutineState::failed;
        try {
            std::rethrow_exception(m_root_promise->failure->error);
        } catch (const std::exception& e) {
            m_error = e.what();
        } catch (...) {
            m_error = "unknown error";
        }
        m_trace = m_root_promise->trace();
    } else {
        m_state = RoutineState::finished;
    }
    return m_state;
}

struct routine_detail::StepHook {
    std::uint64_t every = 0;
    std::uint64_t left = 0;
    Routine::StepHookFn fn;
    std::thread::id owner;
};

namespace {
// The line a frame waits at; its own before it awaited, or where no line is kept.
[[maybe_unused]] std::uint_least32_t waited_line(std::uint_least32_t at, std::uint_least32_t own) { return at ? at : own; }
[[maybe_unused]] std::uint_least32_t waited_line(routine_detail::NoLine, std::uint_least32_t own) { return own; }

std::unique_ptr<routine_detail::StepHook>& step_hook_holder() {
    static std::unique_ptr<routine_detail::StepHook> hook;
    return hook;
}
}  // namespace

void routine_detail::count_step(const Routine& routine, std::coroutine_handle<> innermost) {
    StepHook* hook = g_step_hook;
    // Other threads' routines (stages run side by side) are not counted.
    if (!hook || hook->owner != std::this_thread::get_id() || --hook->left > 0) return;
    hook->left = hook->every;
    // The hook may remove or replace itself: it runs from a copy.
    const Routine::StepHookFn fn = hook->fn;
    fn(routine, Routine::frames_from(innermost));
}

bool Routine::set_step_hook(std::uint64_t every, StepHookFn hook) {
    if constexpr (!k_routine_step_hooks) return false;
    std::unique_ptr<routine_detail::StepHook>& held = step_hook_holder();
    routine_detail::g_step_hook = nullptr;
    held.reset();
    if (every == 0 || !hook) return true;
    held = std::make_unique<routine_detail::StepHook>(
        routine_detail::StepHook{every, every, std::move(hook), std::this_thread::get_id()});
    routine_detail::g_step_hook = held.get();
    return true;
}

std::vector<RoutineFrame> Routine::frames_from(std::coroutine_handle<> innermost) {
    std::vector<RoutineFrame> out;
    for (std::coroutine_handle<> h = innermost; h;) {
        // Every promise derives from PromiseBase first and is aligned as a
        // void task's (asserted where tasks are made), so a void task's
        // handle finds it.
        const routine_detail::PromiseBase& p = Task<>::Handle::from_address(h.address()).promise();
        out.push_back({p.where.file_name(), waited_line(p.at_line, p.where.line())});
        h = p.parent;
    }
    return out;
}

std::string Routine::trace_text() const {
    std::string out;
    for (const std::string& frame : m_trace) {
        if (!out.empty()) out += " <- ";
        out += frame;
    }
    return out;
}

}  // namespace zq
