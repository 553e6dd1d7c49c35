#include "framework/behaviours/framework_behaviours.hpp"

namespace zq {

void register_framework_behaviours(EntityDb& db) {
    (void)db;
}

}  // namespace zq
