/*
 * Answers start-up questions about screens and art from what Window reports and from a list in the
 * feature table, keeping no state between calls. Resolutions are ranked by one order, width and
 * then height, so the best mode and the largest candidate are chosen alike. For the art,
 * texture_size_rows first turns the loose list into typed rows, and get_best_texture_size then
 * picks from them by threshold and applies the clamp last.
 */
#include "framework/shell/window_helpers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "framework/core/constants.hpp"

namespace zq {

namespace {

// Text counts only if all of it is a number: "800" gives 800, while "800px", an empty text or a
// number out of range gives none.
std::optional<double> numeric(const Value& v) {
    if (const double* d = v.if_number()) return *d;
    const std::string* s = v.if_string();
    if (!s) return std::nullopt;
    double out = 0;
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    if (ec != std::errc() || end != s->data() + s->size()) return std::nullopt;
    return out;
}

bool larger(const Resolution& a, const Resolution& b) { return a.w != b.w ? a.w > b.w : a.h > b.h; }

// How big a row's art is: its threshold, else the height its size name stands for.
std::optional<double> art_rank(const TextureSizeRow& row) {
    if (row.threshold) return row.threshold;
    // A picked row has a threshold, so this lookup serves a clamp row written without one.
    return find_texture_size_alias(row.size);
}

}  // namespace

std::optional<Resolution> get_best_fullscreen_resolution(const Window& window, int display, const Logger& log) {
    const std::vector<DisplayMode> modes = window.fullscreen_modes(display);
    if (modes.empty()) {
        log.error("could not list fullscreen resolutions");
        return std::nullopt;
    }
    // Widest first; between equal widths the taller, so the answer never
    // depends on the order the system lists them in.
    const auto best = std::max_element(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
        // max_element asks whether a is less than b, hence the swapped arguments: 1920 x 1080
        // counts as less than 1920 x 1200, and the taller mode wins.
        return larger(Resolution{b.w, b.h}, Resolution{a.w, a.h});
    });
    log.info("best resolution: %s x %s", best->w, best->h);
    return Resolution{best->w, best->h};
}

std::optional<Resolution> get_desktop_resolution(const Window& window, int display) {
    const std::optional<DisplayMode> m = window.desktop_mode(display);
    if (!m || m->w < 1 || m->h < 1) return std::nullopt;
    return Resolution{m->w, m->h};
}

FitAnswer resolution_fits_any_display(const Window& window, const Value& width, const Value& height, bool fullscreen,
                                      std::string_view fullscreen_type) {
    FitAnswer out;
    const int count = window.display_count();
    if (count < 1) return out;
    const std::optional<double> w = numeric(width);
    const std::optional<double> h = numeric(height);
    const bool exclusive = fullscreen && fullscreen_type != "desktop";
    const auto consider = [&](const Resolution& candidate, bool fits) {
        // Candidates that do not fit count here too, so the caller can still name the limit when
        // the answer is no.
        if (!out.largest || larger(candidate, *out.largest)) out.largest = candidate;
        out.fits = out.fits || fits;
    };
    for (int d = 0; d < count; ++d) {
        if (exclusive) {
            for (const DisplayMode& m : window.fullscreen_modes(d)) {
                // Equality, not a bound: 1280 x 720 needs a mode of its own even where 1920 x 1080
                // is listed. An unreadable width or height fits nothing, but the modes are still
                // gathered.
                consider({m.w, m.h}, w && h && *w == m.w && *h == m.h);
            }
        } else if (const std::optional<DisplayMode> desk = window.desktop_mode(d)) {
            // One display must hold both sides: 1900 x 1900 fits neither 1920 x 1080 nor 1080 x
            // 1920.
            consider({desk->w, desk->h}, w && h && *w <= desk->w && *h <= desk->h);
        }
    }
    if (!out.largest) out.fits = false;
    return out;
}

std::vector<TextureSizeRow> texture_size_rows(const Value& list) {
    std::vector<TextureSizeRow> rows;
    const Table* t = list.if_table();
    if (!t) return rows;
    for (const Value& v : t->array()) {
        const Table* row = v.if_table();
        // Table columns count from 1, so the size name is the second. A row without a threshold is
        // kept, because it can still serve as the clamp.
        if (!row || !row->at(2).is_string()) continue;
        TextureSizeRow r;
        r.label = std::string(row->at(1).string_or(""));
        r.size = row->at(2).as_string();
        if (const double* th = row->at(3).if_number()) r.threshold = *th;
        rows.push_back(std::move(r));
    }
    return rows;
}

std::optional<std::string> get_best_texture_size(std::optional<double> /*width*/, std::optional<double> height,
                                                 const std::vector<TextureSizeRow>* rows, bool highdpi,
                                                 std::optional<std::string_view> detection_clamp, const Logger& log) {
    if (!rows) return std::nullopt;
    // height is a by-value parameter, so doubling it does not reach the caller.
    if (highdpi && height) *height *= 2;
    // The smallest art whose threshold lies above the height; when none
    // does (or the height is unknown), the largest art. Compared by value,
    // so the list may be written in any order; ties go to the earlier row.
    const TextureSizeRow* above = nullptr;
    const TextureSizeRow* largest = nullptr;
    for (const TextureSizeRow& r : *rows) {
        if (!r.threshold) continue;
        if (!largest || *r.threshold > *largest->threshold) largest = &r;
        // The comparison is strict: with thresholds 768 and 1080, a height of 768 picks the 1080
        // row, and a height of 1080 finds none above and takes the largest.
        if (height && *height < *r.threshold && (!above || *r.threshold < *above->threshold)) above = &r;
    }
    const TextureSizeRow* pick = above ? above : largest;
    if (!pick) return std::nullopt;
    if (detection_clamp) {
        const TextureSizeRow* clamp = nullptr;
        for (const TextureSizeRow& r : *rows) {
            // There is no early exit, so the last row of that name counts when it is repeated.
            if (r.size == *detection_clamp) clamp = &r;
        }
        const std::optional<double> pick_rank = art_rank(*pick);
        const std::optional<double> clamp_rank = clamp ? art_rank(*clamp) : std::nullopt;
        // A clamp only lowers: a pick of rank 1536 under a clamp of 768 becomes the clamp's size,
        // while a smaller pick stays. A clamp name that is not in the list changes nothing.
        if (pick_rank && clamp_rank && *pick_rank > *clamp_rank) {
            log.info("clamping texture size to %s", clamp->size);
            return clamp->size;
        }
    }
    return pick->size;
}

}  // namespace zq
