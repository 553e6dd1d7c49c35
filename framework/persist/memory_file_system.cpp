/*
 * Keeps contents and permission bits in maps keyed by path string and sends mutating calls through
 * step(), which logs and counts them and may fail them. That happens before files or modes change,
 * so a failed or killed call leaves both as they were. Handles lead to paths through m_open, so
 * open_new must come before write, sync or close. Reading, listing and make_folders are not
 * counted.
 */
#include "framework/persist/memory_file_system.hpp"

namespace zq {

void MemoryFileSystem::inject(std::size_t step, Fault fault) {
    // Counting restarts here, so inject(2, Fault::fail) hits the third counted call made after it.
    reset_steps();
    m_fault_at = step;
    m_fault = fault;
}

void MemoryFileSystem::reset_steps() {
    m_count = 0;
    steps.clear();
}

FsError MemoryFileSystem::step(const std::string& what) {
    const std::size_t n = m_count++;
    steps.push_back(what);
    // An empty fail_matching has to be ruled out first, since every string starts with the empty
    // one.
    if (!fail_matching.empty() && what.starts_with(fail_matching)) return "injected failure at " + what;
    if (m_fault_at && *m_fault_at == n) {
        // Disarmed before the throw or return, so the fault fires once and a retry or cleanup can
        // go on.
        m_fault_at.reset();
        if (m_fault == Fault::die) throw SimulatedDeath("died at " + what);
        return "injected failure at " + what;
    }
    return std::nullopt;
}

FileRead MemoryFileSystem::read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    FileRead r;
    const std::string p = path.string();
    if (unreadable.contains(p)) {
        r.status = FileRead::Status::failed;
        r.message = "input/output error";
        return r;
    }
    auto it = files.find(p);
    if (it == files.end()) {
        r.message = "no such file";
        return r;
    }
    // A file of exactly max_bytes is read; one byte more fails rather than coming back cut short.
    if (it->second.size() > max_bytes) {
        r.status = FileRead::Status::failed;
        r.message = "file too large: " + p;
        return r;
    }
    r.status = FileRead::Status::ok;
    r.text = it->second;
    return r;
}

FsError MemoryFileSystem::open_new(const std::filesystem::path& path, Handle& out) {
    const std::string p = path.string();
    if (auto e = step("open " + p)) return e;
    files[p].clear();
    modes[p] = 0600;
    out = m_next++;
    m_open[out] = p;
    return std::nullopt;
}

FsError MemoryFileSystem::write(Handle h, std::string_view bytes) {
    auto it = m_open.find(h);
    if (it == m_open.end()) return "bad handle";
    if (auto e = step("write " + it->second)) return e;
    files[it->second].append(bytes);
    return std::nullopt;
}

FsError MemoryFileSystem::sync(Handle h) {
    auto it = m_open.find(h);
    if (it == m_open.end()) return "bad handle";
    return step("sync " + it->second);
}

FsError MemoryFileSystem::close(Handle h) {
    auto it = m_open.find(h);
    if (it == m_open.end()) return "bad handle";
    // Copied because the erase destroys the string that step() still needs.
    const std::string p = it->second;
    m_open.erase(it);  // a failed close still releases the handle, as POSIX does
    return step("close " + p);
}

FsError MemoryFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::string f = from.string();
    const std::string t = to.string();
    // A missing source returns before step(), so it is not logged and uses up no step number.
    if (!files.contains(f)) return "no such file " + f;
    if (auto e = step("rename " + f + " " + t)) return e;
    files[t] = std::move(files[f]);
    files.erase(f);
    // The permission bits follow the contents to the new name.
    modes[t] = modes[f];
    modes.erase(f);
    return std::nullopt;
}

FsError MemoryFileSystem::sync_folder(const std::filesystem::path& dir) {
    return step("sync_folder " + dir.string());
}

FsError MemoryFileSystem::remove(const std::filesystem::path& path) {
    const std::string p = path.string();
    if (!files.contains(p)) return "no such file " + p;
    if (auto e = step("remove " + p)) return e;
    files.erase(p);
    modes.erase(p);
    return std::nullopt;
}

std::vector<std::string> MemoryFileSystem::list(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& [p, text] : files) {
        const std::filesystem::path fp(p);
        // Direct children only: for "/save", "/save/a" is listed and "/save/b/c" is not.
        if (fp.parent_path() == dir) names.push_back(fp.filename().string());
    }
    return names;
}

FsError MemoryFileSystem::make_folders(const std::filesystem::path&) {
    return std::nullopt;
}

}  // namespace zq
