/*
 * Turns animation tables written as text into a map from key to entry, and tells which sheet image
 * a key shows at a given time. Loading goes from group names to folders, files and checked
 * entries; a bad file is reported and left out whole while the rest load. Lookups by text go
 * through frame, and those for sprites through sprite_frame or its memo form, which remember the
 * entry and sheet they found. The remembered pointers lead into db and m_sheets, so unload_all
 * drops them together with both and takes a new generation.
 */
#include "framework/engine/animation_db.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <system_error>
#include <utility>

#include "framework/core/file_io.hpp"
#include "framework/core/notation.hpp"

namespace zq {
namespace {

// Frame numbers are written with four digits in image names.
constexpr int k_max_frame = 9999;

// A clock made of summed tick lengths can land a hair below a frame
// boundary (1.5 s at 30 fps as 44.99999999 periods); this much of a period
// counts as reached.
constexpr double k_period_epsilon = 1e-6;
// Below this a double holds every whole number exactly, so a frame count turns into an integer
// without loss.
constexpr double k_exact_whole = 9007199254740992.0;  // 2^53

bool is_frame_number(const Value& v) {
    const double* d = v.if_number();
    return d && is_integral(*d) && *d >= 1 && *d <= k_max_frame;
}

std::string quote_text(std::string_view s) {
    std::string out;
    append_notation_string(out, s);
    return out;
}

// The frames of a list field; none (with `error`) unless every element is a frame number.
std::optional<std::vector<int>> frame_list(const Value& v, std::string_view field, std::string& error) {
    const Table* t = v.if_table();
    // Elements with names make size larger than length, so a mix of list and fields is refused. An
    // empty table passes with 0 == 0: post accepts that, and frames is checked for it by the
    // caller.
    if (!t || t->length() != t->size()) {
        error = std::string(field) + " must be a list of frame numbers";
        return std::nullopt;
    }
    std::vector<int> out;
    out.reserve(t->length());
    for (std::size_t i = 1; i <= t->length(); ++i) {
        if (!is_frame_number(t->at(i))) {
            error = std::string(field) + "[" + std::to_string(i) + "] must be a whole number from 1 to " +
                    std::to_string(k_max_frame);
            return std::nullopt;
        }
        out.push_back(static_cast<int>(t->at(i).as_number()));
    }
    return out;
}

std::optional<int> frame_field(const Table& t, std::string_view field, std::string& error) {
    const Value& v = t.get(field);
    if (v.is_nil()) {
        error = std::string(field) + " is missing";
        return std::nullopt;
    }
    if (!is_frame_number(v)) {
        error = std::string(field) + " must be a whole number from 1 to " + std::to_string(k_max_frame);
        return std::nullopt;
    }
    return static_cast<int>(v.as_number());
}

// The map of one table value; none (with `error`) when one entry is bad.
std::optional<AnimationMap> animation_map_from(const Value& v, std::string& error) {
    const Table* t = v.if_table();
    if (!t) {
        error = "the table must map animation keys to entries";
        return std::nullopt;
    }
    if (t->length() > 0) {
        error = "entry 1 has no key: entries are written as key = {...}";
        return std::nullopt;
    }
    AnimationMap out;
    out.reserve(t->size());
    for (const auto& [key, record] : t->keyed()) {
        if (!key.is_string() || key.string().empty()) {
            error = "key " + write_notation(key.to_value()) + " is not an animation name";
            return std::nullopt;
        }
        std::string why;
        std::optional<AnimationEntry> entry = animation_entry_from(record, why);
        // One bad entry refuses the whole map, so load_file adds either all entries of a file or
        // none.
        if (!entry) {
            error = "animation " + quote_text(key.string()) + ": " + why;
            return std::nullopt;
        }
        out.emplace(key.string(), std::move(*entry));
    }
    return out;
}

// Accepts a name only if it stays a single path component: "a/b", "..", and "C:" are refused. A
// null character is refused too, because system calls end a path there.
bool plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// Counts through the whole process, across databases and threads, so no two calls share a number.
// A memo left from a destroyed database therefore does not match a new one built at the same
// address.
std::uint64_t next_animation_generation() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

// index counts from 1 and must not be 0; past the end the last frame stands. A frames list
// replaces the range altogether. With from 5, to 7 and post {6, 5}, index 3 gives 7, index 4 gives
// post[0] = 6, and index 9 is held at post[1] = 5.
int AnimationEntry::frame_at(std::size_t index) const {
    if (!frames.empty()) return frames[std::min(index, frames.size()) - 1];
    const auto span = static_cast<std::size_t>(to - from + 1);
    if (index <= span || post.empty()) return from + static_cast<int>(std::min(index, span)) - 1;
    return post[std::min(index - span, post.size()) - 1];
}

// Joins prefix and name with an underscore. Only an absent prefix leaves the underscore out; an
// empty one that is present keeps it.
std::string animation_key(const std::optional<Name>& prefix, Name name) {
    if (!prefix) return name.str();
    std::string key;
    key.reserve(prefix->str().size() + 1 + name.str().size());
    key += prefix->view();
    key += '_';
    key += name.view();
    return key;
}

// Collects the digits from the lowest up, pads them to four and writes them out in reverse: 37 is
// stored as 7, 3, 0, 0 and comes out as 0037. A number above 9999 keeps all its digits, and a
// negative one is written as 0000.
std::string frame_image_name(std::string_view prefix, int frame) {
    // Called for every animated sprite each tick, so no printf.
    std::array<char, 12> digits{};
    std::size_t n = 0;
    auto rest = static_cast<unsigned>(std::max(frame, 0));
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    while (n < 4) digits[n++] = '0';
    std::string out;
    out.reserve(prefix.size() + 1 + n);
    out += prefix;
    out += '_';
    while (n > 0) out += digits[--n];
    return out;
}

// Counts the frame periods passed and maps them to an index from 1 to the frame count. Ten frames
// at 30 fps and 1.5 s give k = 45: looped that is 4 runs and index 6, unlooped index 10 and 1 run.
// The entry must have at least one frame, because the looped branch divides by the count.
FramePosition animation_position_at(const AnimationEntry& entry, double time, bool loop, double fps) {
    const auto count = static_cast<double>(entry.frame_count());
    double k = std::floor(time * fps + k_period_epsilon);
    // Before the start, at a rate of 0 or below and for a clock that is not a
    // number, the first frame shows.
    if (!(k > 0) || !std::isfinite(k)) k = 0;
    double index = 0;
    double runs = 0;
    if (loop) {
        if (k < k_exact_whole) {
            // Whole numbers below 2^53: integer division gives the same
            // quotient and remainder as floor and fmod, for less.
            const auto whole = static_cast<std::uint64_t>(k);
            const auto n = static_cast<std::uint64_t>(count);
            if (whole <= UINT32_MAX && n <= UINT32_MAX) {
                // A clock of under four billion frames: the narrower division costs less.
                const auto w32 = static_cast<std::uint32_t>(whole);
                const auto n32 = static_cast<std::uint32_t>(n);
                runs = static_cast<double>(w32 / n32);
                index = static_cast<double>(w32 % n32) + 1;
            } else {
                runs = static_cast<double>(whole / n);
                index = static_cast<double>(whole % n) + 1;
            }
        } else {
            runs = std::floor(k / count);
            index = std::fmod(k, count) + 1;
        }
    } else {
        // Capped while still a double, so a huge k cannot overflow the integer cast below. The run
        // counts as done only after the last frame's full period: with 10 frames, k = 9 shows
        // index 10 with 0 runs, and k = 10 gives 1.
        index = std::min(k + 1, count);
        runs = k >= count ? 1 : 0;
    }
    const auto position = static_cast<std::size_t>(index);
    return FramePosition{runs, static_cast<int>(position), entry.frame_at(position)};
}

AnimationFrame animation_frame_at(const AnimationEntry& entry, double time, bool loop, double fps) {
    const FramePosition at = animation_position_at(entry, time, loop, fps);
    return AnimationFrame{frame_image_name(entry.prefix, at.frame), at.runs, at.index};
}

// Accepts two forms: a frames list, or from and to with an optional post. It stops at the first
// fault and describes it in error. Entries that pass have at least one frame, which
// animation_position_at depends on.
std::optional<AnimationEntry> animation_entry_from(const Value& record, std::string& error) {
    const Table* t = record.if_table();
    if (!t) {
        error = "entry must be a record, got " + std::string(record.type_name());
        return std::nullopt;
    }
    if (t->length() > 0) {
        error = "entry has list elements; frames are written as frames = {...}";
        return std::nullopt;
    }
    static constexpr std::array<std::string_view, 5> known{"prefix", "from", "to", "post", "frames"};
    // Unknown fields are errors because a misspelt optional one would otherwise vanish: with
    // "psot" for post, the animation would just lose its tail.
    for (const auto& [key, value] : t->keyed()) {
        if (!key.is_string() || std::find(known.begin(), known.end(), key.string()) == known.end()) {
            error = "unknown field " + write_notation(key.to_value());
            return std::nullopt;
        }
    }
    AnimationEntry entry;
    const std::string* prefix = t->get("prefix").if_string();
    if (!prefix || prefix->empty()) {
        error = "prefix must be a text naming the frame sheet";
        return std::nullopt;
    }
    entry.prefix = *prefix;
    if (t->has("frames")) {
        if (t->has("from") || t->has("to") || t->has("post")) {
            error = "an entry has either frames or from and to, not both";
            return std::nullopt;
        }
        std::optional<std::vector<int>> frames = frame_list(t->get("frames"), "frames", error);
        if (!frames) return std::nullopt;
        // frame_list lets an empty list through, but an entry without frames has nothing to draw
        // and no count to divide by.
        if (frames->empty()) {
            error = "frames must list at least one frame";
            return std::nullopt;
        }
        entry.frames = std::move(*frames);
        return entry;
    }
    std::optional<int> from = frame_field(*t, "from", error);
    if (!from) return std::nullopt;
    std::optional<int> to = frame_field(*t, "to", error);
    if (!to) return std::nullopt;
    if (*to < *from) {
        error = "to (" + std::to_string(*to) + ") is below from (" + std::to_string(*from) + ")";
        return std::nullopt;
    }
    entry.from = *from;
    entry.to = *to;
    if (t->has("post")) {
        std::optional<std::vector<int>> post = frame_list(t->get("post"), "post", error);
        if (!post) return std::nullopt;
        entry.post = std::move(*post);
    }
    return entry;
}

// Returns either entries or an error, not both. Syntax errors carry line and column; faults in an
// entry name its key instead. The global table wraps the same kind of map in one field,
// animations.
AnimationTableText read_animation_table(std::string_view text, bool global) {
    AnimationTableText out;
    // A key written twice is no fault of a table: the later entry stands.
    ReadLimits limits;
    limits.later_duplicate_wins = true;
    ReadResult read = read_notation(text, NotationMode::data, limits);
    if (!read.ok()) {
        out.error =
            std::to_string(read.error->line) + ":" + std::to_string(read.error->column) + ": " + read.error->message;
        return out;
    }
    Value map = read.value;
    if (global) {
        const Table* t = read.value.if_table();
        if (!t || t->size() != 1 || !t->get("animations").is_table()) {
            out.error = "the global table must be a record whose one field is animations";
            return out;
        }
        map = t->get("animations");
    }
    std::string error;
    std::optional<AnimationMap> entries = animation_map_from(map, error);
    if (!entries) {
        out.error = std::move(error);
        return out;
    }
    out.entries = std::move(*entries);
    return out;
}

namespace {
// A data file read whole, within the reader's size limit; `why` says what failed.
std::optional<std::string> read_data_file(const std::filesystem::path& file, std::string& why) {
    SizedRead r = read_file_by_size(file, ReadLimits{}.max_bytes);
    if (!r.text) why = r.size_unknown ? "cannot be read: " + r.error : r.error;
    return std::move(r.text);
}
}  // namespace

// Reads which folder a group uses when it is not named after the group. A missing groups.tbl is no
// error and gives an empty map. A bad entry is reported and skipped while the others stand, unlike
// in animation tables.
std::map<std::string, std::string, std::less<>> read_group_folders(const std::filesystem::path& animations,
                                                                  std::vector<std::string>& errors) {
    std::map<std::string, std::string, std::less<>> out;
    const std::filesystem::path file = animations / "groups.tbl";
    std::error_code ec;
    // An empty animations path would make file a bare groups.tbl in the working directory, so it
    // is ruled out first.
    if (animations.empty() || !std::filesystem::is_regular_file(file, ec)) return out;
    std::string why;
    const std::optional<std::string> text = read_data_file(file, why);
    if (!text) {
        errors.push_back(file.string() + ": " + why);
        return out;
    }
    const ReadResult read = read_notation(*text, NotationMode::data);
    if (!read.ok() || !read.value.is_table()) {
        errors.push_back(file.string() + (read.ok() ? ": not a table" : ":" + std::to_string(read.error->line) + ": " +
                                                                          read.error->message));
        return out;
    }
    for (const auto& [k, v] : read.value.as_table()->keyed()) {
        const std::string* folder = v.if_string();
        // The folder name must be checked here: load checks the group name but joins the mapped
        // folder to its path as it is.
        if (!k.is_string() || !folder || !plain_folder_name(k.string()) || !plain_folder_name(*folder)) {
            errors.push_back(file.string() + ": an entry that is not a group and its folder name");
            continue;
        }
        out.emplace(k.string(), *folder);
    }
    return out;
}

// Reads groups.tbl once, so later changes to it need a new database; unload_all does not read it
// again. Faults go only to the log, as a constructor has no list to return.
AnimationTableDb::AnimationTableDb(LogHub& logs, AnimationFolders folders)
    : m_log(logs, "animation_db"), m_folders(std::move(folders)), m_generation(next_animation_generation()) {
    std::vector<std::string> errors;
    m_group_folders = read_group_folders(m_folders.animations, errors);
    for (const std::string& e : errors) m_log.error("%s", e);
}

// Adds to what db already holds, and a later table replaces the keys of an earlier one: first the
// groups in the order given, then the tables directly in all, and last the global table. Faults
// are both logged and returned, and do not stop the rest.
std::vector<std::string> AnimationTableDb::load(const std::vector<std::string>& groups) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> errors;
    const std::filesystem::path& root = m_folders.animations;
    for (std::string group : groups) {
        // Replaces the first LOCALE, six letters long: with locale "en", go_LOCALE_x becomes
        // go_en_x. It works on a copy and comes before the name check, so the check also covers
        // what the locale brings in.
        if (const auto at = group.find("LOCALE"); at != std::string::npos) group.replace(at, 6, locale);
        // Group names come from level data; one that is not a plain folder
        // name could reach files outside the animation folders.
        if (!plain_folder_name(group)) {
            errors.push_back("texture group " + quote_text(group) + " is not a folder name");
            m_log.error("%s", errors.back());
            continue;
        }
        const auto kept = m_group_folders.find(group);
        const std::string& folder = kept == m_group_folders.end() ? group : kept->second;
        // A group may have tables in either place or in both; load_folder passes over a folder
        // that does not exist.
        load_folder(root / folder, errors);
        load_folder(root / "all" / folder, errors);
    }
    load_folder(root / "all", errors);
    if (!m_folders.global_table.empty()) load_file(m_folders.global_table, true, errors);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    m_log.info("animations: %s entries in %s ms", db.size(), took.count());
    return errors;
}

// m_found points into db and m_sheets, so it must be emptied with them. Memos held by callers
// cannot be reached from here; the new generation makes them mismatch before their pointer is
// used. Keys already reported as missing are reported again.
void AnimationTableDb::unload_all() {
    db.clear();
    m_reported.clear();
    m_sheets.clear();
    m_found.clear();
    m_generation = next_animation_generation();
}

void AnimationTableDb::load_folder(const std::filesystem::path& dir, std::vector<std::string>& errors) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".tbl") files.push_back(it->path());
    }
    // A listing that breaks off is reported, yet the files gathered so far are still loaded below.
    if (ec) {
        errors.push_back("animation folder " + dir.string() + ": " + ec.message());
        m_log.error("%s", errors.back());
    }
    // Listing order differs between file systems; a key written in two files
    // must resolve the same everywhere.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) load_file(file, false, errors);
}

void AnimationTableDb::load_file(const std::filesystem::path& file, bool global, std::vector<std::string>& errors) {
    const auto fail = [&](const std::string& why) {
        errors.push_back("animation table " + file.string() + ": " + why);
        m_log.error("%s", errors.back());
    };
    std::string why;
    const std::optional<std::string> text = read_data_file(file, why);
    if (!text) return fail(why);
    AnimationTableText table = read_animation_table(*text, global);
    if (!table.ok()) return fail(*table.error);
    for (auto& [key, entry] : table.entries) {
        // Has to come before the move on the next line, which empties entry. Making the image
        // names now spares the first draw from building them.
        intern_frames(entry);
        // Replaces an existing entry in place. Found keeps the address of an entry, so the map
        // must not move its entries when others are added.
        db.insert_or_assign(key, std::move(entry));
    }
}

// Finds the highest frame of a pass, post included, and has all names up to it made: frames {23,
// 4, 1} fills 1 to 23. No frames means nothing is made.
void AnimationTableDb::intern_frames(const AnimationEntry& entry) const {
    int highest = 0;
    for (std::size_t i = 1; i <= entry.frame_count(); ++i) highest = std::max(highest, entry.frame_at(i));
    if (highest > 0) sheet_image(entry.prefix, highest);
}

Name AnimationTableDb::sheet_image(const std::string& prefix, int frame) const {
    // Entries written into db directly are unchecked; a wild number must not
    // intern every name below it.
    if (frame < 1 || frame > k_max_frame) return Name(frame_image_name(prefix, frame));
    // names[n] is the image of frame n; slot 0 is a filler that keeps the two numbers equal. The
    // list grows without gaps: holding 1 to 10 and asked for 14, it adds 11 to 14.
    auto it = m_sheets.find(prefix);
    if (it == m_sheets.end()) it = m_sheets.emplace(prefix, std::vector<Name>(1)).first;
    std::vector<Name>& names = it->second;
    const auto wanted = static_cast<std::size_t>(frame);
    if (names.size() <= wanted) {
        names.reserve(wanted + 1);
        for (auto n = static_cast<int>(names.size()); n <= frame; ++n) names.emplace_back(frame_image_name(prefix, n));
    }
    return names[wanted];
}

// Sprites ask on every tick, so a missing animation would otherwise fill the log with the same
// line.
void AnimationTableDb::report_once(const std::string& text) const {
    if (m_reported.insert(text).second) m_log.error("%s", text);
}

std::optional<AnimationFrame> AnimationTableDb::fn(std::string_view name, double time, bool loop,
                                                   std::optional<double> fps) const {
    std::optional<InternedFrame> f = frame(name, time, loop, fps);
    if (!f) return std::nullopt;
    return AnimationFrame{f->image.str(), f->runs, f->index};
}

std::optional<InternedFrame> AnimationTableDb::frame(std::string_view name, double time, bool loop,
                                                     std::optional<double> fps) const {
    auto it = db.find(name);
    if (it == db.end()) {
        report_once("animation " + quote_text(name) + " not found");
        return std::nullopt;
    }
    // Entries written into the map directly are not checked when added.
    if (it->second.frame_count() == 0) {
        report_once("animation " + quote_text(name) + " has no frames");
        return std::nullopt;
    }
    const FramePosition at = animation_position_at(it->second, time, loop, fps.value_or(FPS));
    return InternedFrame{sheet_image(it->second.prefix, at.frame), at.runs, at.index};
}

// Finds an entry by the two names, so the joined key text is built only until the entry is first
// found. Null means an unknown key or no frames. Callers keep the pointer in memos, so m_found
// must leave its elements in place as it grows.
AnimationTableDb::Found* AnimationTableDb::find_sprite(const std::optional<Name>& prefix, Name name) const {
    // The flag tells an absent prefix from one that equals Name(), since the two give different
    // key texts.
    const SpriteAnimationKey key{prefix.value_or(Name()), name, prefix.has_value()};
    auto it = m_found.find(key);
    if (it == m_found.end()) {
        // Unknown keys are not remembered: an entry added later is found, and
        // the miss is reported as frame reports it.
        auto entry = db.find(animation_key(prefix, name));
        if (entry == db.end() || entry->second.frame_count() == 0) return nullptr;
        it = m_found.emplace(key, Found{&entry->second}).first;
    }
    return &it->second;
}

std::optional<InternedFrame> AnimationTableDb::frame_of(Found& found, const std::optional<Name>& prefix, Name name,
                                                        double time, bool loop, std::optional<double> fps) const {
    const AnimationEntry& entry = *found.entry;
    // An entry replaced in place may name another sheet or no frames.
    if (entry.frame_count() == 0) return frame(animation_key(prefix, name), time, loop, fps);
    const FramePosition at = animation_position_at(entry, time, loop, fps.value_or(FPS));
    // Compares the texts because load may have replaced the entry with one that draws another
    // sheet.
    if (!found.sheet || *found.sheet_prefix != entry.prefix) {
        // Makes sure that the sheet is in m_sheets, so the find below cannot miss.
        sheet_image(entry.prefix, 1);
        auto sheet = m_sheets.find(entry.prefix);
        found.sheet_prefix = &sheet->first;
        found.sheet = &sheet->second;
    }
    const auto wanted = static_cast<std::size_t>(at.frame);
    // Frames that the sheet does not hold yet go through sheet_image, which extends the same list
    // that found.sheet points at, so the next call finds them directly.
    if (at.frame < 1 || wanted >= found.sheet->size()) {
        return InternedFrame{sheet_image(entry.prefix, at.frame), at.runs, at.index};
    }
    return InternedFrame{(*found.sheet)[wanted], at.runs, at.index};
}

std::optional<InternedFrame> AnimationTableDb::sprite_frame(const std::optional<Name>& prefix, Name name, double time,
                                                            bool loop, std::optional<double> fps) const {
    Found* found = find_sprite(prefix, name);
    if (!found) return frame(animation_key(prefix, name), time, loop, fps);
    return frame_of(*found, prefix, name, time, loop, fps);
}

// Spares even the lookup in m_found when the caller passes the same memo for the same sprite. The
// stored pointer is used only if database, generation, name and prefix all match; otherwise the
// entry is looked up and the memo rewritten, or emptied if nothing is found.
std::optional<InternedFrame> AnimationTableDb::sprite_frame_memo(const std::optional<Name>& prefix, Name name,
                                                                 double time, bool loop, std::optional<double> fps,
                                                                 SpriteFrameMemo& memo) const {
    const bool has_prefix = prefix.has_value();
    const Name p = prefix.value_or(Name());
    if (memo.owner == this && memo.generation == m_generation && memo.name == name && memo.prefix == p &&
        memo.has_prefix == has_prefix) {
        return frame_of(*static_cast<Found*>(memo.found), prefix, name, time, loop, fps);
    }
    Found* found = find_sprite(prefix, name);
    if (!found) {
        memo = SpriteFrameMemo{};
        return frame(animation_key(prefix, name), time, loop, fps);
    }
    memo = SpriteFrameMemo{
        .generation = m_generation, .prefix = p, .name = name, .found = found, .has_prefix = has_prefix, .owner = this};
    return frame_of(*found, prefix, name, time, loop, fps);
}

// Reads and checks the inline record on each call and keeps nothing of it, neither entry nor image
// names. The report carries no animation name, so inline records with the same fault share one log
// line.
std::optional<AnimationFrame> AnimationTableDb::fni(const Value& animation, double time, bool loop,
                                                    std::optional<double> fps) const {
    std::string error;
    std::optional<AnimationEntry> entry = animation_entry_from(animation, error);
    if (!entry) {
        report_once("inline animation: " + error);
        return std::nullopt;
    }
    return animation_frame_at(*entry, time, loop, fps.value_or(FPS));
}

// Gives nothing for an unknown key and, unlike frame, does not log it.
std::optional<double> AnimationTableDb::duration(std::string_view name) const {
    auto it = db.find(name);
    if (it == db.end()) return std::nullopt;
    return it->second.duration();
}

bool AnimationTableDb::has_animation(std::string_view name) const {
    return db.find(name) != db.end();
}

}  // namespace zq
