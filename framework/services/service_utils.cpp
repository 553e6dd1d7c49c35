/*
 * Works out where native libraries lie and what their files are called, builds picker filters,
 * reads strings from native functions and pays rewards into a slot. Apart from deliver_rewards,
 * which changes the slot through the caller's load and save functions, the results depend on the
 * arguments alone.
 */
#include "framework/services/service_utils.hpp"

#include <algorithm>

namespace zq {
namespace {

std::string backslashed(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

}  // namespace

// An empty text and nothing differ: empty leaves the search to the system, nothing means the
// system is unknown. A fused program gets the empty text before its system is looked at.
std::optional<std::string> library_path(const LibraryPlatform& p) {
    if (p.fused) return std::string();
    const std::string base = p.source_base + "/platform/bin";
    if (p.os == "Windows") return p.debug_build ? backslashed(base + "/" + p.os + "." + p.arch) : std::string();
    if (p.os == "OS X") return base + "/macOS";
    if (p.os == "iOS") return base + "/iOS";
    if (p.os == "Linux" || p.os == "Android") return base + "/" + p.os;
    return std::nullopt;
}

std::string library_file(const LibraryPlatform& p, const std::string& name) {
    if (p.fused) return p.os == "Windows" ? name + ".dll" : name;
    // An unknown system has no folder. The empty text stands in, and the bare name is returned at
    // the end.
    const std::string folder = library_path(p).value_or("");
    if (p.os == "Windows") return p.debug_build ? backslashed(folder + "/" + name + ".dll") : name + ".dll";
    if (p.os == "OS X") return folder + "/lib" + name + ".dylib";
    if (p.os == "iOS") return folder + "/lib" + name + ".a";
    if (p.os == "Linux" || p.os == "Android") return folder + "/lib" + name + ".so";
    return name;
}

std::vector<std::pair<std::string, std::string>> file_dialog_filters(const PickerOptions& options) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!options.extensions.empty()) {
        std::string pattern;
        for (const auto& ext : options.extensions) {
            // Extensions share one entry: "png" and "jpg" become "*.png;*.jpg".
            if (!pattern.empty()) pattern += ';';
            pattern += "*." + ext;
        }
        out.emplace_back(options.filter_name.empty() ? "Files" : options.filter_name, pattern);
    }
    out.emplace_back("All files", "*.*");
    return out;
}

// The dialogs exist only on Windows and macOS; this build runs elsewhere.
PickResult pick_file(const PickerOptions&, const std::string& os) {
    return {std::nullopt, "no file dialog on " + os};
}

PickResult pick_dir(const PickerOptions&, const std::string& os) {
    return {std::nullopt, "no folder dialog on " + os};
}

std::string native_func_string(const std::function<long(char*, std::size_t)>& fill, std::size_t size) {
    if (size == 0) size = 512;
    std::string buffer(size, '\0');
    const long written = fill ? fill(buffer.data(), size) : 0;
    // A negative count gives an empty string, and one above the size is cut to it: 600 reported
    // for 512 bytes leaves 512. A missing function counts as 0 written.
    buffer.resize(static_cast<std::size_t>(std::clamp<long>(written, 0, static_cast<long>(size))));
    return buffer;
}

void deliver_rewards(const Value& rewards, const RewardSlot& slot, const Logger& log) {
    const Table* r = rewards.if_table();
    if (!r) {
        log.debug("rewards empty. skipping");
        return;
    }
    // Loaded only once there are rewards, and nothing is saved if no slot comes back.
    TablePtr s = slot.load ? slot.load() : nullptr;
    if (!s) {
        log.error("error giving ad reward. slot could not be loaded");
        return;
    }
    if (const Table* items = r->get("items").if_table()) {
        // A slot without a bag gets a new one. Each listed id adds 1, so an id named twice counts
        // twice, and entries that are not text are passed over.
        TablePtr bag = s->get("bag").is_table() ? s->get("bag").as_table() : Table::make();
        for (const Value& item : items->array()) {
            const std::string* id = item.if_string();
            if (!id) continue;
            bag->set(*id, bag->get(*id).number_or(0) + 1);
        }
        s->set("bag", bag);
    }
    for (const char* field : {"crowns", "gems"}) {
        const double add = r->get(field).number_or(0);
        // Only positive amounts are added, so a zero or negative one leaves the field as it was.
        if (add > 0) s->set(field, s->get(field).number_or(0) + add);
    }
    // One save after all changes, with cloud sync on.
    if (slot.save) slot.save(true);
}

}  // namespace zq
