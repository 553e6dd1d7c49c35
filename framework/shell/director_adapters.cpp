/*
 * Carries the director's requests for texture and sound groups to the atlas and sound databases,
 * reading queued atlas groups ahead on worker threads. decode_ahead starts a task per queued
 * group; in place, that task yields only the description, and start_writing follows with a second
 * task that fills the textures. queue_done finishes the front entry and hands the result to its
 * folder's database. The queue, databases and load records have no lock, so these methods must be
 * called from one thread; tasks get copies of the names they need. Loads are noted in
 * m_loaded_from, which release goes by.
 */
#include "framework/shell/director_adapters.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/engine/renderer.hpp"

namespace zq {

// Without a renderer the decoder is dropped, and without a decoder the in-place one is too, so
// later code tests only m_decode. m_in_place reads m_decode here, so m_decode must stay declared
// before it.
AtlasTextureGroups::AtlasTextureGroups(LogHub& logs, Renderer* renderer, std::string default_folder,
                                       std::string default_atlas, ImageDecoder decode, InPlaceDecoder in_place)
    : m_logs(logs),
      m_renderer(renderer),
      m_default_folder(std::move(default_folder)),
      m_default_atlas(std::move(default_atlas)),
      m_decode(renderer ? decode : nullptr),
      m_in_place(m_decode ? in_place : InPlaceDecoder{}) {}

AtlasTextureGroups::~AtlasTextureGroups() {
    for (Queued& q : m_queue) {
        if (!q.prepared.valid()) continue;
        try {
            // get() waits for a task still running, so no worker is writing into a texture when it
            // is ended and destroyed below.
            const PreparedAtlasGroup p = q.prepared.get();
            for (TextureId t : p.written_textures) {
                if (!t) continue;
                m_renderer->end_texture_write(t);
                m_renderer->destroy_texture(t);
            }
        } catch (...) {
            // A worker that failed made nothing to free.
        }
    }
}

AtlasDb& AtlasTextureGroups::db(const std::string& folder) {
    auto it = m_dbs.find(folder);
    if (it == m_dbs.end()) it = m_dbs.emplace(folder, std::make_unique<AtlasDb>(m_logs, folder, m_renderer)).first;
    return *it->second;
}

AtlasDb* AtlasTextureGroups::database(const std::string& folder) {
    auto it = m_dbs.find(folder);
    return it == m_dbs.end() ? nullptr : it->second.get();
}

bool AtlasTextureGroups::has_group(const std::string& folder, const std::string& group) const {
    // The error_code overload makes a missing or unreadable folder count as "no group" instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(folder) / (group + ".atlas"), ec);
}

void AtlasTextureGroups::queue(double scale, const std::string& folder, const std::string& group) {
    (void)scale;
    m_queue.push_back({folder, group, {}});
    decode_ahead();
}

void AtlasTextureGroups::queue_when_drawn(double scale, const std::string& folder, const std::string& group) {
    (void)scale;
    // decode_ahead passes over such an entry, so there is no worker to start here.
    m_queue.push_back({folder, group, {}, false, true});
}

void AtlasTextureGroups::decode_ahead() {
    if (!m_decode) return;
    // New pages come faster from more threads at once (a virtual machine's
    // host supplies them), and a stage's atlases take most of its load.
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::size_t busy = 0;
    // Goes from the front, so the groups needed soonest get the workers first. With 4 workers, two
    // unfinished tasks and one decoded group, two more groups can start.
    for (std::size_t i = 0; i < m_queue.size() && busy < workers; ++i) {
        Queued& q = m_queue[i];
        // Decoded groups wait for the main thread without holding a worker.
        if (q.prepared.valid()) {
            const bool done = q.prepared.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            if (done && q.described) {
                // The description is used up here on the calling thread, and the writing task that
                // follows takes a worker again.
                start_writing(q);
                ++busy;
            } else if (!done) {
                ++busy;
            }
            continue;
        }
        if (q.when_drawn) continue;
        // A group loaded already, or before this entry, only counts a use.
        const AtlasDb* loaded = database(q.folder);
        // The entry keeps an invalid future, which sends it through load_now in queue_done.
        if (loaded && loaded->use_count(q.group) > 0) continue;
        const auto same = [&](const Queued& o) { return o.folder == q.folder && o.group == q.group; };
        if (std::any_of(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(i), same)) continue;
        q.described = m_in_place.decode != nullptr;
        if (q.described) {
            // Described first: the textures to write into are made on this thread.
            q.prepared = std::async(std::launch::async, [folder = std::filesystem::path(q.folder), group = q.group,
                                                         ready = m_in_place.ready] {
                PreparedAtlasGroup p = prepare_atlas_group(folder, group, nullptr);
                if (!ready) return p;
                // Pages come faster from several threads at once.
                std::vector<std::future<void>> others;
                const std::vector<AtlasImage>& atlases = p.description.atlases;
                // The cast comes first so that the product is computed in std::size_t: a 64 x 64
                // page gives 16384 bytes.
                const auto bytes = [](const AtlasImage& a) { return static_cast<std::size_t>(a.size.w) * a.size.h * 4; };
                // Page 0 is left to this worker itself, so a group of one page starts no further
                // thread.
                for (std::size_t n = 1; n < atlases.size(); ++n)
                    others.push_back(std::async(std::launch::async, ready, bytes(atlases[n])));
                if (!atlases.empty()) ready(bytes(atlases[0]));
                // Waits for every page, and passes on an exception thrown by one of them.
                for (std::future<void>& f : others) f.get();
                return p;
            });
        } else {
            q.prepared =
                std::async(std::launch::async, prepare_atlas_group, std::filesystem::path(q.folder), q.group, m_decode);
        }
        ++busy;
    }
}

// Call only for a described entry whose future is ready; otherwise get() would block the calling
// thread.
void AtlasTextureGroups::start_writing(Queued& q) {
    PreparedAtlasGroup p = q.prepared.get();
    // One entry per atlas in the same order; a refused texture leaves an empty TextureWrite so the
    // later indexes still match.
    std::vector<TextureWrite> writes;
    if (!p.why) {
        for (const AtlasImage& a : p.description.atlases)
            writes.push_back(m_renderer->begin_texture_write(a.size).value_or(TextureWrite{}));
        // A renderer that hands out no pixels gets the later groups decoded at once.
        if (std::none_of(writes.begin(), writes.end(), [](const TextureWrite& w) { return w.texture != 0; }))
            m_in_place = {};
    }
    // Reads m_in_place after the possible reset above, in which case the task gets an empty
    // in-place decoder and has m_decode to fall back on.
    q.prepared = std::async(std::launch::async,
                            [p = std::move(p), writes = std::move(writes), folder = std::filesystem::path(q.folder),
                             into = m_in_place.decode, decode = m_decode]() mutable {
                                write_atlas_images(p, folder, writes, into, decode);
                                // p is a capture, not a local, so without std::move the return
                                // would copy it.
                                return std::move(p);
                            });
    // From here on a ready future means the whole group is ready, not just its description.
    q.described = false;
}

void AtlasTextureGroups::load_now(double scale, const std::string& folder, const std::string& group) {
    (void)scale;
    // A group that cannot be read is logged by the database and counts as
    // loaded here, so its release still pairs with this load.
    (void)db(folder).load_group(group);
    loaded(folder, group);
}

void AtlasTextureGroups::loaded(const std::string& folder, const std::string& group) {
    m_loaded_from[group].push_back(folder);
    m_last_preloaded.push_back(group);
}

// The caller names no folder, so the latest load is undone first: "g" loaded from a and then b is
// released from b, then a. A release without a load left returns early.
void AtlasTextureGroups::release(const std::string& group, double scale) {
    (void)scale;
    auto it = m_loaded_from.find(group);
    if (it == m_loaded_from.end() || it->second.empty()) return;
    db(it->second.back()).release_group(group);
    it->second.pop_back();
    if (it->second.empty()) m_loaded_from.erase(it);
}

bool AtlasTextureGroups::queue_done() {
    if (m_queue.empty()) return true;
    // The group stays queued while it finishes, so the groups behind, going
    // on meanwhile, see it as the first of its name.
    Queued& front = m_queue.front();
    const auto done = [&] { return front.prepared.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // Without in-place decoding the loop is skipped and get() below blocks instead. If
    // start_writing turns in-place decoding off, the loop ends the same way.
    while (front.prepared.valid() && (front.described || (m_in_place.decode && !done()))) {
        if (front.described && done()) {
            start_writing(front);
            continue;
        }
        // May itself call start_writing on the front entry. It never adds or removes queue
        // entries, so the reference `front` stays valid.
        decode_ahead();
        (void)front.prepared.wait_for(std::chrono::microseconds(200));
    }
    Queued q = std::move(front);
    m_queue.pop_front();
    if (q.prepared.valid()) {
        PreparedAtlasGroup prepared = q.prepared.get();
        (void)db(q.folder).load_prepared(std::move(prepared));
        loaded(q.folder, q.group);
        // Unmapping tens of megabytes of decoded pixels would hold up the frame.
        std::erase_if(m_freeing, [](const std::future<void>& f) {
            // Only finished tasks are erased, because destroying the future of a running
            // std::async task waits for it.
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        const auto held = [](const std::optional<RgbaImage>& image) { return image.has_value(); };
        if (std::any_of(prepared.images.begin(), prepared.images.end(), held)) {
            m_freeing.push_back(
                std::async(std::launch::async, [images = std::move(prepared.images)]() mutable { images.clear(); }));
        }
    } else if (q.when_drawn) {
        (void)db(q.folder).load_group(q.group, true);
        loaded(q.folder, q.group);
    } else {
        // Reached by repeated groups, groups loaded before, groups no worker was free for, and all
        // groups when there is no decoder.
        load_now(1, q.folder, q.group);
    }
    // The finished entry has freed a worker, so the groups behind can move up.
    decode_ahead();
    // True already on the call that loads the last group, so n queued groups take n calls.
    return m_queue.empty();
}

void AtlasTextureGroups::load_default_atlas() {
    if (!m_default_atlas.empty()) load_now(1, m_default_folder, m_default_atlas);
}

bool SoundDbGroups::init(const std::string& folder, const std::vector<std::string>& overrides) {
    return m_db.init(folder, overrides);
}

bool SoundDbGroups::has_sound_data(const std::string& folder) const {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(folder) / "sounds.tbl", ec);
}

// An empty optional equals neither string, so it clears the mode just as an unknown name does.
void SoundDbGroups::set_source_mode(const std::optional<std::string>& mode) {
    if (mode == "static") m_db.global_source_mode = SourceMode::static_mode;
    else if (mode == "stream") m_db.global_source_mode = SourceMode::stream;
    else m_db.global_source_mode.reset();
}

}  // namespace zq
