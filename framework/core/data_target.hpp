#pragma once
// The target the program is built for, the one every data reader reads its
// files for: the target selectors of data mode (`OVT`, `OVm` ...) choose by
// it in every text read with no target of its own.

#include "framework/core/constants.hpp"

namespace zq {

/// Unset (every dimension empty) until the program sets it, once, before it
/// reads its first file.
const BuildTarget& data_target();
void set_data_target(BuildTarget target);

bool same_target(const BuildTarget& a, const BuildTarget& b);

/// Reads the data for `target` while it lives, then for the target before
/// it: a scene of a phone build in a test.
class DataTargetScope {
public:
    explicit DataTargetScope(BuildTarget target);
    ~DataTargetScope();
    DataTargetScope(const DataTargetScope&) = delete;
    DataTargetScope& operator=(const DataTargetScope&) = delete;

private:
    BuildTarget m_before;
};

}  // namespace zq
