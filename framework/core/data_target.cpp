#include "framework/core/data_target.hpp"

#include <utility>

namespace zq {
namespace {

// Written before the program's first read and by test scopes only; every
// reader (the sound loader's thread too) only reads it.
BuildTarget& program_target() {
    static BuildTarget target;
    return target;
}

}  // namespace

const BuildTarget& data_target() { return program_target(); }

void set_data_target(BuildTarget target) { program_target() = std::move(target); }

bool same_target(const BuildTarget& a, const BuildTarget& b) {
    return a.game == b.game && a.target == b.target && a.platform == b.platform && a.os == b.os;
}

DataTargetScope::DataTargetScope(BuildTarget target) : m_before(std::exchange(program_target(), std::move(target))) {}

DataTargetScope::~DataTargetScope() { program_target() = std::move(m_before); }

}  // namespace zq
