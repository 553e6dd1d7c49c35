#include "framework/sim/particle_system.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "framework/core/math.hpp"
#include "framework/core/random.hpp"
#include "framework/engine/media.hpp"
#include "framework/sim/world_members.hpp"

namespace zq {
namespace {

// Most particles one emitter makes in one tick: a rate or a clock offset
// from data that asks for more keeps the newest of them, so a typo cannot
// exhaust memory.
constexpr int k_max_births_per_tick = 4096;

// Draws from the stage's one generator.
class Draws {
public:
    explicit Draws(Random* random) : m_random(random) {}
    double uniform(double lo, double hi) { return lo + generator().real() * (hi - lo); }
    double uniform(const MinMax& range) { return uniform(range[0], range[1]); }
    std::int64_t integer(std::int64_t lo, std::int64_t hi) { return generator().integer(lo, hi); }

private:
    Random& generator() {
        if (!m_random) throw std::logic_error("particle_system needs store.services.random");
        return *m_random;
    }
    Random* m_random;
};

// (x sx cos r - y sy sin r, x sx sin r + y sy cos r), as the render system places attachments.
Vec2 scale_then_rotate(Vec2 v, double sx, double sy, double r) {
    const double c = std::cos(r);
    const double s = std::sin(r);
    return {v.x * sx * c - v.y * sy * s, v.x * sx * s + v.y * sy * c};
}

// What following another entity gives this tick.
struct Follow {
    bool attached = false;           ///< placed on an attach point found this tick
    Vec2 attach_offset;              ///< emit_offset carried by the attach point's scale and rotation
    std::optional<double> rotation;  ///< the followed rotation, when there is one
};

// The attach-point entry of the followed sprite's current skeletal frame, as
// the render system finds it for sprites that follow one.
const SkeletalEntry* attach_entry(const Entity& target, double sprite_id, Name point) {
    const FrameList& frames = target.render->frames;
    if (!is_integral(sprite_id) || sprite_id < 1 || sprite_id > static_cast<double>(frames.size())) return nullptr;
    const RenderFrame* frame = frames[static_cast<std::size_t>(sprite_id) - 1].get();
    if (!frame || !frame->exo_frame) return nullptr;
    const SkeletalFrame& skeletal = *frame->exo_frame;
    const Skeleton* skeleton = skeletal.exo ? skeletal.exo.get() : frame->exo.get();
    if (!skeleton || skeleton->attach_points.empty()) return nullptr;
    const auto idx = skeleton->attach_idx.find(point.view());
    if (idx == skeleton->attach_idx.end()) return nullptr;
    const auto at = skeletal.a.find(idx->second);
    if (at == skeletal.a.end() || at->second < 1 || static_cast<std::size_t>(at->second) > skeletal.entries.size()) {
        return nullptr;
    }
    return &skeletal.entries[static_cast<std::size_t>(at->second) - 1];
}

void move_to(Pos& pos, ParticleSystem& s, Vec2 p) {
    pos.x = p.x;
    pos.y = p.y;
    if (!s.last_pos) s.last_pos = p;
}

Follow follow(Pos& pos, ParticleSystem& s, const Entity& target) {
    Follow f;
    if (s.track_sprite_id && s.track_attach_point && target.render) {
        const SkeletalEntry* entry = attach_entry(target, *s.track_sprite_id, *s.track_attach_point);
        if (!entry || !target.pos) return f;
        f.attached = true;
        f.attach_offset = scale_then_rotate(s.emit_offset.value_or(Vec2{}), entry->sx, entry->sy, entry->r);
        f.rotation = s.emit_rotation.value_or(0) - entry->r;
        // Skeletal y grows downward.
        move_to(pos, s, {target.pos->x + entry->x, target.pos->y - entry->y});
        return f;
    }
    if (!target.pos) return f;
    move_to(pos, s, Vec2{target.pos->x, target.pos->y} + s.track_offset.value_or(Vec2{}));
    if (target.render && !target.render->sprites.empty() && target.render->sprites[0]) {
        f.rotation = target.render->sprites[0]->r;
    }
    return f;
}

std::shared_ptr<RenderFrame> make_frame(const Entity& e, const ParticleSystem& s, const Store& store, double birth) {
    auto f = std::make_shared<RenderFrame>();
    f->anchor = s.anchor;
    f->scale = Vec2{1, 1};
    f->z = s.z;
    f->sort_y = s.sort_y;
    f->sort_y_offset = s.sort_y_offset;
    // Without a slot of their own, later particles draw over earlier ones at equal depth.
    f->draw_order = s.draw_order ? 100000 * *s.draw_order + static_cast<double>(e.id) : std::floor(birth * 100);
    if (s.shader) {
        if (s.shader.shader) {
            f->shader = s.shader.shader;
        } else if (store.services.shaders) {
            f->shader = store.services.shaders->get(s.shader.name.view());
        }
        f->shader_args = s.shader_args;
    }
    return f;
}

void emit(const EntityPtr& e, ParticleSystem& s, Store& store, double now, Vec2 here, const Follow& fol) {
    Draws draws(store.services.random);
    const double rate = s.emission_rate;
    const double c = (now - *s.emit_ts) * rate;
    if (!std::isfinite(c)) {
        // An emission clock at minus infinity has nothing sensible to catch up on.
        s.emit_ts = now + s.ts_offset;
        return;
    }
    const Vec2 step = (here - *s.last_pos) * (1 / c);
    const double count = std::floor(c);

    // Births older than the longest lifetime would die before their first
    // update and never be seen (one period of margin); past the cap only the
    // newest are made.
    const double longest = std::max(s.particle_lifetime[0], s.particle_lifetime[1]);
    double first = std::max(1.0, std::min(std::floor((now - longest - *s.emit_ts) * rate), count));
    first = std::max(first, count - static_cast<double>(k_max_births_per_tick) + 1);

    // The births left out still take their turn of the names, so the cycle
    // does not depend on which particles lived to be seen.
    if (s.cycle_names && s.names && !s.names->empty() && first > 1) {
        const auto n_names = static_cast<std::int64_t>(s.names->size());
        const double last = s._last_name_idx.value_or(0);
        const std::int64_t at = last >= 1 && last <= static_cast<double>(n_names) ? static_cast<std::int64_t>(last) : 0;
        const auto skipped = static_cast<std::int64_t>(first) - 1;
        s._last_name_idx = static_cast<double>((at + skipped - 1) % n_names + 1);
    }
    const int births = static_cast<int>(count - first) + 1;
    for (int k = 0; k < births; ++k) {
        const double n = first + k;
        auto p = std::make_shared<Particle>();
        p->ts = *s.emit_ts + n / rate;
        p->last_ts = p->ts;
        p->lifetime = draws.uniform(s.particle_lifetime);

        Vec2 pos = s.track_id ? *s.last_pos + step * n : here;
        if (s.emit_area_spread) {
            const Vec2 size = *s.emit_area_spread;
            pos.x += draws.uniform(-size.x / 2, size.x / 2);
            pos.y += draws.uniform(-size.y / 2, size.y / 2);
        }
        pos += fol.attached ? fol.attach_offset : s.emit_offset.value_or(Vec2{});
        p->pos = pos;

        double spread = 0;
        if (s.emit_speed) {
            const double turn = s.track_direction && fol.rotation ? *fol.rotation : 0;
            spread = draws.uniform(-s.emit_spread, s.emit_spread);
            const double length = draws.uniform(*s.emit_speed);
            p->speed = polar(length, s.emit_direction + turn + spread);
        }
        if (s.emit_rotation) {
            p->r = *s.emit_rotation;
        } else if (s.track_rotation && fol.rotation) {
            p->r = *fol.rotation;
        } else {
            p->r = s.emit_direction + spread + draws.uniform(-s.emit_rotation_spread, s.emit_rotation_spread);
        }
        if (s.spin) p->spin = draws.uniform(*s.spin);
        if (s.scale_var) {
            const double a = draws.uniform(*s.scale_var);
            p->scale_factor = {a, s.scale_same_aspect ? a : draws.uniform(*s.scale_var)};
        }
        if (s.names && !s.names->empty()) {
            const auto n_names = static_cast<std::int64_t>(s.names->size());
            std::int64_t idx = 1;
            if (s.cycle_names) {
                const double last = s._last_name_idx.value_or(0);
                if (last >= 1 && last < static_cast<double>(n_names)) idx = static_cast<std::int64_t>(last) + 1;
                s._last_name_idx = static_cast<double>(idx);
            } else {
                idx = draws.integer(1, n_names);
            }
            p->name_idx = static_cast<std::size_t>(idx);
        }

        p->f = make_frame(*e, s, store, p->ts);
        store.render_frames.push_back(p->f);
        s.particles.push_back(std::move(p));
    }
    *s.emit_ts += count / rate;
    *s.last_pos += step * count;
}

std::optional<Name> particle_name(const ParticleSystem& s, const Particle& p) {
    if (p.name_idx && s.names && *p.name_idx >= 1 && *p.name_idx <= s.names->size()) {
        return (*s.names)[*p.name_idx - 1];
    }
    return s.name;
}

void show_image(const ParticleSystem& s, const Particle& p, const Store& store, double now) {
    RenderFrame& f = *p.f;
    const std::optional<Name> name = particle_name(s, p);
    const ImageDb* images = store.services.images;
    if (!name || !images) {
        f.ss = nullptr;
        return;
    }
    if (!s.animated) {
        // A still image does not change over the particle's life.
        if (!f.ss) f.ss = images->s(name->view());
        return;
    }
    const AnimationDb* animations = store.services.animations;
    double clock = now - p.ts;
    if (s.animation_fps) clock *= *s.animation_fps / FPS;
    const std::optional<AnimationFrame> frame = animations ? animations->fn(name->view(), clock, s.loop) : std::nullopt;
    f.ss = frame ? images->s(frame->name) : nullptr;
}

// Moves the live particles and drops the dead ones, whose frames go to `dead`.
void update_particles(ParticleSystem& s, const Store& store, double now, std::vector<const RenderFrame*>& dead) {
    const bool drawn = store.drawn;
    std::vector<std::shared_ptr<Particle>>& list = s.particles;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::shared_ptr<Particle> p = list[i];
        const double phase = p->lifetime > 0 ? std::max(0.0, (now - p->ts) / p->lifetime) : 1;
        if (!(phase < 1)) {
            if (p->f) dead.push_back(p->f.get());
            continue;
        }
        const double dt = now - p->last_ts;
        p->pos += p->speed * dt;
        p->r += p->spin * dt;
        p->last_ts = now;
        // Frames only a drawer reads are refreshed on the first drawn tick.
        if (p->f && drawn) {
            RenderFrame& f = *p->f;
            f.pos = p->pos;
            f.r = p->r;
            f.scale = Vec2{particle_keyframe(s.scales_x, phase, 1) * p->scale_factor.x,
                           particle_keyframe(s.scales_y, phase, 1) * p->scale_factor.y};
            f.alpha = particle_keyframe(s.alphas, phase, 255);
            if (s.sort_y_offsets) f.sort_y_offset = particle_keyframe(*s.sort_y_offsets, phase, 1);
            show_image(s, *p, store, now);
        }
        list[kept++] = p;
    }
    list.resize(kept);
}

// Takes the frames out of the store's list in one pass, keeping the order of the rest.
void drop_frames(Store& store, std::vector<const RenderFrame*>& frames) {
    if (frames.empty()) return;
    std::sort(frames.begin(), frames.end());
    std::erase_if(store.render_frames, [&](const std::shared_ptr<RenderFrame>& f) {
        return std::binary_search(frames.begin(), frames.end(), static_cast<const RenderFrame*>(f.get()));
    });
    frames.clear();
}

// Insertion state; also made on the first update of an emitter given to an
// entity already in the world.
void start(ParticleSystem& s, double now) {
    // A copy of an emitter in the world shares that emitter's particles: they stay with it.
    s.particles.clear();
    const double base = s.emit_ts ? *s.emit_ts : s.emission_rate > 0 ? now - 1 / s.emission_rate : now;
    s.emit_ts = base + s.ts_offset;
    s.ts = now;
}

void update_emitter(const EntityPtr& e, ParticleSystem& s, Store& store, double now,
                    std::vector<const RenderFrame*>& dead) {
    if (!s.ts) start(s, now);
    if (e->pos) {
        Pos& pos = *e->pos;
        Follow fol;
        if (s.track_id) {
            const auto it = store.entities.find(*s.track_id);
            if (it == store.entities.end()) {
                // Ends gracefully: no new particles, removal once the last one died.
                s.emit = false;
                s.source_lifetime = 0;
            } else {
                fol = follow(pos, s, *it->second);
            }
        }
        const Vec2 here{pos.x, pos.y};
        if (!s.last_pos) s.last_pos = here;
        if (s.emit_duration && s.emit) {
            if (!s.emit_duration_ts) s.emit_duration_ts = now;
            if (now - *s.emit_duration_ts > *s.emit_duration) s.emit = false;
        }
        if (!s.emit) {
            // Held at now, so a restart emits from here without a burst for the pause.
            s.emit_ts = now + s.ts_offset;
            s.last_pos = here;
        } else if (s.emission_rate > 0 && now - *s.emit_ts > 1 / s.emission_rate) {
            emit(e, s, store, now, here, fol);
        }
    }
    update_particles(s, store, now, dead);
    if (s.source_lifetime && now - *s.ts > *s.source_lifetime) {
        s.emit = false;
        if (s.particles.empty() && store.services.simulation) store.services.simulation->queue_remove_entity(e);
    }
}

using EmitterMembers = WorldMembers<has_component<&Entity::particle_system>>;

}  // namespace

double particle_keyframe(const std::vector<double>& list, double phase, double fallback) {
    if (list.empty()) return fallback;
    if (list.size() == 1) return list[0];
    const double last = static_cast<double>(list.size() - 1);
    const double x = phase * last;
    // Held inside the list: a phase a rounding step short of 1 still has a next value.
    const double k = clamp(std::floor(x), 0, last - 1);
    const auto i = static_cast<std::size_t>(k);
    return list[i] + (list[i + 1] - list[i]) * (x - k);
}

System make_particle_system(LogHub&) {
    System system;
    system.name = "particle_system";
    system.on_insert = [](const EntityPtr& e, Store& store) {
        if (e->particle_system) start(*e->particle_system, store.tick_ts);
        return true;
    };
    system.on_remove = [](const EntityPtr& e, Store& store) {
        if (!e->particle_system) return true;
        std::vector<const RenderFrame*> frames;
        for (const std::shared_ptr<Particle>& p : e->particle_system->particles) {
            if (p && p->f) frames.push_back(p->f.get());
        }
        e->particle_system->particles.clear();
        drop_frames(store, frames);
        return true;
    };
    const auto members = keep_members<EmitterMembers>(system);
    system.on_update = [members, dead = std::make_shared<std::vector<const RenderFrame*>>()](double, double ts,
                                                                                             Store& store) {
        members->for_each(store, [&](const EntityPtr& e) {
            if (e->particle_system) update_emitter(e, *e->particle_system, store, ts, *dead);
        });
        drop_frames(store, *dead);
    };
    return system;
}

}  // namespace zq
