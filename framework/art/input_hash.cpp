/*
 * Folds the generator's inputs and the running program into one 64-bit hash, and checks a kept
 * hash file against it. That file holds the hash on its first line and then the lines group_list
 * makes; outputs_current reads this layout back, so the two must change together.
 */
#include "framework/art/input_hash.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zq::art {

namespace {

struct Fnv64 {
    std::uint64_t h = 14695981039346656037ull;
    void add(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
    }
    void add(const std::string& s) { add(s.data(), s.size() + 1); }  // with its end, so names do not run together
};

bool add_file(Fnv64& f, const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    char buf[1 << 16];
    while (in) {
        in.read(buf, sizeof buf);
        // The last read comes up short and ends the loop, but gcount still gives its bytes, so the
        // tail is hashed too.
        f.add(buf, static_cast<std::size_t>(in.gcount()));
    }
    return true;
}

}  // namespace

std::string input_hash(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& program) {
    Fnv64 f;
    for (const auto& root : inputs) {
        f.add(root.generic_string());
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_regular_file(root, ec)) files.push_back(root);
        // When the root is a plain file, this sets ec and the loop is skipped, leaving just the
        // file pushed above.
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec)) files.push_back(it->path());
        }
        // Directory order is unspecified; unsorted, the same tree could give another hash.
        std::sort(files.begin(), files.end());
        for (const auto& p : files) {
            f.add(std::filesystem::relative(p, root, ec).generic_string());
            add_file(f, p);
        }
    }
    if (!add_file(f, "/proc/self/exe")) add_file(f, program);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(f.h));
    return hex;
}

std::string group_list(const std::vector<std::string>& groups) {
    std::string out;
    for (const std::string& g : groups) out += g + "\n";
    return out;
}

bool outputs_current(const std::filesystem::path& out, const std::filesystem::path& hash_file, const std::string& hash) {
    std::ifstream in(hash_file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != hash) return false;
    std::error_code ec;
    bool any = false;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        any = true;
        // A line "towers" needs both towers.atlas and towers_1.png in `out`.
        if (!std::filesystem::is_regular_file(out / (line + ".atlas"), ec) ||
            !std::filesystem::is_regular_file(out / (line + "_1.png"), ec))
            return false;
    }
    // A matching hash with no group listed counts as out of date.
    return any;
}

}  // namespace zq::art
