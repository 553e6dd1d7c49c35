// The sound database's data files, load queue, loader threads and use counts.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "framework/core/notation.hpp"
#include "framework/engine/sound_channel.hpp"
#include "framework/engine/sound_db.hpp"

namespace zq {

namespace {

// Both the number of threads and the number of shares a group's files are dealt into, so changing
// it also reorders the log lines.
constexpr int loader_count = 8;

std::vector<std::string> string_list(const Value& v) {
    std::vector<std::string> out;
    if (const Table* t = v.if_table()) {
        for (const Value& item : t->array()) {
            if (const std::string* s = item.if_string()) out.push_back(*s);
        }
    }
    return out;
}

// A data file of the folder, read whole; the reason in *error when it is not.
std::optional<TablePtr> read_table(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "cannot open " + file.string();
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    ReadResult r = read_notation(text.str(), NotationMode::data);
    if (!r.ok()) {
        *error = file.string() + ":" + std::to_string(r.error->line) + ":" + std::to_string(r.error->column) +
                 ": " + r.error->message;
        return std::nullopt;
    }
    if (!r.value.is_table()) {
        *error = file.string() + ": not a table";
        return std::nullopt;
    }
    return r.value.as_table();
}

SoundGroup group_of(const Table& t) {
    SoundGroup g;
    // Kept apart from files because an empty list and no list both leave files empty, and only a
    // group with a list may be appended to.
    g.has_files = t.get("files").is_table();
    g.files = string_list(t.get("files"));
    g.sounds = string_list(t.get("sounds"));
    g.stream = t.get("stream").truthy();
    g.keep = t.get("keep").truthy();
    return g;
}

// File names come from our own data, but they still become paths: one that
// climbs out of the files folder or is absolute is never opened.
bool plain_relative(const std::string& file) {
    // The check goes by path components, so sub/a.ogg and ..a pass, while a/../b is refused even
    // though it would stay inside the folder.
    const std::filesystem::path p(file);
    if (file.empty() || p.is_absolute()) return false;
    for (const auto& part : p) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

// A file read and decoded on a worker: asked for when its group is queued, so
// decoding overlaps the images' loading, and claimed when the group's turn
// comes.
struct SoundFetch {
    // The main thread fills path and mode before the job is pushed; the worker fills source,
    // error, not_a_file and fatal, which may be read only after done is seen true with acquire
    // order.
    std::string path;
    SourceMode mode = SourceMode::static_mode;
    std::shared_ptr<AudioSource> source;
    std::optional<std::string> error;  // a failure create_source reported
    bool not_a_file = false;
    bool fatal = false;  // a failure that is no std::exception: it ends its loader's share
    std::atomic<bool> dropped{false};
    std::atomic<bool> done{false};
};

// The threads take jobs from one channel and write results into the shared SoundFetch, which the
// main thread polls or waits on. Fetches started ahead by queue_load_group are kept in a map,
// where load_group_steps later picks them up.
class SoundFetcher {
public:
    explicit SoundFetcher(AudioBackend& backend) : m_backend(backend) {}
    ~SoundFetcher() {
        // The flag is set first so that jobs still queued are popped without being read. The nulls
        // come behind them in the channel and each ends one thread's loop, so as many are pushed
        // as there are threads. Joining here keeps the threads from outliving the members they
        // use.
        m_quitting.store(true, std::memory_order_release);
        for (std::size_t i = 0; i < m_threads.size(); ++i) m_jobs.push(nullptr);
        for (std::thread& t : m_threads) t.join();
    }
    SoundFetcher(const SoundFetcher&) = delete;
    SoundFetcher& operator=(const SoundFetcher&) = delete;

    /// Starts a file ahead of its group's turn, once per path and mode.
    void ahead(const std::string& path, SourceMode mode) {
        std::lock_guard lock(m_mutex);
        // A fresh slot holds null until submit fills it under the same lock; an existing one is
        // left alone, so a file shared by two queued groups is decoded once.
        auto [it, fresh] = m_ahead.try_emplace(key(path, mode));
        if (fresh) it->second = submit(path, mode);
    }
    /// The fetch started ahead for a file, or a new one.
    std::shared_ptr<SoundFetch> claim(const std::string& path, SourceMode mode) {
        std::lock_guard lock(m_mutex);
        // Claiming removes the entry, so a fetch has one claimant, and a later claim for the same
        // path and mode starts a new read.
        if (auto it = m_ahead.find(key(path, mode)); it != m_ahead.end()) {
            std::shared_ptr<SoundFetch> fetch = std::move(it->second);
            m_ahead.erase(it);
            return fetch;
        }
        return submit(path, mode);
    }
    /// Fetches started ahead that no group took are not needed any more.
    void drop_unclaimed() {
        std::lock_guard lock(m_mutex);
        for (auto& [k, fetch] : m_ahead) fetch->dropped.store(true, std::memory_order_relaxed);
        m_ahead.clear();
    }
    void wait(const SoundFetch& fetch) {
        std::unique_lock lock(m_done_mutex);
        m_done.wait(lock, [&] { return fetch.done.load(std::memory_order_acquire); });
    }

private:
    // The mode is part of the key because one group may want a file streamed and another want it
    // static, which takes two different sources.
    static std::string key(const std::string& path, SourceMode mode) {
        return path + '\n' + std::string(source_mode_name(mode));
    }
    // Under m_mutex.
    std::shared_ptr<SoundFetch> submit(const std::string& path, SourceMode mode) {
        // Threads start with the first job, so a database that loads nothing has none; m_mutex
        // keeps two callers from both starting them.
        if (m_threads.empty()) {
            for (int i = 0; i < loader_count; ++i) m_threads.emplace_back([this] { run(); });
        }
        auto fetch = std::make_shared<SoundFetch>();
        fetch->path = path;
        fetch->mode = mode;
        m_jobs.push(fetch);
        return fetch;
    }
    void run() {
        while (std::shared_ptr<SoundFetch> fetch = m_jobs.pop()) {
            if (!fetch->dropped.load(std::memory_order_relaxed) && !m_quitting.load(std::memory_order_acquire)) {
                read(*fetch);
            }
            {
                // done changes under the mutex that wait holds while testing it; without the lock
                // the notify could fall between a waiter's test and its sleep and be lost.
                std::lock_guard lock(m_done_mutex);
                fetch->done.store(true, std::memory_order_release);
            }
            m_done.notify_all();
        }
    }
    void read(SoundFetch& fetch) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(fetch.path, ec)) {
            fetch.not_a_file = true;
            return;
        }
        // An exception that left run would end the program through std::terminate, so it is caught
        // here and carried to the main thread as data to be logged.
        try {
            fetch.source = m_backend.create_source(fetch.path, fetch.mode);
        } catch (const std::exception& e) {
            fetch.error = e.what();
        } catch (...) {
            fetch.fatal = true;
        }
    }

    AudioBackend& m_backend;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<SoundFetch>, std::less<>> m_ahead;
    Channel<std::shared_ptr<SoundFetch>> m_jobs;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_quitting{false};
    std::mutex m_done_mutex;
    std::condition_variable m_done;
};

// The flags take any non-nil value by its truthiness, so an explicit false overrides an earlier
// true; the other fields ignore a value of the wrong type.
void SoundDef::apply(const Table& t) {
    if (const Value& v = t.get("files"); v.is_table()) files = string_list(v);
    if (const Value& v = t.get("stream"); !v.is_nil()) stream = v.truthy();
    if (const std::string* s = t.get("source_group").if_string()) source_group = *s;
    if (const std::string* s = t.get("mode").if_string()) mode = *s;
    // A number sets both ends, so 0.5 gives 0.5 to 0.5. A pair {0.4, 0.8} gives that range, with 1
    // for an entry that is no number, and a table shorter than two leaves the gain alone.
    if (const Value& v = t.get("gain"); v.is_number()) {
        gain_min = gain_max = v.as_number();
    } else if (const Table* pair = v.if_table(); pair && pair->length() >= 2) {
        gain_min = pair->at(1).number_or(1);
        gain_max = pair->at(2).number_or(1);
    }
    if (const Value& v = t.get("loop"); !v.is_nil()) loop = v.truthy();
    if (const Value& v = t.get("interruptible"); !v.is_nil()) interruptible = v.truthy();
    if (const double* d = t.get("seek").if_number()) seek = *d;
    if (const double* d = t.get("delay").if_number()) delay = *d;
    if (const double* d = t.get("chance").if_number()) chance = *d;
    if (const double* d = t.get("every").if_number()) every = static_cast<int>(*d);
    if (const double* d = t.get("ignore").if_number()) ignore = *d;
    if (const Value& v = t.get("ref_counted"); !v.is_nil()) ref_counted = v.truthy();
}

SoundDatabase::SoundDatabase(AudioBackend& backend, LogHub& logs, Random& random)
    : m_backend(backend), m_log(logs, "sound_db"), m_random(random), m_fetcher(std::make_unique<SoundFetcher>(backend)) {}

// Defined here because unique_ptr needs the complete SoundFetcher to delete it. Members are
// destroyed in reverse order, so the load routine goes before the fetcher joins its threads.
SoundDatabase::~SoundDatabase() = default;

bool SoundDatabase::init(const std::string& path, std::vector<std::string> overrides,
                         std::optional<std::string> files_path) {
    namespace fs = std::filesystem;
    m_path = path;
    m_files_path = files_path.value_or((fs::path(path) / "files").string());
    m_overrides = std::move(overrides);

    std::string error;
    auto fail = [&] {
        m_log.error("sound data not loaded: %s", error);
        return false;
    };
    auto settings = read_table(fs::path(path) / "settings.tbl", &error);
    if (!settings) return fail();
    if (const Table* groups = (*settings)->get("source_groups").if_table()) {
        groups->for_each([&](const Key& k, const Value& v) {
            if (!k.is_string()) return;
            SourceGroup g;
            if (const Table* t = v.if_table()) {
                g.max_sources = static_cast<int>(t->get("max_sources").number_or(1));
                g.gain_factor = t->get("gain_factor").number_or(1);
            }
            m_source_groups[k.string()] = g;
            m_active.try_emplace(k.string());
        });
    }

    auto add_sounds = [&](const Table& sounds) {
        sounds.for_each([&](const Key& k, const Value& v) {
            const Table* t = v.if_table();
            if (!k.is_string() || !t) return;
            SoundDef def;
            def.apply(*t);
            if (def.files.empty()) m_log.error("sound %s names no files", k.string());
            m_sounds[k.string()] = std::move(def);
        });
    };
    auto sounds = read_table(fs::path(path) / "sounds.tbl", &error);
    if (!sounds) return fail();
    add_sounds(**sounds);

    auto groups = read_table(fs::path(path) / "groups.tbl", &error);
    if (!groups) return fail();
    (*groups)->for_each([&](const Key& k, const Value& v) {
        if (const Table* t = v.if_table(); k.is_string() && t) {
            m_groups[k.string()] = std::make_shared<SoundGroup>(group_of(*t));
        }
    });

    const fs::path extra_file = fs::path(path) / "extra.tbl";
    TablePtr extra;
    std::error_code ec;
    // A missing extra.tbl is normal and skipped, but one that exists and cannot be read fails init
    // like the required files.
    if (fs::exists(extra_file, ec)) {
        auto read = read_table(extra_file, &error);
        if (!read) return fail();
        extra = *read;
        // Stored before the appends below, which look up their sounds in m_sounds. An id already
        // defined is replaced whole, not merged.
        if (const Table* more = extra->get("sounds").if_table()) add_sounds(*more);
    }
    for (const auto& [id, def] : m_sounds) m_extras.try_emplace(id);

    if (const Table* entries = extra ? extra->get("groups").if_table() : nullptr) {
        // Replacements first, then appends, then aliases, so an append or an
        // alias may name a group the same file defines.
        auto each = [&](auto&& f) {
            entries->for_each([&](const Key& k, const Value& v) {
                if (const Table* t = v.if_table(); k.is_string() && t) f(k.string(), *t);
            });
        };
        each([&](const std::string& name, const Table& t) {
            if (!t.get("append").truthy() && !t.get("alias").is_string()) {
                m_groups[name] = std::make_shared<SoundGroup>(group_of(t));
            }
        });
        each([&](const std::string& name, const Table& t) {
            if (!t.get("append").truthy()) return;
            auto it = m_groups.find(name);
            if (it == m_groups.end() || !it->second->has_files) {
                m_log.error("sound group %s cannot be appended to: it has no files list", name);
                return;
            }
            std::vector<std::string>& files = it->second->files;
            auto add = [&](const std::string& f) {
                // A file already listed is not added again: files a, b with an append of b, c
                // become a, b, c.
                if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
            };
            for (const std::string& id : string_list(t.get("sounds"))) {
                if (auto s = m_sounds.find(id); s != m_sounds.end()) {
                    for (const std::string& f : s->second.files) add(f);
                }
            }
            for (const std::string& f : string_list(t.get("files"))) add(f);
        });
        each([&](const std::string& name, const Table& t) {
            const std::string* other = t.get("alias").if_string();
            if (!other || t.get("append").truthy()) return;
            auto it = m_groups.find(*other);
            if (it == m_groups.end()) {
                m_log.error("sound group %s is an alias of unknown group %s", name, *other);
                return;
            }
            // Both names point to one record but are counted apart in m_group_uses, so loading
            // both gives their files two uses, and each name needs its own unload.
            m_groups[name] = it->second;
        });
    }
    return true;
}

// Duplicates are kept and the callers skip repeats, so the first entry decides a file's mode: the
// group's own list comes before the files of its sounds. report is off when queueing, so an
// unknown sound is not logged twice.
std::vector<SoundDatabase::FileEntry> SoundDatabase::group_files(const SoundGroup& group, bool report) const {
    std::vector<FileEntry> out;
    for (const std::string& f : group.files) out.push_back(FileEntry{f, group.stream});
    for (const std::string& id : group.sounds) {
        auto s = m_sounds.find(id);
        if (s == m_sounds.end()) {
            if (report) m_log.error("sound group names unknown sound %s", id);
            continue;
        }
        for (const std::string& f : s->second.files) out.push_back(FileEntry{f, s->second.stream});
    }
    return out;
}

// An empty result means the name was refused. The first override that has the file wins: with
// overrides x, y and only y holding a.ogg, the path ends in _ov/y/a.ogg. The plain path is
// returned unchecked; a missing file shows up when a loader reads it.
std::string SoundDatabase::resolve_path(const std::string& file) const {
    namespace fs = std::filesystem;
    if (!plain_relative(file)) return {};
    for (const std::string& ov : m_overrides) {
        const fs::path candidate = fs::path(m_files_path) / "_ov" / ov / file;
        std::error_code ec;
        if (plain_relative(ov) && fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return (fs::path(m_files_path) / file).string();
}

SourceMode SoundDatabase::mode_of(const FileEntry& entry) const {
    return global_source_mode.value_or(entry.stream ? SourceMode::stream : SourceMode::static_mode);
}

void SoundDatabase::queue_load_group(const std::string& name) {
    m_load_queue.push_back(name);
    ++m_groups_total;
    // True only for the first group put into an idle queue, which starts a new run; failures of
    // the last run stay readable until then. queue_load_done has already zeroed the total.
    if (m_load_queue.size() == 1 && !m_load_current) {
        m_progress = 0;
        m_groups_done = 0;
        m_failed_groups.clear();
    }
    // Only decoding starts here; the group is counted and stored in its turn.
    auto found = m_groups.find(name);
    // An unknown group is reported in its turn, and one already in use only needs its count
    // raised, so neither has files to decode.
    if (found == m_groups.end() || m_group_uses.contains(name)) return;
    std::set<std::string, std::less<>> seen;
    for (const FileEntry& entry : group_files(*found->second, false)) {
        if (m_pools.contains(entry.name) || !seen.insert(entry.name).second) continue;
        if (const std::string path = resolve_path(entry.name); !path.empty()) m_fetcher->ahead(path, mode_of(entry));
    }
}

// With yielding, the coroutine hands control back each tick while a fetch is pending; without, it
// blocks on the fetcher and runs to its end in one resume. name is taken by value because the
// frame can outlive the caller's argument.
Task<bool> SoundDatabase::load_group_steps(std::string name, bool yielding) {
    auto found = m_groups.find(name);
    if (found == m_groups.end()) {
        m_log.error("sound group %s not found", name);
        co_return false;
    }
    if (auto uses = m_group_uses.find(name); uses != m_group_uses.end()) {
        ++uses->second;
        m_log.info("sounds %s already loaded", name);
        co_return true;
    }
    m_group_uses[name] = 1;
    m_group_progress = 0;
    const auto started = std::chrono::steady_clock::now();
    const std::shared_ptr<SoundGroup> group = found->second;
    const std::vector<FileEntry> files = group_files(*group);

    // Files are dealt to the loaders' shares in turn, and their results are
    // taken share by share, so the lines they log come in a fixed order.
    struct Claimed {
        std::string file;
        std::shared_ptr<SoundFetch> fetch;
    };
    std::vector<std::vector<Claimed>> shares(loader_count);
    bool ok = true;
    std::size_t cursor = 0;
    std::set<std::string, std::less<>> sent;
    for (const FileEntry& entry : files) {
        if (m_pools.contains(entry.name)) {
            // A loaded file gains one use per group, not per mention, to match the single release
            // in unload_group.
            if (!sent.contains(entry.name)) ++m_source_uses[entry.name];
            sent.insert(entry.name);
            continue;
        }
        if (!sent.insert(entry.name).second) continue;  // listed twice: load it once
        const std::string path = resolve_path(entry.name);
        if (path.empty()) {
            m_log.error("Failed to create audio source for file: %s. Error: %s", entry.name, "Not a plain file name");
            ok = false;
            continue;
        }
        // With ten files to load, share 0 holds the first and ninth and share 1 the second and
        // tenth, so results are taken in the order 1, 9, 2, 10, 3 and so on.
        shares[cursor].push_back(Claimed{entry.name, m_fetcher->claim(path, mode_of(entry))});
        cursor = (cursor + 1) % shares.size();
    }

    for (std::vector<Claimed>& share : shares) {
        for (Claimed& c : share) {
            while (!c.fetch->done.load(std::memory_order_acquire)) {
                if (yielding) co_await next_tick();
                else m_fetcher->wait(*c.fetch);
            }
            SoundFetch& f = *c.fetch;
            if (f.fatal) {
                // What the share delivered before still counts; the rest is lost.
                m_log.error("Thread error:%s", "unknown failure");
                ok = false;
                break;
            }
            if (f.not_a_file || f.error) {
                m_log.error("Failed to create audio source for file: %s. Error: %s", f.path,
                            f.error ? *f.error : std::string("Not a file"));
                ok = false;
                continue;
            }
            m_pools[c.file] = {std::move(f.source)};
            m_source_uses[c.file] = 1;
        }
    }
    m_group_progress = 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    m_log.info("Done loading sounds from group %s - time: %s", name, took.count());
    co_return ok;
}

namespace {

// If the load throws, *ok is never written, so callers set it to false first. The pointer must
// stay valid until the routine ends: m_load_ok is a member, and load_group's local lives through
// its single resume.
Task<void> store_result(Task<bool> load, bool* ok) {
    *ok = co_await std::move(load);
}

}  // namespace

// Each call resumes the current group once. When that group finishes, the loop goes straight on to
// the next, so groups whose files are ready can complete in one call, and false is returned only
// when a load is waiting.
bool SoundDatabase::queue_load_done() {
    if (!m_load_current && m_load_queue.empty()) {
        m_progress = 1;
        m_groups_total = 0;
        return true;
    }
    for (;;) {
        if (m_load_current) {
            if (!m_load_routine) {
                m_load_ok = false;
                auto load = load_group_steps(*m_load_current, true);
                m_load_routine = Routine::start(store_result(std::move(load), &m_load_ok));
            }
            const RoutineState state = m_load_routine->resume();
            if (state == RoutineState::suspended) {
                // m_group_progress is 0 from a group's start and 1 at its end, so with 4 groups, 1
                // of them done and the second waiting, this gives (1 + 0) / 4 = 0.25.
                m_progress = (m_groups_done + m_group_progress) / m_groups_total;
                return false;
            }
            if (state == RoutineState::failed) {
                m_log.error("Error in sound_db load coro: %s", m_load_routine->error() + "\n" +
                                                                    m_load_routine->trace_text());
                m_load_ok = false;
            }
            m_load_routine.reset();
            ++m_groups_done;
            if (m_load_ok) {
                m_log.info("group %s done (%d/%d)", *m_load_current, m_groups_done, m_groups_total);
            } else {
                m_log.error("group %s failed (%d/%d)", *m_load_current, m_groups_done, m_groups_total);
                m_failed_groups.push_back(*m_load_current);
            }
            m_load_current.reset();
        }
        if (m_load_queue.empty()) break;
        m_load_current = m_load_queue.front();
        m_load_queue.erase(m_load_queue.begin());
    }
    m_log.info("sound queue loaded");
    // Some can be left over: when two groups want a file in different modes, the first load fills
    // the pool and the second group never claims its own fetch.
    m_fetcher->drop_unclaimed();
    m_progress = 1;
    m_groups_total = 0;
    return true;
}

// Blocks the calling thread until the group's files are done, as the steps never yield here. A
// thrown error ends in a state other than finished and so gives false.
bool SoundDatabase::load_group(const std::string& name) {
    bool ok = false;
    auto load = load_group_steps(name, false);
    auto routine = Routine::start(store_result(std::move(load), &ok));
    return routine->resume() == RoutineState::finished && ok;
}

void SoundDatabase::unload_group(const std::string& name) {
    auto uses = m_group_uses.find(name);
    if (uses == m_group_uses.end()) {
        m_log.error("sound group %s not loaded. cannot unload", name);
        return;
    }
    if (--uses->second > 0) {
        m_log.info("sound group %s still in use", name);
        return;
    }
    auto found = m_groups.find(name);
    // The entry stays with a count of 0, so the sources remain loaded and a later load only raises
    // it to 1 again.
    if (found != m_groups.end() && found->second->keep) {
        m_log.info("sound group %s has keep flag. skipping unload", name);
        return;
    }
    m_group_uses.erase(uses);
    if (found == m_groups.end()) return;
    std::set<std::string, std::less<>> done;
    for (const FileEntry& entry : group_files(*found->second)) {
        if (!done.insert(entry.name).second) continue;
        auto pool = m_pools.find(entry.name);
        if (pool == m_pools.end()) continue;
        for (auto& source : pool->second) source->stop();
        int& count = m_source_uses[entry.name];
        // With two groups holding the file the count goes from 2 to 1 and the pool stays; the last
        // release removes both entries, so a file without a pool has no use count either.
        if (--count < 1) {
            m_pools.erase(pool);
            m_source_uses.erase(entry.name);
        }
    }
}

std::shared_ptr<const SoundGroup> SoundDatabase::group(std::string_view name) const {
    auto it = m_groups.find(name);
    return it == m_groups.end() ? nullptr : it->second;
}

std::optional<int> SoundDatabase::group_uses(std::string_view name) const {
    auto it = m_group_uses.find(name);
    if (it == m_group_uses.end()) return std::nullopt;
    return it->second;
}

int SoundDatabase::source_uses(std::string_view file) const {
    auto it = m_source_uses.find(file);
    return it == m_source_uses.end() ? 0 : it->second;
}

// An unknown file gives a static empty vector, which outlives the call. A reference to a real pool
// ends when unload_group erases it.
const std::vector<std::shared_ptr<AudioSource>>& SoundDatabase::pool(std::string_view file) const {
    static const std::vector<std::shared_ptr<AudioSource>> none;
    auto it = m_pools.find(file);
    return it == m_pools.end() ? none : it->second;
}

}  // namespace zq
