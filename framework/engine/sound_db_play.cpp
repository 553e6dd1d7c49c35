// The sound database's playback: request and stop queues, the play rules,
// source pools and eviction, gains and fades.

#include <algorithm>
#include <cmath>

#include "framework/core/clock.hpp"
#include "framework/engine/sound_db.hpp"

namespace zq {

namespace {

double bounded(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// Nothing sounds here: the request waits for update(). It refers to the entry in m_sounds, so that
// entry must not be erased while the request waits.
void SoundDatabase::queue(std::string_view id, const Value& options) {
    if (id.empty()) return;
    auto def = m_sounds.find(id);
    if (def == m_sounds.end()) {
        m_log.error("SOUND WITH ID %s NOT FOUND", id);
        return;
    }
    // Plays and stops draw from the same counter, which is how apply_stop() later tells whether a
    // play was asked for before or after a stop.
    PlayRequest request{def, nullptr, m_ts, m_next_seq++};
    if (const Table* t = options.if_table()) {
        // The options go onto a copy, so they hold for this one play and leave the stored
        // definition as it was.
        auto laid = std::make_unique<SoundDef>(def->second);
        laid->apply(*t);
        request.laid = std::move(laid);
    }
    m_requests.push_back(std::move(request));
}

// One-shot sounds not marked interruptible run to their end; for them the stop is dropped here and
// never queued.
void SoundDatabase::stop(std::string_view id) {
    auto def = m_sounds.find(id);
    if (def == m_sounds.end() || !(def->second.loop || def->second.interruptible)) {
        m_log.paranoid("Sound %s not interruptible nor loopable. Ignoring stop request.", id);
        return;
    }
    m_stops.push_back(StopRequest{std::string(id), {}, m_next_seq++});
}

// The empty id is what marks a group stop for apply_stop(). Such a stop acts on active sources
// only and leaves waiting requests alone.
void SoundDatabase::stop_group(std::string_view gid) {
    m_stops.push_back(StopRequest{{}, std::string(gid), m_next_seq++});
}

// Unlike the queued stops this acts at once. Clearing the counts lets the next play of a counted
// sound start it again, as a leftover count above zero would keep it silent. Waiting requests are
// kept, and the entries in m_active go at the next update().
void SoundDatabase::stop_all() {
    m_backend.stop_all();
    m_ref_counters.clear();
}

// The flag matters beyond this loop: start_source() reads it to pause sources that start later.
void SoundDatabase::pause() {
    m_paused = true;
    for (auto& [group, list] : m_active) {
        for (auto& a : list) a.source->pause();
    }
}

void SoundDatabase::resume() {
    m_paused = false;
    for (auto& [group, list] : m_active) {
        for (auto& a : list) a.source->resume();
    }
}

bool SoundDatabase::sound_is_playing(std::string_view id) const {
    auto def = m_sounds.find(id);
    if (def == m_sounds.end()) {
        m_log.error("No such sound id: %s", id);
        return false;
    }
    auto list = m_active.find(def->second.source_group);
    if (list == m_active.end()) return false;
    // Ended sources leave the list only in update(), so a sound that has just been stopped can
    // still count as playing until then.
    return std::any_of(list->second.begin(), list->second.end(), [&](const ActiveSource& a) { return a.id == id; });
}

void SoundDatabase::set_main_gain_fx(double gain) {
    std::map<std::string, double, std::less<>> gains;
    for (const char* g : fx_source_groups) gains[g] = gain;
    set_groups_gains(gains);
}

void SoundDatabase::set_main_gain_music(double gain) { set_groups_gains({{"MUSIC", gain}}); }

// The gain is stored even when the group has nothing active, because start_source() applies it to
// sources that start later. Multiplying from ref_vol rather than from the current volume keeps
// repeated calls from compounding.
void SoundDatabase::set_groups_gains(const std::map<std::string, double, std::less<>>& gains) {
    for (const auto& [group, gain] : gains) {
        m_group_gains[group] = gain;
        auto list = m_active.find(group);
        if (list == m_active.end()) continue;
        for (auto& a : list->second) a.source->set_volume(a.ref_vol * gain);
    }
}

void SoundDatabase::set_groups_volumes(const std::map<std::string, double, std::less<>>& volumes) {
    for (const auto& [group, value] : volumes) set_group_volume(group, value);
}

// Touches only the sources active now and stores nothing: a source started afterwards takes the
// group's gain, not this value. Fades work through here, so they leave the gain as set.
void SoundDatabase::set_group_volume(const std::string& group, double value) {
    auto list = m_active.find(group);
    if (list == m_active.end()) return;
    for (auto& a : list->second) a.source->set_volume(bounded(a.ref_vol * value));
}

double SoundDatabase::get_group_gain(std::string_view group) const {
    auto it = m_group_gains.find(group);
    return it == m_group_gains.end() ? 0.8 : it->second;
}

double SoundDatabase::get_group_volume(std::string_view group) const {
    auto list = m_active.find(group);
    if (list == m_active.end() || list->second.empty()) return 0;
    const ActiveSource& first = list->second.front();
    if (first.ref_vol == 0) return 0;
    return bounded(first.source->volume() / first.ref_vol);
}

void SoundDatabase::fade_in_group(std::string_view group, double duration) {
    const double target = get_group_gain(group);
    const double volume = get_group_volume(group);
    if (volume == target) return;
    auto it = m_fades.find(group);
    // A fade-in under way keeps its start and duration, so this may be called repeatedly. A
    // running fade-out is replaced, and the new fade starts from the level reached so far.
    if (it != m_fades.end() && it->second.in) return;
    m_fades[std::string(group)] = SoundFade{true, m_ts, duration, volume, target};
}

void SoundDatabase::fade_out_group(std::string_view group, double duration) {
    const double volume = get_group_volume(group);
    // At level 0 there is nothing to lower, so no fade is recorded.
    if (volume == 0) return;
    auto it = m_fades.find(group);
    if (it != m_fades.end() && !it->second.in) return;
    m_fades[std::string(group)] = SoundFade{false, m_ts, duration, volume, 0};
}

// The order matters: stops are applied first, then ended sources leave the lists, and only then do
// due plays start. They therefore find freed slots, and a stopped source can be reused without an
// old entry still pointing at it.
void SoundDatabase::update(double dt) {
    m_ts += dt;
    m_backend.update(dt);

    // A stop takes back only the plays asked for before it, so a stop and a
    // new play of the same sound in one frame leave the new play standing.
    for (std::size_t i = m_stops.size(); i-- > 0;) apply_stop(m_stops[i]);
    m_stops.clear();

    for (auto& [group, list] : m_active) {
        std::erase_if(list, [](const ActiveSource& a) { return a.source->is_stopped(); });
    }

    // Due requests play newest first; the others keep their order.
    std::vector<PlayRequest> due;
    std::vector<PlayRequest> waiting;
    for (PlayRequest& r : m_requests) {
        // The delay runs from the clock at queueing: asked for at 10.0 with a delay of 0.5, the
        // play is due once m_ts gets to 10.5. It must be read before the request is moved away
        // below.
        const double delay = r.options().delay;
        const bool is_due = delay <= 0 || time_reached(m_ts - r.qts, delay);
        (is_due ? due : waiting).push_back(std::move(r));
    }
    m_requests = std::move(waiting);
    // Going backwards gives the newest request the first claim: when two plays of one sound with
    // an ignore window fall due together, the newer one sounds and the older one is ignored.
    for (auto it = due.rbegin(); it != due.rend(); ++it) play(*it);

    run_fades();
}

void SoundDatabase::apply_stop(const StopRequest& stop) {
    // Stops the matching sources but leaves their entries in place; update() removes them right
    // after all stops are applied.
    auto stop_where = [&](auto&& match) {
        for (auto& [group, list] : m_active) {
            for (auto& a : list) {
                if (match(group, a)) a.source->stop();
            }
        }
    };
    if (stop.id.empty()) {
        stop_where([&](const std::string& group, const ActiveSource&) { return group == stop.gid; });
        return;
    }
    auto def = m_sounds.find(stop.id);
    if (def != m_sounds.end() && def->second.ref_counted) {
        // A stop pairs off with a play still waiting from before it, as if
        // that play had counted up and this stop down; otherwise it counts
        // down, never below zero.
        for (std::size_t j = m_requests.size(); j-- > 0;) {
            if (m_requests[j].id() == stop.id && m_requests[j].seq < stop.seq) {
                m_requests.erase(m_requests.begin() + static_cast<std::ptrdiff_t>(j));
                return;
            }
        }
        int& count = m_ref_counters[stop.id];
        // With a count of 2 the first stop leaves 1 and the sound goes on; the second reaches 0
        // and silences it.
        if (count > 0) --count;
        if (count > 0) return;
        stop_where([&](const std::string&, const ActiveSource& a) { return a.id == stop.id; });
        return;
    }
    stop_where([&](const std::string&, const ActiveSource& a) { return a.id == stop.id; });
    // Also drops delayed plays asked for earlier. With a play at 5, a stop at 6 and a play at 7,
    // the first is removed and the last stays.
    std::erase_if(m_requests, [&](const PlayRequest& r) { return r.id() == stop.id && r.seq < stop.seq; });
}

void SoundDatabase::play(const PlayRequest& request) {
    const SoundDef& o = request.options();
    const std::string& id = request.id();
    SoundPlayState& state = m_extras[id];
    // A play that loses the draw returns before anything is counted, so it moves neither the every
    // counter nor the reference count.
    if (o.chance && !(m_random.real() < *o.chance)) return;

    bool due = true;
    // With every = 3 the counter runs 0, 1, 2, 0, so the 1st, 4th and 7th plays pass. It advances
    // even if a later rule silences the play.
    if (o.every > 1) {
        due = state.every_counter == 0;
        state.every_counter = (state.every_counter + 1) % o.every;
    }
    // A sound never played has no last play: the first one is never ignored.
    if (o.ignore > 0 && state.last_play_ts && !time_reached(m_ts - *state.last_play_ts, o.ignore)) due = false;
    // The count rises even for a play already ruled out, so that each later stop has something to
    // count down. Only the step from 0 to 1 may start the sound.
    if (o.ref_counted) {
        int& count = m_ref_counters[id];
        ++count;
        if (count != 1) due = false;
    }

    // Files are chosen before due is acted on, so a sequence moves on and missing sources are
    // reported even when the play stays silent.
    std::vector<std::vector<std::shared_ptr<AudioSource>>*> pools;
    auto add_pool = [&](const std::string& file) {
        if (auto it = m_pools.find(file); it != m_pools.end()) pools.push_back(&it->second);
    };
    const std::size_t n = o.files.size();
    if (n > 0) {
        if (o.mode == "sequence") {
            // The stored position is 1-based, and a fresh state or one beyond this play's file
            // list starts over at 1. With two files it goes 1, 2, 1, since 2 % 2 + 1 is 1.
            const std::size_t index = state.sequence >= 1 && state.sequence <= n ? state.sequence : 1;
            add_pool(o.files[index - 1]);
            state.sequence = index % n + 1;
        } else if (o.mode == "random") {
            const auto drawn = static_cast<std::size_t>(m_random.real() * static_cast<double>(n));
            // The min keeps the index inside the list even if the draw rounds up to n.
            add_pool(o.files[std::min(drawn, n - 1)]);
        } else if (o.mode == "concurrent") {
            for (const std::string& f : o.files) add_pool(f);
        } else {
            add_pool(o.files.front());
        }
    }
    if (pools.empty()) {
        m_log.error("SOUND %s defined but sound sources missing. Missing file during load?", id);
        return;
    }
    if (!due) return;
    for (auto* pool : pools) start_source(id, o, *pool);
    // Reached only by plays that got through, so ignored ones do not lengthen the ignore window.
    state.last_play_ts = m_ts;
}

// Makes room in the group, takes an idle source from the pool or clones one, sets it up and
// records it as active. The pool must hold at least one source, because front() is what gets
// cloned.
void SoundDatabase::start_source(const std::string& id, const SoundDef& o,
                                 std::vector<std::shared_ptr<AudioSource>>& pool) {
    auto list_it = m_active.find(o.source_group);
    if (list_it == m_active.end()) {
        m_log.error("SOUND %s group %s not found", id, o.source_group);
        return;
    }
    const SourceGroup& limits = m_source_groups[o.source_group];
    if (limits.max_sources <= 0) {
        m_log.info("max_sources for %s is 0", o.source_group);
        return;
    }
    std::vector<ActiveSource>& list = list_it->second;
    // The limit is above zero here, so a full list is never empty and begin() is valid. With 3.0,
    // 0.5, 0.5 and 2.0 seconds left, the second source is stopped.
    while (static_cast<int>(list.size()) >= limits.max_sources) {
        // The source nearest its end makes room; the earliest wins a tie.
        auto victim = list.begin();
        double least = victim->source->duration() - victim->source->tell();
        for (auto it = list.begin() + 1; it != list.end(); ++it) {
            const double left = it->source->duration() - it->source->tell();
            if (left < least) {
                least = left;
                victim = it;
            }
        }
        victim->source->stop();
        list.erase(victim);
    }

    std::shared_ptr<AudioSource> source;
    for (auto& s : pool) {
        if (s->is_stopped()) {
            source = s;
            break;
        }
    }
    if (!source) {
        // The clone joins the pool and can be reused once it stops, so a pool grows only when all
        // its sources are busy.
        source = pool.front()->clone();
        pool.push_back(source);
    }

    const double gain = o.gain_min == o.gain_max ? o.gain_min
                                                 : o.gain_min + (o.gain_max - o.gain_min) * m_random.real();
    // Kept apart from the group gain, because later gain changes and fades scale from this value.
    const double ref_vol = gain * limits.gain_factor;
    auto set_gain = m_group_gains.find(o.source_group);
    source->set_volume(set_gain == m_group_gains.end() ? ref_vol : ref_vol * set_gain->second);
    source->set_looping(o.loop);
    // A source that fails to play is never listed as active, though the room made for it above
    // stays free.
    if (!source->play()) {
        m_log.error("source:play() failed! source: %s sound_id: %s", source->describe(), id);
        return;
    }
    if (o.seek) {
        source->seek(*o.seek);
        // A source found paused after the seek is set going again, before the check for a global
        // pause below.
        if (source->is_paused()) source->resume();
    }
    // Under a full-screen interruption nothing may be heard; resume() lets it go on.
    if (m_paused) source->pause();
    list.push_back(ActiveSource{id, std::move(source), ref_vol});
}

void SoundDatabase::run_fades() {
    for (auto it = m_fades.begin(); it != m_fades.end();) {
        const SoundFade& f = it->second;
        // A fade of no length jumps straight to its target, which also keeps the division below
        // from dividing by zero. At exactly the end time p is 1 and the target is reached; the
        // entry then goes on a later update.
        if (f.duration <= 0 || f.ts + f.duration < m_ts) {
            set_group_volume(it->first, f.to);
            it = m_fades.erase(it);
            continue;
        }
        const double p = (m_ts - f.ts) / f.duration;
        // Fading in is quick at first and fading out is slow at first: halfway, 0 to 0.8 has
        // reached 0.8 * 0.875 = 0.7, and 0.8 to 0 is still at 0.8 - 0.8 * 0.125 = 0.7.
        const double e = f.in ? 1 - std::pow(1 - p, 3) : std::pow(p, 3);
        set_group_volume(it->first, bounded(f.from + (f.to - f.from) * e));
        ++it;
    }
}

const std::vector<ActiveSource>& SoundDatabase::active_sources(std::string_view group) const {
    // Static, so the reference returned for an unknown group stays valid.
    static const std::vector<ActiveSource> none;
    auto it = m_active.find(group);
    return it == m_active.end() ? none : it->second;
}

int SoundDatabase::ref_count(std::string_view id) const {
    auto it = m_ref_counters.find(id);
    return it == m_ref_counters.end() ? 0 : it->second;
}

}  // namespace zq
