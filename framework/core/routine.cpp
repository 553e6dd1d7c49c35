#include "framework/core/routine.hpp"

namespace zq {

void routine_detail::PromiseBase::record_error() {
    error = std::current_exception();
    trace = std::move(inherited_trace);
    inherited_trace.clear();
    trace.push_back(std::string(where.function_name()) + " (" + where.file_name() + ":" + std::to_string(where.line()) +
                    ")");
}

Routine::~Routine() {
    // Destroying the root frame destroys the awaited children with it.
    if (m_root) m_root.destroy();
}

RoutineState Routine::resume() {
    if (m_state != RoutineState::suspended) return m_state;
    // The routine may drop the last handle to itself from inside.
    std::shared_ptr<Routine> keep = shared_from_this();
    m_yielded = false;
    while (m_next && !m_yielded) std::exchange(m_next, {}).resume();
    if (m_yielded) return m_state;
    if (m_root_promise->error) {
        m_state = RoutineState::failed;
        try {
            std::rethrow_exception(m_root_promise->error);
        } catch (const std::exception& e) {
            m_error = e.what();
        } catch (...) {
            m_error = "unknown error";
        }
        m_trace = m_root_promise->trace;
    } else {
        m_state = RoutineState::finished;
    }
    return m_state;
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
