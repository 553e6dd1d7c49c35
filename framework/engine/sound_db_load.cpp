// The sound database's data files, load queue, loader threads and use counts.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "framework/core/notation.hpp"
#include "framework/engine/sound_channel.hpp"
#include "framework/engine/sound_db.hpp"

namespace zq {

namespace {

constexpr int loader_count = 8;
// Polls of the loaders' channels between two frames of a queued load.
constexpr int polls_per_step = 1000;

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
    g.has_files = t.get("files").is_table();
    g.files = string_list(t.get("files"));
    g.sounds = string_list(t.get("sounds"));
    g.stream = t.get("stream").truthy();
    g.keep = t.get("keep").truthy();
    return g;
}

// What a loader sends back.
struct LoaderMessage {
    std::string kind;  // "OK", "ERROR" or "DONE"
    std::shared_ptr<AudioSource> source;
    std::string text;    // the error text
    std::string target;  // the file name (OK) or the path (ERROR)
};

// One loader thread and its two channels. It lives for one group's load.
struct Loader {
    Channel<std::string> in;
    Channel<LoaderMessage> out;
    std::atomic<bool> running{true};
    std::string error;  // written before `running` clears, read after
    std::thread thread;

    explicit Loader(AudioBackend& backend) {
        thread = std::thread([this, &backend] { run(backend); });
    }

    // A load dropped half way (the database going away) must still end the
    // thread: take its messages until it has delivered its DONE.
    ~Loader() {
        in.push("QUIT");
        while (running.load(std::memory_order_acquire)) {
            if (!out.try_pop()) std::this_thread::yield();
        }
        thread.join();
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void run(AudioBackend& backend) {
        try {
            for (;;) {
                std::string path = in.pop();
                if (path == "QUIT") break;
                const std::string mode = in.pop();
                std::string file = in.pop();
                std::error_code ec;
                if (!std::filesystem::is_regular_file(path, ec)) {
                    out.push(LoaderMessage{"ERROR", nullptr, "Not a file", path});
                    continue;
                }
                try {
                    auto source =
                        backend.create_source(path, source_mode_from(mode).value_or(SourceMode::static_mode));
                    out.push(LoaderMessage{"OK", std::move(source), {}, std::move(file)});
                } catch (const std::exception& e) {
                    out.push(LoaderMessage{"ERROR", nullptr, e.what(), path});
                }
            }
            out.supply(LoaderMessage{"DONE", nullptr, {}, {}});
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown failure";
        }
        running.store(false, std::memory_order_release);
    }
};

// File names come from our own data, but they still become paths: one that
// climbs out of the files folder or is absolute is never opened.
bool plain_relative(const std::string& file) {
    const std::filesystem::path p(file);
    if (file.empty() || p.is_absolute()) return false;
    for (const auto& part : p) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

void SoundDef::apply(const Table& t) {
    if (const Value& v = t.get("files"); v.is_table()) files = string_list(v);
    if (const Value& v = t.get("stream"); !v.is_nil()) stream = v.truthy();
    if (const std::string* s = t.get("source_group").if_string()) source_group = *s;
    if (const std::string* s = t.get("mode").if_string()) mode = *s;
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
    : m_backend(backend), m_log(logs, "sound_db"), m_random(random) {}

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
    if (fs::exists(extra_file, ec)) {
        auto read = read_table(extra_file, &error);
        if (!read) return fail();
        extra = *read;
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
            m_groups[name] = it->second;
        });
    }
    return true;
}

std::vector<SoundDatabase::FileEntry> SoundDatabase::group_files(const SoundGroup& group) const {
    std::vector<FileEntry> out;
    for (const std::string& f : group.files) out.push_back(FileEntry{f, group.stream});
    for (const std::string& id : group.sounds) {
        auto s = m_sounds.find(id);
        if (s == m_sounds.end()) {
            m_log.error("sound group names unknown sound %s", id);
            continue;
        }
        for (const std::string& f : s->second.files) out.push_back(FileEntry{f, s->second.stream});
    }
    return out;
}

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

void SoundDatabase::queue_load_group(const std::string& name) {
    m_load_queue.push_back(name);
    ++m_groups_total;
    if (m_load_queue.size() == 1 && !m_load_current) {
        m_progress = 0;
        m_groups_done = 0;
        m_failed_groups.clear();
    }
}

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

    std::vector<std::unique_ptr<Loader>> loaders;
    for (int i = 0; i < loader_count; ++i) loaders.push_back(std::make_unique<Loader>(m_backend));

    bool ok = true;
    std::size_t cursor = 0;
    std::set<std::string, std::less<>> sent;
    for (const FileEntry& entry : files) {
        const SourceMode mode =
            global_source_mode.value_or(entry.stream ? SourceMode::stream : SourceMode::static_mode);
        if (m_pools.contains(entry.name)) {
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
        Loader& loader = *loaders[cursor];
        loader.in.push(path);
        loader.in.push(std::string(source_mode_name(mode)));
        loader.in.push(entry.name);
        cursor = (cursor + 1) % loaders.size();
    }
    for (auto& loader : loaders) loader->in.push("QUIT");

    auto take = [&](LoaderMessage& m) {
        if (m.kind == "ERROR") {
            m_log.error("Failed to create audio source for file: %s. Error: %s", m.target, m.text);
            ok = false;
        } else if (m.kind == "OK") {
            m_pools[m.target] = {std::move(m.source)};
            m_source_uses[m.target] = 1;
        }
    };
    int polls = 0;
    while (!loaders.empty()) {
        Loader& first = *loaders.front();
        if (first.running.load(std::memory_order_acquire)) {
            if (auto m = first.out.try_pop()) {
                if (m->kind == "DONE") {
                    loaders.erase(loaders.begin());
                } else {
                    take(*m);
                }
            } else if (!yielding) {
                std::this_thread::yield();
            }
        } else {
            // What it delivered before it died still counts.
            while (auto m = first.out.try_pop()) take(*m);
            m_log.error("Thread error:%s", first.error);
            ok = false;
            loaders.erase(loaders.begin());
        }
        if (yielding && ++polls >= polls_per_step) {
            polls = 0;
            co_await next_tick();
        }
    }
    m_group_progress = 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    m_log.info("Done loading sounds from group %s - time: %s", name, took.count());
    co_return ok;
}

namespace {

Task<void> store_result(Task<bool> load, bool* ok) {
    *ok = co_await std::move(load);
}

}  // namespace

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
    m_progress = 1;
    m_groups_total = 0;
    return true;
}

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

const std::vector<std::shared_ptr<AudioSource>>& SoundDatabase::pool(std::string_view file) const {
    static const std::vector<std::shared_ptr<AudioSource>> none;
    auto it = m_pools.find(file);
    return it == m_pools.end() ? none : it->second;
}

}  // namespace zq
