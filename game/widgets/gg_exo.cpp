/*
 * Plays a skeleton's animation as part of a view. Loading takes over the animations and sizes a
 * sprite batch, update() picks the frame for the time passed and moves the children that name
 * attach points, and drawing turns the frame's entries into batched sprites. A view without
 * children draws the skeleton itself; otherwise a placeholder child calls back into it, so the
 * order of the children sets the layer. Updating and drawing meet only in m_frame, and nothing is
 * drawn until an update has found a frame.
 */
#include "game/widgets/gg_exo.hpp"

#include "framework/engine/renderer.hpp"
#include "framework/engine/skeletal_runtime.hpp"

namespace zq {

GGExo::GGExo(std::optional<Vec2> sz, std::string name, std::string anim, std::optional<double> factor)
    : exo_name(std::move(name)), exo_animation(std::move(anim)), exo_scale_factor(factor) {
    if (sz) size = *sz;
}

GGExo::~GGExo() {
    // Unloads by the name used at loading, because exo_name is public and may have changed since.
    if (m_loaded && env && env->skeletons) env->skeletons->unload(m_loaded_name);
}

bool GGExo::set_key(std::string_view key, const Value& v) {
    if (key == "exo_name") {
        exo_name = std::string(v.string_or(""));
        return true;
    }
    if (key == "exo_animation") {
        exo_animation = std::string(v.string_or(""));
        return true;
    }
    if (key == "exo_scale_factor") {
        if (v.is_number()) exo_scale_factor = v.as_number();
        return true;
    }
    // Taken and ignored: the run counter belongs to load() and update().
    if (key == "runs") return true;
    return ZView::set_key(key, v);
}

void GGExo::built() { load(); }

void GGExo::load() {
    runs = 0;
    // Loads at most once; after that, a new exo_name does not bring in another skeleton.
    if (!m_loaded && env && env->skeletons && !exo_name.empty()) {
        if (std::optional<SkeletalViewLoad> l = env->skeletons->load_zui(exo_name)) {
            m_loaded = true;
            m_loaded_name = exo_name;
            m_map = std::move(l->animations);
            // Room for at least one sprite, even if the skeleton reports no entries.
            m_batch = std::make_unique<SpriteBatch>(std::max<std::size_t>(1, l->max_entries));
        }
    }
    // A placeholder already among the children keeps its layer, which also stops a second load()
    // from adding another.
    bool has_placeholder = false;
    for (const auto& c : children()) has_placeholder = has_placeholder || dynamic_cast<GGExoPlaceholder*>(c.get());
    if (has_placeholder) {
        m_deferred = true;
    } else if (!children().empty()) {
        // The skeleton then draws beneath every layout child.
        add_child(std::make_unique<GGExoPlaceholder>(), 0);
        m_deferred = true;
    }
}

// Goes from the name to an index, and from there to a position in this frame's entries that counts
// from 1, so 3 reads entries[2]. A miss at any step gives none. The result is not yet scaled by
// exo_scale_factor.
std::optional<Vec2> GGExo::attach_point(std::string_view name) const {
    if (!m_frame || !m_frame->exo) return std::nullopt;
    const auto idx = m_frame->exo->attach_idx.find(name);
    if (idx == m_frame->exo->attach_idx.end()) return std::nullopt;
    const auto at = m_frame->a.find(idx->second);
    if (at == m_frame->a.end() || at->second < 1 || static_cast<std::size_t>(at->second) > m_frame->entries.size()) {
        return std::nullopt;
    }
    const SkeletalEntry& e = m_frame->entries[static_cast<std::size_t>(at->second) - 1];
    return Vec2{e.x, e.y};
}

void GGExo::update(double dt) {
    // Setting ts back to 0 starts a new play, so its end can be reported again.
    if (ts <= 0) runs = 0;
    ts += dt;
    if (!m_map) return;
    const std::string key = exo_name + "_" + exo_animation;
    const auto it = m_map->find(key);
    if (it == m_map->end()) {
        std::string dump;
        for (const auto& [k, e] : *m_map) dump += (dump.empty() ? "" : ",") + k;
        logger("gg_exo").error("Exo animation named %s could not be found in GGExo animations list %s", exo_animation, dump);
        // m_frame is left alone, so the last frame found stays on view.
        return;
    }
    const UiAnimation range{it->second.prefix, it->second.from, it->second.to, false};
    const UiFrameChoice c = ui_frame_choice(range, ts, loop, fps.value_or(30));
    m_frame = env && env->skeletons ? env->skeletons->f(ui_frame_name(range.prefix, c.frame)) : nullptr;
    if (m_frame) {
        // Sprite positions get the same factor when drawn, which keeps a child on its attach
        // point.
        const double f = exo_scale_factor.value_or(1);
        for (const auto& child : children()) {
            const Value& point = child->field("exo_attach_point");
            if (!point.is_string()) continue;
            if (const std::optional<Vec2> p = attach_point(point.as_string())) child->pos = {p->x * f, p->y * f};
        }
    }
    // Reports only when the count of runs changes, not on every update after the end.
    if (!loop && c.runs != runs && c.runs > 0 && on_exo_finished) {
        const int reported = c.runs;
        // The count is stored before the call and the function returns straight after it, so a
        // callback that restarts the view or sets runs is not overwritten. Calling a copy lets it
        // replace on_exo_finished while it runs.
        runs = reported;
        std::function<void(GGExo&, int)> cb = on_exo_finished;
        cb(*this, reported);
        return;
    }
    runs = c.runs;
}

void GGExo::draw_self(UiDrawCtx& ctx) {
    if (!m_deferred) draw_self_deferred(ctx);
}

void GGExo::draw_self_deferred(UiDrawCtx& ctx) {
    m_swaps = 0;
    if (!m_frame || !m_frame->exo || !m_batch || !env || !env->images) return;
    Renderer& R = ctx.r;
    SpriteBatch& batch = *m_batch;
    batch.clear();
    std::string atlas;
    bool have_atlas = false;
    std::optional<Color> last;
    const Color tint = color("exo").value_or(Color{});
    const double f = exo_scale_factor.value_or(1);
    for (const SkeletalEntry& e : m_frame->entries) {
        if (e.type == 8) continue;
        if (e.index < 1 || static_cast<std::size_t>(e.index) > m_frame->exo->parts.size()) continue;
        const SkeletonPart& part = m_frame->exo->parts[static_cast<std::size_t>(e.index) - 1];
        const std::optional<UiImage> img = env->images->find(part.name);
        if (!img) continue;
        // A batch holds one texture, so a change of atlas draws what has been gathered first,
        // which keeps the entries in order. Entries from atlases A, A, B, A make three draws and
        // two swaps.
        if (!have_atlas || img->atlas != atlas) {
            if (batch.size() > 0) {
                R.draw(batch);
                ++m_swaps;
            }
            batch.clear();
            last.reset();
            atlas = img->atlas;
            have_atlas = true;
            batch.set_texture(img->texture, R.texture_size(img->texture));
        }
        // Only the red, green and blue of the "exo" colour count; the opacity comes from the view
        // and the entry.
        const Color c{tint.r, tint.g, tint.b, static_cast<float>(255 * ctx.alpha * e.alpha)};
        if (!last || !(*last == c)) {
            batch.set_color(c);
            last = c;
        }
        const double ref = img->ref_scale;
        SpriteXform xf;
        xf.x = e.x * f;
        xf.y = e.y * f;
        xf.r = e.r - r;
        xf.sx = e.sx * ref;
        xf.sy = e.sy * ref;
        // The origin is the middle of the untrimmed image, measured from the trimmed quad: 40 wide
        // with 4 trimmed at the left and no part offset gives 16. The part's offset is turned into
        // image pixels first.
        xf.ox = 0.5 * img->w - img->trim_x - part.offset.x * f / ref;
        xf.oy = 0.5 * img->h - img->trim_y - part.offset.y * f / ref;
        xf.kx = e.kx;
        xf.ky = e.ky;
        // A full batch is drawn to make room; this is not counted as a swap.
        if (batch.full()) {
            R.draw(batch);
            batch.clear();
        }
        batch.add(img->quad, xf);
    }
    if (batch.size() > 0) R.draw(batch);
    // Warns once in the life of the view, not on every draw.
    if (m_swaps > 5 && !m_warned_swaps) {
        m_warned_swaps = true;
        logger("gg_exo").warning(
            "GGExo: texture swapping count was %s for exo:%s. Try making texture group atlas size larger or do not use "
            "_MERGE fpr the exo subdirectory to improve fps",
            m_swaps, exo_name + "_" + exo_animation);
    }
}

void GGExoPlaceholder::draw_self(UiDrawCtx& ctx) {
    // Under any other kind of parent the placeholder draws nothing.
    if (auto* exo = dynamic_cast<GGExo*>(parent())) exo->draw_self_deferred(ctx);
}

}  // namespace zq
