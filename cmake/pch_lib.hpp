// Headers nearly every library of the framework reads, precompiled once a
// tree (ZQ_PCH); the instrumented tree of scripts/pgo.sh builds without, so a
// missing include still fails there.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/store.hpp"
