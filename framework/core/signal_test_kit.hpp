// Signals of a bus counted by name, for tests that watch what a run emits.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"

namespace zq {

struct SignalCounts {
    SignalCounts(SignalBus& bus, const std::vector<std::string>& names) {
        for (const std::string& n : names)
            subs.push_back(bus.subscribe(n, [this, n](std::span<const Value>) { ++counts[n]; }));
    }
    int operator[](const std::string& n) const {
        const auto it = counts.find(n);
        return it == counts.end() ? 0 : it->second;
    }
    std::map<std::string, int> counts;
    std::vector<Subscription> subs;
};

}  // namespace zq
