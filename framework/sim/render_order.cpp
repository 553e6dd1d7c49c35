#include "framework/sim/render_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zq {
namespace {

double depth(const RenderFrame& f) {
    return f.sort_y ? *f.sort_y : f.pos.y + f.sort_y_offset.value_or(0);
}

// The sort keys of one frame, copied out so the sort compares contiguous
// numbers instead of following a handle per comparison.
struct SortKeys {
    double z;
    double depth;
    double draw_order;
    double x;
    std::uint32_t at;  // place in the list before sorting
};

SortKeys sort_keys(const RenderFrame& f, std::size_t at) {
    return SortKeys{f.z, depth(f), f.draw_order, f.pos.x, static_cast<std::uint32_t>(at)};
}

// render_frame_before on the copied keys; the same comparisons in the same order.
bool keys_before(const SortKeys& a, const SortKeys& b) {
    if (a.z != b.z) return a.z < b.z;
    if (a.depth != b.depth) return a.depth > b.depth;
    if (a.draw_order != b.draw_order) return a.draw_order < b.draw_order;
    return a.x < b.x;
}

}  // namespace

bool render_frame_before(const RenderFrame& a, const RenderFrame& b) {
    return keys_before(sort_keys(a, 0), sort_keys(b, 0));
}

void sort_render_frames(std::vector<std::shared_ptr<RenderFrame>>& frames) {
    std::erase(frames, nullptr);
    thread_local std::vector<SortKeys> keys;
    keys.clear();
    keys.reserve(frames.size());
    std::size_t first_out = 0;  // first place out of order; 0: none
    // The keys fill a frame's first line; fetching ahead hides the heap's scatter.
    constexpr std::size_t ahead = 16;
    const auto add_keys = [&](std::size_t i) {
        keys.push_back(sort_keys(*frames[i], i));
        if (i > 0 && first_out == 0 && keys_before(keys[i], keys[i - 1])) first_out = i;
    };
    const std::size_t n = frames.size();
    std::size_t i = 0;
    for (; i + ahead < n; ++i) {
        __builtin_prefetch(frames[i + ahead].get());
        add_keys(i);
    }
    for (; i < n; ++i) add_keys(i);
    if (first_out == 0) return;
    // Most ticks leave the list in order, so the keys are checked for NaN only here.
    const bool numbers = std::none_of(keys.begin(), keys.end(), [](const SortKeys& k) {
        return std::isnan(k.z) || std::isnan(k.depth) || std::isnan(k.draw_order) || std::isnan(k.x);
    });
    // Most ticks move a few frames a few places, which insertion costs least;
    // a crowd overtaking makes it quadratic, so past a budget of shifts the
    // rest is sorted with the original place breaking ties. Both give the
    // one stable order while no key is NaN (the comparison is then a strict
    // weak order); with a NaN only the insertion's order is kept.
    const std::size_t budget = numbers ? 8 * keys.size() : SIZE_MAX;
    std::size_t shifts = 0;
    // The frames before first_out are in order already: insertion leaves them.
    for (i = first_out; i < keys.size() && shifts <= budget; ++i) {
        if (!keys_before(keys[i], keys[i - 1])) continue;
        const SortKeys moving = keys[i];
        std::size_t j = i;
        while (j > 0 && keys_before(moving, keys[j - 1])) {
            keys[j] = keys[j - 1];
            --j;
        }
        keys[j] = moving;
        shifts += i - j;
    }
    if (i < keys.size()) {
        std::sort(keys.begin(), keys.end(), [](const SortKeys& a, const SortKeys& b) {
            if (keys_before(a, b)) return true;
            return !keys_before(b, a) && a.at < b.at;
        });
    }
    // A tick moves few frames: only the stretch between the first and the
    // last one that moved is placed again.
    std::size_t lo = 0;
    while (keys[lo].at == lo) ++lo;
    std::size_t hi = keys.size();
    while (keys[hi - 1].at == hi - 1) --hi;
    thread_local std::vector<std::shared_ptr<RenderFrame>> before;
    before.clear();
    before.reserve(hi - lo);
    for (std::size_t k = lo; k < hi; ++k) before.push_back(std::move(frames[k]));
    for (std::size_t k = lo; k < hi; ++k) frames[k] = std::move(before[keys[k].at - lo]);
    before.clear();
}

}  // namespace zq
