/*
 * Stores each named table as one file in the save folder and keeps two caches beside it: the table
 * callers share, and the text last known to be on disk. Loads answer from the caches before
 * reading the file, and writes compare against the text to skip unchanged data. A name whose file
 * could not be read or parsed is remembered, so that a later table write moves the file aside
 * before replacing it. Changes on disk raise a pending flag that only a successful commit clears.
 * Run start() first, since it creates the folder.
 */
#include "framework/persist/storage_io.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "framework/core/notation.hpp"
#include "framework/persist/saved_text.hpp"

namespace zq {

std::int64_t system_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Gives twelve digits in local time, starting with a two-digit year. Stamps can repeat within a
// second or when the clock goes back, so they are not unique by themselves.
std::string local_stamp(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%y%m%d%H%M%S", &tm);
    return std::string(buf, n);
}

GenericStorageIo::GenericStorageIo(FileSystem& fs, std::filesystem::path dir, LogHub& hub, WallClock clock,
                                   SaveLimits limits)
    : m_fs(fs), m_dir(std::move(dir)), m_log(hub, "storage_io_generic"), m_clock(std::move(clock)), m_limits(limits) {}

std::filesystem::path GenericStorageIo::path_of(const std::string& name) const {
    return m_dir / (name + std::string(extension));
}

bool GenericStorageIo::start() {
    if (auto e = m_fs.make_folders(m_dir)) {
        m_log.error("cannot use save folder. %s", *e);
        return false;
    }
    for (const std::string& name : remove_stale_temporaries(m_fs, m_dir)) {
        m_log.info("removed temporary %s of an unfinished write", name);
    }
    return true;
}

IoLoad GenericStorageIo::load_file(const std::string& name, bool force_load) {
    // After a forced load the cache holds a different table, so changes made to one obtained
    // earlier no longer show up in later loads.
    if (force_load) {
        m_cache_str.erase(name);
        m_cache_data.erase(name);
    }
    if (auto it = m_cache_data.find(name); it != m_cache_data.end()) {
        m_log.debug("loading file %s from cache_data", name);
        return {true, it->second};
    }
    std::string text;
    if (auto it = m_cache_str.find(name); it != m_cache_str.end()) {
        m_log.debug("loading file %s from cache_str", name);
        text = it->second;
    } else {
        m_log.debug("loading file %s from filesystem", name);
        FileRead r = m_fs.read_file(path_of(name), m_limits.max_bytes);
        // With no file there is nothing to protect, so the unreadable mark is cleared; the failed
        // case below sets it instead.
        if (r.status == FileRead::Status::missing) {
            m_log.info("error reading %s. %s", name, r.message);
            m_unreadable.erase(name);
            return {};
        }
        if (r.status == FileRead::Status::failed) {
            m_log.error("error reading %s", name);
            m_unreadable.insert(name);
            return {};
        }
        text = std::move(r.text);
    }
    std::string error;
    auto table = read_saved_text(text, m_limits, &error);
    if (!error.empty()) {
        // The bytes were read but make no valid table. The mark keeps them from being overwritten
        // by the next write_file.
        m_log.error("error parsing %s. %s", name, error);
        m_unreadable.insert(name);
        return {};
    }
    m_unreadable.erase(name);
    // A readable file without a table counts as success but is not cached, so the next load reads
    // the disk again.
    if (!table) return {true, nullptr};
    m_cache_str[name] = std::move(text);
    m_cache_data[name] = *table;
    return {true, *table};
}

bool GenericStorageIo::keep_aside_if_unreadable(const std::string& name) {
    if (!m_unreadable.contains(name)) return true;
    std::string aside = name + "_unreadable_" + local_stamp(m_clock());
    const auto existing = m_fs.list(m_dir);
    // Looks for a free name so an earlier kept file is not replaced. If settings_unreadable_ plus
    // the stamp is taken, it tries the same name ending in _2, then _3.
    for (int n = 2; std::find(existing.begin(), existing.end(), aside + std::string(extension)) != existing.end();
         ++n) {
        aside = name + "_unreadable_" + local_stamp(m_clock()) + "_" + std::to_string(n);
    }
    // On failure the mark stays, so the write is refused and the next one tries the move again.
    if (auto e = m_fs.rename(path_of(name), path_of(aside))) {
        m_log.error("cannot keep unreadable %s aside, not writing over it. %s", name, *e);
        return false;
    }
    m_log.warning("kept unreadable %s aside as %s", name, aside);
    m_unreadable.erase(name);
    m_pending = true;
    return true;
}

bool GenericStorageIo::write_file(const std::string& name, const TablePtr& table) {
    if (!table) return false;
    std::string text;
    try {
        // Serializing comes before any cache or disk change, so a table that cannot be written
        // leaves both as they were.
        text = serialize_table(*table);
    } catch (const NotationWriteError& e) {
        m_log.error("cannot write %s. %s", name, e.what());
        return false;
    }
    if (auto it = m_cache_str.find(name); it != m_cache_str.end() && it->second == text) {
        // The cache says the file holds this text; believe it only when the
        // disk agrees, since something outside this run may have changed it.
        const FileRead r = m_fs.read_file(path_of(name), m_limits.max_bytes);
        if (r.status == FileRead::Status::ok && r.text == text) {
            m_log.debug("written file %s has no changes. skipping...", name);
            // The caller may pass another table with equal content; from now on loads return that
            // one.
            m_cache_data[name] = table;
            return true;
        }
    }
    // Both caches are filled before the disk is touched. If a step below fails, only the text is
    // dropped: loads still return the caller's table, and the next write cannot be skipped as
    // unchanged.
    m_cache_str[name] = text;
    m_cache_data[name] = table;
    m_log.debug("writing file %s.", name);
    if (!keep_aside_if_unreadable(name)) {
        m_cache_str.erase(name);
        return false;
    }
    if (auto e = write_file_durably(m_fs, path_of(name), text, m_limits.write_chunk)) {
        m_log.error("error writing %s. %s", name, *e);
        m_cache_str.erase(name);
        return false;
    }
    m_pending = true;
    return true;
}

bool GenericStorageIo::remove_file(const std::string& name) {
    // Cached state goes first, so even after a failed removal the next load looks at the disk.
    m_cache_str.erase(name);
    m_cache_data.erase(name);
    m_unreadable.erase(name);
    m_log.debug("removing file %s", name);
    if (auto e = m_fs.remove(path_of(name))) {
        m_log.debug("cannot remove %s. %s", name, *e);
        return false;
    }
    m_pending = true;
    return true;
}

bool GenericStorageIo::commit() {
    // Syncs the whole folder, so one commit covers every earlier write, rename and removal. After
    // a failure the pending flag stays up.
    if (auto e = m_fs.sync_folder(m_dir)) {
        m_log.error("error committing save folder. %s", *e);
        return false;
    }
    m_pending = false;
    return true;
}

void GenericStorageIo::share(const std::string& name, const TablePtr& table) {
    // The first table registered wins, and a cached one is never replaced. No text is recorded, so
    // the first write cannot be skipped as unchanged.
    if (table && !m_cache_data.contains(name)) m_cache_data[name] = table;
}

bool GenericStorageIo::rename_file(const std::string& from, const std::string& to) {
    if (auto e = m_fs.rename(path_of(from), path_of(to))) {
        m_log.error("cannot rename %s to %s. %s", from, to, *e);
        return false;
    }
    // Both names are forgotten only after the rename succeeds, since the old one has no file any
    // more and the new one has other content.
    for (const std::string* n : {&from, &to}) {
        m_cache_str.erase(*n);
        m_cache_data.erase(*n);
        m_unreadable.erase(*n);
    }
    m_pending = true;
    return true;
}

FileRead GenericStorageIo::read_bytes(const std::string& name) {
    return m_fs.read_file(path_of(name), m_limits.max_bytes);
}

bool GenericStorageIo::write_bytes(const std::string& name, std::string_view bytes) {
    // These bytes are not parsed here, so cached data would no longer match the file; the next
    // load reads it afresh.
    m_cache_str.erase(name);
    m_cache_data.erase(name);
    if (auto e = write_file_durably(m_fs, path_of(name), bytes, m_limits.write_chunk)) {
        m_log.error("error writing %s. %s", name, *e);
        return false;
    }
    m_pending = true;
    return true;
}

}  // namespace zq
