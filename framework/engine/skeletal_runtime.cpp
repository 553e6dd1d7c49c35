/*
 * Reads skeletons from disk, holds one copy per name with separate stage and view counts, and
 * hands out their frames by name. Stage and view loads follow the same path: check the name, look
 * for a held copy, else read a file and register its frames. Only the stage path writes to the
 * shared animation map. Every unload ends in release, which drops the definition and its frames
 * once both counts are zero. The attach-point and hide-pattern methods work on the entity or
 * sprite passed in and use none of the loaded data.
 */
#include "framework/engine/skeletal_runtime.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "framework/entity/entity.hpp"

namespace zq {

namespace {

constexpr SkeletalForm k_forms[] = {SkeletalForm::exo3, SkeletalForm::exo, SkeletalForm::definition};

// Absent, irregular and unopenable files all give nullopt, which read takes as a cue to try the
// next form. An empty file gives an empty string, so it still goes to the parser.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// The key an animation is entered under: skeleton, "_", animation.
std::string animation_key_of(std::string_view skeleton, std::string_view animation) {
    std::string key(skeleton);
    key += '_';
    key += animation;
    return key;
}

// Keys double as frame prefixes, and ranges count from 1: skeleton "sheep" with a two-frame "idle"
// gives "sheep_idle", 1 to 2. If two animations share a name, the later one wins.
AnimationMap animation_entries(std::string_view name, const SkeletalDefinition& d) {
    AnimationMap out;
    for (const SkeletalAnimation& a : d.animations) {
        if (a.frames.empty()) continue;  // a range needs one frame at least
        std::string key = animation_key_of(name, a.name);
        AnimationEntry entry;
        entry.prefix = key;
        entry.from = 1;
        entry.to = static_cast<int>(a.frames.size());
        out[std::move(key)] = std::move(entry);
    }
    return out;
}

}  // namespace

// The NUL check matters because file calls take the path as a C string, so anything after a NUL
// would be dropped and a different file opened.
bool is_plain_skeletal_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == name.npos &&
           name.find('\0') == name.npos;
}

namespace {

// A view may name a skeleton in its texture group's folder ("group/name").
bool is_view_skeletal_name(std::string_view name) {
    // Only the first slash splits the name; a second one stays in the tail and fails there, as
    // "a/b/c" leaves "b/c". An empty half, as in "/x" or "x/", fails too.
    const std::size_t slash = name.find('/');
    if (slash == name.npos) return is_plain_skeletal_name(name);
    return is_plain_skeletal_name(name.substr(0, slash)) && is_plain_skeletal_name(name.substr(slash + 1));
}

}  // namespace

// The animation map is borrowed, so it must outlive this object or be replaced through
// set_animations first.
SkeletalRuntime::SkeletalRuntime(LogHub& logs, std::filesystem::path base, AnimationMap* animations)
    : m_log(logs, "exoskeletons"), m_base(std::move(base)), m_animations(animations) {}

// A file that opens but is refused ends the search, so later entries of k_forms are tried only
// when no earlier file could be opened.
std::optional<SkeletalDefinition> SkeletalRuntime::read(std::string_view name,
                                                        const std::filesystem::path& folder) const {
    const std::filesystem::path stem = folder / std::string(name);
    for (SkeletalForm form : k_forms) {
        std::filesystem::path path = stem;
        path += ".";
        path += std::string(skeletal_extension(form));
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::string> text = read_file(path);
        if (!text) continue;
        SkeletalRead r = read_skeletal_text(form, name, *text);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        for (const std::string& w : r.warnings) m_log.warning("%s: %s", path.string(), w);
        if (!r.ok()) {
            m_log.error("exoskeleton %s refused: %s", path.string(), r.error);
            return std::nullopt;
        }
        m_log.debug("exoskeleton %s read and converted in %.4f s", path.string(), took.count());
        return std::move(r.definition);
    }
    m_log.error("exoskeleton file not found for %s", stem.string());
    return std::nullopt;
}

void SkeletalRuntime::register_frames(const SkeletalDefinition& d) {
    for (const SkeletalAnimation& a : d.animations) {
        for (const auto& frame : a.frames) m_frames[frame->name] = frame;
    }
    m_reported.clear();
}

void SkeletalRuntime::enter_animations(std::string_view name, const SkeletalDefinition& d) {
    if (!m_animations) return;
    for (auto& [key, entry] : animation_entries(name, d)) (*m_animations)[key] = std::move(entry);
}

void SkeletalRuntime::load_groups(const std::vector<std::string>& groups) {
    for (const std::string& group : groups) {
        if (!is_plain_skeletal_name(group)) {
            m_log.error("exoskeleton group %s is not a plain folder name", group);
            continue;
        }
        const std::filesystem::path dir = m_base / group;
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            files.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified; sorting fixes the load order and with it the order of
        // the log lines.
        std::sort(files.begin(), files.end());
        std::vector<std::string> names;
        for (const std::string& file : files) {
            for (SkeletalForm form : k_forms) {
                const std::string_view ext = skeletal_extension(form);
                const std::string_view name(file);
                // With "exo" as extension, ".exo" fails the size test, since nothing would be left
                // for the name; "sheep.exo" has 9 characters, finds its dot at index 5 and keeps
                // "sheep".
                if (name.size() > ext.size() + 1 && name.ends_with(ext) && name[name.size() - ext.size() - 1] == '.') {
                    names.emplace_back(name.substr(0, name.size() - ext.size() - 1));
                    break;
                }
            }
        }
        load(names, group, group);
    }
}

void SkeletalRuntime::load(const std::vector<std::string>& names, std::string_view group, std::string_view folder) {
    if (!folder.empty() && !is_plain_skeletal_name(folder)) {
        m_log.error("exoskeleton folder %s is not a plain folder name", folder);
        return;
    }
    const std::filesystem::path dir = folder.empty() ? m_base : m_base / std::string(folder);
    for (const std::string& name : names) {
        if (!is_plain_skeletal_name(name)) {
            m_log.error("exoskeleton name %s is not a plain file name", name);
            continue;
        }
        // Lookup is by bare name, without group or folder, so a second skeleton of the same name
        // in another folder is not read while the first is held.
        if (auto it = m_loaded.find(name); it != m_loaded.end()) {
            m_log.warning("loading DUPLICATE exo %s", name);
            Loaded& held = it->second;
            if (held.stage_uses == 0) {
                // Held by views only: the stage takes its own use, and its
                // sprites need the animations in the database.
                held.stage_uses = 1;
                // The group is empty or left from an earlier stage load until now, so unload_group
                // could not match this use without the assignment.
                held.group = std::string(group);
                enter_animations(name, held.definition);
            }
            continue;
        }
        std::optional<SkeletalDefinition> d = read(name, dir);
        if (!d) continue;
        Loaded held;
        held.definition = std::move(*d);
        held.group = std::string(group);
        held.stage_uses = 1;
        register_frames(held.definition);
        enter_animations(name, held.definition);
        m_loaded.emplace(name, std::move(held));
    }
}

std::optional<SkeletalViewLoad> SkeletalRuntime::load_zui(std::string_view name) {
    if (!is_view_skeletal_name(name)) {
        m_log.error("exoskeleton name %s is not a plain file name", name);
        return std::nullopt;
    }
    auto it = m_loaded.find(name);
    if (it == m_loaded.end()) {
        std::optional<SkeletalDefinition> d = read(name, m_base);
        if (!d) return std::nullopt;
        Loaded held;
        held.definition = std::move(*d);
        held.is_zui = true;
        register_frames(held.definition);
        it = m_loaded.emplace(std::string(name), std::move(held)).first;
    }
    // Counts for new and held entries alike, so each successful load_zui needs one unload.
    ++it->second.view_uses;
    return SkeletalViewLoad{animation_entries(name, it->second.definition), it->second.definition.max_entries()};
}

// Needs a valid iterator and, for a view release, view_uses above zero. When the last use goes,
// the entry is erased and the iterator is no longer usable.
void SkeletalRuntime::release(LoadedMap::iterator it, bool stage) {
    Loaded& held = it->second;
    if (stage) {
        held.stage_uses = 0;
    } else {
        --held.view_uses;
    }
    const int count = held.stage_uses + held.view_uses;
    if (count > 0) {
        m_log.debug("exo %s is still in use with count %s. keep loaded...", it->first, count);
        return;
    }
    // The animation database keeps its entries; without frames they draw nothing.
    for (const SkeletalAnimation& a : held.definition.animations) {
        // Must run before the entry is erased, because the names come from its definition. Callers
        // that still hold a frame keep it alive through their shared pointer.
        for (const auto& frame : a.frames) m_frames.erase(frame->name);
    }
    m_loaded.erase(it);
    m_reported.clear();
}

void SkeletalRuntime::unload(std::string_view name) {
    auto it = m_loaded.find(name);
    if (it == m_loaded.end()) {
        m_log.error("EXO:unload - could not find %s to unload", name);
        return;
    }
    // With one stage and one view use, the first unload takes the view's and the second the
    // stage's.
    release(it, it->second.view_uses == 0);
}

void SkeletalRuntime::unload_group(std::string_view group) {
    for (auto it = m_loaded.begin(); it != m_loaded.end();) {
        // Taken before release, which may erase the current entry; erasing from a std::map leaves
        // other iterators valid.
        auto next = std::next(it);
        // The group stays set after the stage's use has gone and views remain, so the use count
        // has to be tested as well.
        if (it->second.stage_uses > 0 && it->second.group == group) release(it, true);
        it = next;
    }
}

void SkeletalRuntime::unload_all() {
    for (auto it = m_loaded.begin(); it != m_loaded.end();) {
        auto next = std::next(it);
        if (it->second.stage_uses > 0) release(it, true);
        it = next;
    }
}

std::shared_ptr<const SkeletalFrame> SkeletalRuntime::f(std::string_view name) const {
    if (auto it = m_frames.find(name); it != m_frames.end()) return it->second;
    // insert reports true only for a name not yet in the set, which limits repeated misses to one
    // log line.
    if (m_reported.insert(std::string(name)).second) m_log.error("Could not find exo_frame called: %s", name);
    return nullptr;
}

std::optional<std::array<double, 5>> SkeletalRuntime::get_last_attach_point_xform(const Entity& entity, int sprite_id,
                                                                                  std::string_view point) const {
    const RenderFrame* frame = nullptr;
    // Ids start at 1, so id 2 reads frames[1]. The lower bound is tested before the cast, which
    // would turn a negative id into a huge index.
    if (entity.render && sprite_id >= 1 && static_cast<std::size_t>(sprite_id) <= entity.render->frames.size()) {
        frame = entity.render->frames[static_cast<std::size_t>(sprite_id) - 1].get();
    }
    if (!frame) {
        m_log.error("Could not find frame for sprite_id:%s in entity:%s (%s)", sprite_id, entity.id,
                    entity.template_name);
        return std::nullopt;
    }
    // The skeleton set on the frame itself wins; otherwise the one its exo_frame belongs to is
    // used.
    const Skeleton* skeleton = frame->exo ? frame->exo.get() : (frame->exo_frame ? frame->exo_frame->exo.get() : nullptr);
    if (!skeleton) {
        m_log.error("Could not find exo for sprite_id:%s in entity:%s (%s)", sprite_id, entity.id,
                    entity.template_name);
        return std::nullopt;
    }
    const auto idx = skeleton->attach_idx.find(point);
    if (idx == skeleton->attach_idx.end()) {
        m_log.error("Could not find attach point named %s in sprite_id:%s in entity:%s (%s)", point, sprite_id,
                    entity.id, entity.template_name);
        return std::nullopt;
    }
    const auto at = static_cast<std::size_t>(idx->second);
    // Positions also count from 1, so position 1 reads element 0. The list may still be too short
    // while the sprite is undrawn, which is expected and so not logged.
    if (at < 1 || at > frame->last_attach_point_xform.size()) return std::nullopt;
    return frame->last_attach_point_xform[at - 1];
}

void SkeletalRuntime::hide_parts_with_string(Sprite* sprite, std::string_view pattern) const {
    if (!sprite) {
        m_log.error("sprite missing");
        return;
    }
    if (!sprite->exo_hide_prefix) sprite->exo_hide_prefix.emplace();
    if (sprite->exo_hide_prefix->size() >= k_max_hide_patterns) {
        m_log.error("only a max of 8 exo hide patterns can be set");
        return;
    }
    sprite->exo_hide_prefix->emplace_back(pattern);
}

void SkeletalRuntime::show_parts_with_string(Sprite* sprite, std::string_view pattern) const {
    if (!sprite) {
        m_log.error("sprite missing");
        return;
    }
    if (!sprite->exo_hide_prefix) return;
    auto& list = *sprite->exo_hide_prefix;
    // Drops every copy equal to the whole pattern, so one call undoes repeated hides; "ar" would
    // leave "arm" in place.
    list.erase(std::remove(list.begin(), list.end(), pattern), list.end());
}

void SkeletalRuntime::show_all_parts(Sprite* sprite) const {
    if (!sprite) {
        m_log.error("sprite missing");
        return;
    }
    sprite->exo_hide_prefix.reset();
}

bool SkeletalRuntime::is_hiding_parts_with_string(const Sprite* sprite, std::string_view pattern) const {
    if (!sprite) {
        m_log.error("sprite missing");
        return false;
    }
    if (!sprite->exo_hide_prefix) return false;
    const auto& list = *sprite->exo_hide_prefix;
    return std::find(list.begin(), list.end(), pattern) != list.end();
}

// The pointer refers into the map, whose nodes do not move, so it holds until this skeleton's last
// use is released.
const SkeletalDefinition* SkeletalRuntime::find(std::string_view name) const {
    auto it = m_loaded.find(name);
    return it == m_loaded.end() ? nullptr : &it->second.definition;
}

int SkeletalRuntime::use_count(std::string_view name) const {
    auto it = m_loaded.find(name);
    return it == m_loaded.end() ? 0 : it->second.stage_uses + it->second.view_uses;
}

}  // namespace zq
