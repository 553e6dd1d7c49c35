#include "framework/engine/art_catalogue.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "framework/core/constants.hpp"
#include "framework/core/notation.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/skeletal_files.hpp"

namespace zq {

std::string_view art_family_name(ArtFamily f) {
    switch (f) {
        case ArtFamily::unit: return "unit";
        case ArtFamily::tower: return "tower";
        case ArtFamily::bullet: return "bullet";
        case ArtFamily::decal: return "decal";
        case ArtFamily::gui: return "gui";
    }
    return "decal";
}

namespace {

bool has_word(std::string_view name, std::string_view word) {
    // Words of a name are separated by '_' (and the name's ends).
    std::size_t pos = 0;
    while ((pos = name.find(word, pos)) != std::string_view::npos) {
        const bool left = pos == 0 || name[pos - 1] == '_';
        const std::size_t end = pos + word.size();
        const bool right = end == name.size() || name[end] == '_' || (name[end] >= '0' && name[end] <= '9');
        if (left && right) return true;
        ++pos;
    }
    return false;
}

bool any_word(std::string_view name, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has_word(name, w); });
}

// A part named for a piece of a body ("..._head", "..._hand1", "..._legs").
bool is_figure_piece(std::string_view part) {
    std::size_t end = part.size();
    while (end > 0 && part[end - 1] >= '0' && part[end - 1] <= '9') --end;
    const std::size_t start = part.rfind('_', end == 0 ? 0 : end - 1);
    const std::string_view last = part.substr(start == std::string_view::npos ? 0 : start + 1, end - (start == std::string_view::npos ? 0 : start + 1));
    for (std::string_view w : {"head", "body", "torso", "chest", "leg", "legs", "arm", "arms", "hand", "hands", "foot",
                               "feet", "tail", "wing", "wings", "neck", "hip"}) {
        if (last == w) return true;
    }
    return false;
}

// Keys of layout templates that name images.
constexpr std::array<std::string_view, 13> k_image_keys{
    "image_name",      "default_image_name", "hover_image_name",    "click_image_name",
    "true_image_name", "false_image_name",   "focus_image_name",    "disabled_image_name",
    "icon",            "image",              "halo",                "check",
    "img"};  // an upgrade's picture in the map data
// The state a layout key names its image for (ArtImage::state).
std::string state_of_key(std::string_view key) {
    if (key == "true_image_name") return "on";
    if (key == "false_image_name") return "off";
    if (key == "focus_image_name") return "focus";
    return "plain";
}

constexpr std::array<std::string_view, 9> k_slice_suffixes{"lt", "ct", "rt", "lc", "cc", "rc", "lb", "cb", "rb"};

std::optional<PixelSize> size_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t) return std::nullopt;
    const Value& x = t->get("x");
    const Value& y = t->get("y");
    if (!x.is_number() || !y.is_number()) return std::nullopt;
    const int w = static_cast<int>(x.as_number()), h = static_cast<int>(y.as_number());
    if (w < 1 || h < 1 || w > 2048 || h > 2048) return std::nullopt;
    return PixelSize{w, h};
}

constexpr std::array<SkeletalForm, 3> k_skeletal_forms{SkeletalForm::exo3, SkeletalForm::exo, SkeletalForm::definition};

bool in_skeleton_folder(const std::filesystem::path& rel) {
    for (const auto& p : rel.parent_path()) {
        if (p == "exoskeletons") return true;
    }
    return false;
}

// The texture group a skeleton's parts come with: the sub-folder of
// `exoskeletons` it lies in (named after its group), else the stage its name
// starts with ("stage_7_..." -> "go_stage07"), else "exoskeletons".
std::string skeleton_group(const std::filesystem::path& rel, std::string_view name) {
    std::vector<std::string> parts;
    for (const auto& p : rel.parent_path()) parts.push_back(p.string());
    const auto at = std::find(parts.begin(), parts.end(), "exoskeletons");
    if (at != parts.end() && at + 1 != parts.end()) return *(at + 1);
    constexpr std::string_view stage = "stage_";
    if (name.starts_with(stage)) {
        std::size_t end = stage.size();
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        if (end > stage.size() && end - stage.size() <= 2 && end < name.size() && name[end] == '_') {
            const std::string number(name.substr(stage.size(), end - stage.size()));
            return "go_stage" + std::string(number.size() == 1 ? "0" : "") + number;
        }
    }
    return "exoskeletons";
}

// The frame number of a flip-book image ("..._f03" -> 3); 0 for others.
int flip_book_frame(std::string_view name) {
    const std::size_t at = name.rfind("_f");
    if (at == std::string_view::npos || at + 2 >= name.size()) return 0;
    int n = 0;
    for (std::size_t i = at + 2; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 9999) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// The quoted text after `key = ` at `at` in `line`; empty when the key is a
// longer name's tail or its value is no string.
std::string quoted_after(std::string_view line, std::size_t at, std::string_view key) {
    if (at > 0) {
        const char c = line[at - 1];
        if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return {};
    }
    std::size_t i = at + key.size();
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '=') return {};
    ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '"') return {};
    const std::size_t end = line.find('"', i + 1);
    return end == std::string_view::npos ? std::string() : std::string(line.substr(i + 1, end - i - 1));
}

// The first whole number after `key = ` in `line`; 0 when there is none.
int number_after(std::string_view line, std::string_view key) {
    // The key as a word of its own before its "=": the "to" inside a name
    // ("button") is no key.
    for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
        const bool word = at == 0 || !(std::isalnum(static_cast<unsigned char>(line[at - 1])) || line[at - 1] == '_');
        std::size_t i = at + key.size();
        while (i < line.size() && line[i] == ' ') ++i;
        if (!word || i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && line[i] == ' ') ++i;
        int n = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && n < 100000) n = n * 10 + (line[i++] - '0');
        return n;
    }
    return 0;
}

// `size = v(W, H)` on the line, when its numbers are literal.
std::optional<PixelSize> literal_size(std::string_view line) {
    const std::size_t at = line.find("size = v(");
    if (at == std::string_view::npos || (at > 0 && line[at - 1] != ' ' && line[at - 1] != '{')) return std::nullopt;
    const std::string_view rest = line.substr(at + 9);
    double w = 0, h = 0;
    if (std::sscanf(std::string(rest.substr(0, 40)).c_str(), "%lf , %lf", &w, &h) != 2) return std::nullopt;
    if (w < 1 || h < 1 || w > 2048 || h > 2048) return std::nullopt;
    return PixelSize{static_cast<int>(w), static_cast<int>(h)};
}

// The fields of the record that holds `at` on a layout line: from its opening
// brace (or the line's start) to its closing one, with the records nested in
// it left out, so that a child's image takes the child's size and not its
// parent's.
std::string own_fields(std::string_view line, std::size_t at) {
    std::size_t open = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = at; i-- > 0;) {
        if (line[i] == '}') ++depth;
        if (line[i] == '{' && depth-- == 0) {
            open = i;
            break;
        }
    }
    std::string out;
    depth = 0;
    for (std::size_t i = open == std::string_view::npos ? 0 : open + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '{') ++depth;
        if (c == '}' && depth-- == 0) break;
        if (depth == 0 && c != '}') out += c;
    }
    return out;
}

// A nine-slice image whose size the layout computes, from the literal
// `slice_rect = r(left, top, middle width, middle height)` on its line: its
// corners and one middle cell, as the view's plan cuts it.
std::optional<PixelSize> literal_slice_size(std::string_view line) {
    const std::size_t at = line.find("slice_rect = r(");
    if (at == std::string_view::npos) return std::nullopt;
    double x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(std::string(line.substr(at + 15, 60)).c_str(), "%lf , %lf , %lf , %lf", &x, &y, &w, &h) != 4)
        return std::nullopt;
    const double iw = 2 * x + w, ih = 2 * y + h;
    if (x < 0 || y < 0 || iw < 1 || ih < 1 || iw > 2048 || ih > 2048) return std::nullopt;
    return PixelSize{static_cast<int>(iw), static_cast<int>(ih)};
}

std::string read_all(const std::filesystem::path& file, bool& ok) {
    std::ifstream in(file, std::ios::binary);
    ok = static_cast<bool>(in);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

namespace {

// The family a name's own words say, if they say one.
std::optional<ArtFamily> family_by_words(std::string_view name) {
    if (any_word(name, {"gui", "button", "btn", "icon", "hud", "menu", "popup", "portrait", "notification", "polaroid",
                        "cursor", "tooltip", "bar", "badge"})) {
        return ArtFamily::gui;
    }
    if (any_word(name, {"tower", "holder", "barrack", "barracks", "shooter"})) return ArtFamily::tower;
    if (any_word(name, {"bullet", "arrow", "bolt", "missile", "bomb", "fireball", "ray", "shot", "spear", "rock",
                        "axe", "dagger"})) {
        return ArtFamily::bullet;
    }
    if (any_word(name, {"enemy", "hero", "soldier", "unit", "boss", "reinforcement", "reinforcements", "creep", "minion"})) {
        return ArtFamily::unit;
    }
    if (any_word(name, {"decal", "blood", "explosion", "poison", "fx", "smoke", "background", "terrain", "stone",
                        "sign", "flag", "tree", "rune"})) {
        return ArtFamily::decal;
    }
    return std::nullopt;
}

}  // namespace

ArtFamily ArtCatalogue::family_of_frames(std::string_view prefix, std::string_view key, std::string_view group) {
    // A sheet whose name says nothing of what it shows ("Knight") goes by
    // its animation's name when that names a unit ("stage11_soldier_walk"),
    // not an effect on one ("..._hit_run").
    const ArtFamily by_prefix = family_for(prefix, group);
    if (by_prefix == ArtFamily::decal && !family_by_words(prefix) && family_by_words(key) == ArtFamily::unit &&
        !any_word(key, {"hit", "fx", "towerstun", "stun"}))
        return ArtFamily::unit;
    return by_prefix;
}

ArtFamily ArtCatalogue::family_for(std::string_view name, std::string_view group) {
    if (group == "gui") return ArtFamily::gui;
    if (const std::optional<ArtFamily> f = family_by_words(name)) return *f;
    if (group.find("tower") != std::string_view::npos) return ArtFamily::tower;
    if (group.find("enem") != std::string_view::npos || group.find("hero") != std::string_view::npos) {
        return ArtFamily::unit;
    }
    return ArtFamily::decal;
}

void ArtCatalogue::add(ArtImage image) {
    if (const auto it = m_images.find(image.name); it != m_images.end()) {
        // Named for two states (or for one and as a plain image): for none.
        std::string& had_state = it->second.state;
        if (had_state.empty()) had_state = image.state;
        else if (!image.state.empty() && had_state != image.state) had_state = "plain";
        // A nine-slice image stretches but cannot shrink below its own size:
        // it is drawn at the smallest size a layout gives it.
        PixelSize& had = it->second.size;
        const PixelSize& now = image.size;
        // A line that gives none does not count.
        if (image.name.find("9slice") != std::string::npos && now.w > 0 && now.h > 0)
            had = had.w > 0 && had.h > 0 ? PixelSize{std::min(had.w, now.w), std::min(had.h, now.h)} : now;
        return;
    }
    std::string key = image.name;
    m_images.emplace(std::move(key), std::move(image));
}

void ArtCatalogue::add_animation(const std::string& key, const std::string& prefix, const std::vector<int>& frames,
                                 const std::string& group) {
    std::vector<std::string>& names = m_animations[key];
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int f = frames[i];
        ArtImage img;
        img.name = frame_image_name(prefix, f);
        img.group = group;
        img.family = family_of_frames(prefix, key, group);
        img.frame = f;
        img.animation = key;
        img.phase = static_cast<int>(i);
        img.phases = static_cast<int>(frames.size());
        names.push_back(img.name);
        add(std::move(img));
    }
}

void ArtCatalogue::collect(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        m_errors.push_back(folder.string() + ": no such folder");
        return;
    }
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> layouts;
    // Skeletons by folder and name: one definition may exist in several forms.
    std::set<std::filesystem::path> skeletons;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        // The figure book (`art/`) says how images look, it names none.
        if (it.depth() == 0 && it->is_directory(ec) && p.filename() == "art") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        if (in_skeleton_folder(std::filesystem::relative(p, folder))) {
            for (SkeletalForm form : k_skeletal_forms) {
                const std::string ext = p.extension().string();
                if (ext.size() > 1 && std::string_view(ext).substr(1) == skeletal_extension(form)) {
                    skeletons.insert(p.parent_path() / p.stem());
                }
            }
        } else if (p.extension() == ".tbl") {
            files.push_back(p);
        } else if (p.extension() == ".zui") {
            layouts.push_back(p);
        }
    }
    // Sorted, so the first group a name is met in does not depend on the file system.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) read_file(f, folder);
    std::sort(layouts.begin(), layouts.end());
    for (const auto& f : layouts) read_layout(f);
    for (const auto& s : skeletons) read_skeleton(s, folder);
}

void ArtCatalogue::read_layout(const std::filesystem::path& file) {
    // Layouts are evaluated only by their reader against a screen's ctx, so
    // their images are taken from the text: the literal strings of the image
    // keys (sized by a literal `size` on the same line) and the frames of
    // each `animation = {prefix = "...", to = N}`.
    bool ok = false;
    const std::string text = read_all(file, ok);
    if (!ok) {
        m_errors.push_back(file.string() + ": cannot be read");
        return;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view l = line;
        if (l.find_first_not_of(' ') != std::string_view::npos && l.substr(l.find_first_not_of(' ')).starts_with("--"))
            continue;
        const std::optional<PixelSize> size = literal_size(l);
        for (std::string_view key : k_image_keys) {
            for (std::size_t at = l.find(key); at != std::string_view::npos; at = l.find(key, at + 1)) {
                const std::string name = quoted_after(l, at, key);
                if (name.empty()) continue;
                const std::string own = own_fields(l, at);
                const std::optional<PixelSize> own_size = literal_size(own);
                const std::optional<PixelSize> sliced =
                    !own_size && name.find("9slice") != std::string::npos ? literal_slice_size(own) : std::nullopt;
                ArtImage img{name, "gui", ArtFamily::gui, own_size.value_or(sliced.value_or(PixelSize{})), 0};
                // "image_name" is found inside "focus_image_name" too: only a
                // whole key says the state.
                const bool whole = at == 0 || !(std::isalnum(static_cast<unsigned char>(l[at - 1])) || l[at - 1] == '_');
                if (whole) img.state = state_of_key(key);
                add(std::move(img));
            }
        }
        for (std::size_t at = l.find("prefix"); at != std::string_view::npos; at = l.find("prefix", at + 1)) {
            const std::string prefix = quoted_after(l, at, "prefix");
            const int to = number_after(l.substr(at), "to");
            if (prefix.empty() || to < 1 || to > 999) continue;
            for (int f = 1; f <= to; ++f) {
                add(ArtImage{frame_image_name(prefix, f), "gui", ArtFamily::gui, size.value_or(PixelSize{}), f});
            }
        }
    }
}

void ArtCatalogue::read_skeleton(const std::filesystem::path& stem, const std::filesystem::path& root) {
    // The form the runtime would read: the first that exists.
    std::error_code ec;
    for (SkeletalForm form : k_skeletal_forms) {
        std::filesystem::path file = stem;
        file += '.';
        file += skeletal_extension(form);
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        bool ok = false;
        const std::string text = read_all(file, ok);
        const std::string name = stem.filename().string();
        const SkeletalRead read = ok ? read_skeletal_text(form, name, text) : SkeletalRead{};
        if (!read.ok()) {
            m_errors.push_back(file.string() + ": " + (ok ? read.error : std::string("cannot be read")));
            return;
        }
        const std::string group = skeleton_group(std::filesystem::relative(file, root), name);
        const Skeleton& skeleton = *read.definition->skeleton;
        auto& part_names = m_skeleton_parts[name];
        for (const SkeletonPart& part : skeleton.parts) {
            part_names.push_back(part.name);
            ArtImage img;
            img.name = part.name;
            img.group = group;
            img.family = family_for(part.name, group);
            img.frame = flip_book_frame(part.name);
            add(std::move(img));
        }
        // The largest scale each part is shown at.
        std::set<int> scaled;
        for (const SkeletalAnimation& a : read.definition->animations) {
            for (const auto& frame : a.frames) {
                for (const SkeletalEntry& e : frame ? frame->entries : std::vector<SkeletalEntry>{}) {
                    if (e.type == 8 || e.index < 1 || static_cast<std::size_t>(e.index) > skeleton.parts.size()) continue;
                    const auto img = m_images.find(skeleton.parts[static_cast<std::size_t>(e.index) - 1].name);
                    if (img == m_images.end()) continue;
                    const bool first = scaled.insert(e.index).second;
                    const auto sx = static_cast<float>(std::abs(e.sx)), sy = static_cast<float>(std::abs(e.sy));
                    img->second.shown_sx = first ? sx : std::max(img->second.shown_sx, sx);
                    img->second.shown_sy = first ? sy : std::max(img->second.shown_sy, sy);
                }
            }
        }
        // Pieces of one figure shown together: each part learns where all
        // of them stand in the first frame that shows two or more.
        std::vector<ArtPiece> pieces;
        for (const SkeletalAnimation& a : read.definition->animations) {
            for (const auto& frame : a.frames) {
                pieces.clear();
                std::set<int> seen;
                for (const SkeletalEntry& e : frame ? frame->entries : std::vector<SkeletalEntry>{}) {
                    if (e.type == 8 || e.index < 1 || static_cast<std::size_t>(e.index) > skeleton.parts.size()) continue;
                    const SkeletonPart& part = skeleton.parts[static_cast<std::size_t>(e.index) - 1];
                    if (!is_figure_piece(part.name) || !seen.insert(e.index).second) continue;
                    pieces.push_back(ArtPiece{part.name, e.x, e.y, e.sx, e.sy, e.r, part.offset.x, part.offset.y});
                }
                if (pieces.size() >= 2) break;
            }
            if (pieces.size() >= 2) break;
        }
        if (pieces.size() >= 2) {
            for (const ArtPiece& p : pieces) {
                const auto it = m_images.find(p.name);
                if (it != m_images.end() && it->second.pieces.empty()) it->second.pieces = pieces;
            }
        }
        return;
    }
}

void ArtCatalogue::read_file(const std::filesystem::path& file, const std::filesystem::path& root) {
    bool ok = false;
    const std::string text = read_all(file, ok);
    if (!ok) {
        m_errors.push_back(file.string() + ": cannot be read");
        return;
    }
    const auto rel = std::filesystem::relative(file, root);
    std::vector<std::string> parts;
    for (const auto& p : rel.parent_path()) parts.push_back(p.string());
    const auto anim = std::find(parts.begin(), parts.end(), "animations");
    if (anim != parts.end()) {
        std::filesystem::path tables = root;
        for (auto p = parts.begin(); p != anim + 1; ++p) tables /= *p;
        if (anim + 1 == parts.end() && file.filename() == "groups.tbl") return;  // folder names, not a table
        std::string group = "common";
        auto next = anim + 1;
        if (next != parts.end() && *next == "all") ++next;
        if (next != parts.end()) group = *next;
        // A group kept in a folder of another name goes by its own name.
        auto known = m_group_folders.find(tables.string());
        if (known == m_group_folders.end())
            known = m_group_folders.emplace(tables.string(), read_group_folders(tables, m_errors)).first;
        for (const auto& [g, folder] : known->second) {
            if (folder == group) group = g;
        }
        const AnimationTableText table = read_animation_table(text);
        if (!table.ok()) {
            m_errors.push_back(file.string() + ": " + *table.error);
            return;
        }
        std::map<std::string, const AnimationEntry*> sorted;
        for (const auto& [key, entry] : table.entries) sorted.emplace(key, &entry);
        for (const auto& [key, entry] : sorted) {
            std::vector<int> frames;
            for (std::size_t i = 1; i <= entry->frame_count(); ++i) frames.push_back(entry->frame_at(i));
            add_animation(key, entry->prefix, frames, group);
        }
        return;
    }
    const ReadResult read = read_notation(text, NotationMode::data);
    if (!read.ok()) {
        m_errors.push_back(file.string() + ":" + std::to_string(read.error->line) + ": " + read.error->message);
        return;
    }
    if (!read.value.is_table()) return;
    // A global animation table: a record whose field `animations` holds entries.
    const Table& top = *read.value.as_table();
    if (top.size() == 1 && top.get("animations").is_table()) {
        const AnimationTableText table = read_animation_table(text, true);
        if (table.ok()) {
            std::map<std::string, const AnimationEntry*> sorted;
            for (const auto& [key, entry] : table.entries) sorted.emplace(key, &entry);
            for (const auto& [key, entry] : sorted) {
                std::vector<int> frames;
                for (std::size_t i = 1; i <= entry->frame_count(); ++i) frames.push_back(entry->frame_at(i));
                add_animation(key, entry->prefix, frames, "common");
            }
            return;
        }
    }
    // A level's own sprites come with the stage's group ("level03_data" ->
    // "go_stage03"), its background with the stage's background group.
    std::string sprite_group = "common";
    std::string background_group = "common";
    const std::string stem = file.stem().string();
    if (stem.rfind("level", 0) == 0 && stem.size() >= 7) {
        sprite_group = "go_stage" + stem.substr(5, 2);
        background_group = sprite_group + "_bg";
    }

    if (stem.size() > 6 && stem.ends_with("_paths") && background_group != "common") {
        // paths = {path = {lane = {{x=, y=}, ...}, ...}, ...}
        auto& roads = m_roads[background_group];
        if (const Table* paths = top.get("paths").if_table()) {
            for (const Value& path : paths->array()) {
                const Table* lanes = path.if_table();
                if (!lanes) continue;
                for (const Value& lane : lanes->array()) {
                    const Table* nodes = lane.if_table();
                    if (!nodes) continue;
                    std::vector<std::pair<float, float>> line;
                    for (const Value& n : nodes->array()) {
                        const Table* p = n.if_table();
                        if (!p || !p->get("x").is_number() || !p->get("y").is_number()) continue;
                        if (!std::isfinite(p->get("x").as_number()) || !std::isfinite(p->get("y").as_number())) continue;
                        line.emplace_back(static_cast<float>(p->get("x").as_number()),
                                          static_cast<float>(p->get("y").as_number()));
                    }
                    if (!line.empty()) roads.push_back(std::move(line));
                }
            }
        }
        return;
    }

    // The things a level sets on its ground, placed in finish(); its build
    // spots (`holders` of the level's places) keep the ground clear too.
    if ((stem.ends_with("_data") || stem.ends_with("_loc")) && background_group != "common") {
        if (const Table* holders = top.get("holders").if_table()) {
            auto& things = m_decorations[background_group];
            for (const Value& v : holders->array()) {
                const Table* h = v.if_table();
                const Table* pos = h ? h->get("pos").if_table() : nullptr;
                if (pos && pos->get("x").is_number() && pos->get("y").is_number())
                    things.push_back(ArtDecoration{"tower_holder", static_cast<float>(pos->get("x").as_number()),
                                                   static_cast<float>(pos->get("y").as_number())});
            }
        }
        if (const Table* list = top.get("entities_list").if_table()) {
            auto& things = m_decorations[background_group];
            for (const Value& v : list->array()) {
                const Table* e = v.if_table();
                const Table* pos = e ? e->get("pos").if_table() : nullptr;
                const std::string* name = e ? e->get("template").if_string() : nullptr;
                if (!name || !pos || !pos->get("x").is_number() || !pos->get("y").is_number()) continue;
                things.push_back(ArtDecoration{*name, static_cast<float>(pos->get("x").as_number()),
                                               static_cast<float>(pos->get("y").as_number()), 0, 0,
                                               e->get("editor.flip").number_or(0) != 0});
            }
        }
    }
    // Templates: their tap rectangles and bases.
    for (const auto& [key, value] : top.keyed()) {
        const Table* tpl = key.is_string() ? value.if_table() : nullptr;
        if (!tpl) continue;
        if (const std::string* base = tpl->get("base").if_string()) m_bases[key.string()] = *base;
        if (const Table* extra = tpl->get("extra").if_table()) {
            for (const auto& [ek, ev] : extra->keyed()) {
                if (const std::string* called = ev.if_string()) m_extras[key.string()].push_back(*called);
            }
        }
        const Table* set = tpl->get("set").if_table();
        if (const std::string* prefix = set ? set->get("render.sprites[1].prefix").if_string() : nullptr;
            prefix && set->get("render.sprites[1].exo").is_bool() && set->get("render.sprites[1].exo").as_bool())
            m_exo_prefixes[key.string()] = *prefix;
        const Table* rect = set ? set->get("ui.click_rect").if_table() : nullptr;
        const Table* rp = rect ? rect->get("pos").if_table() : nullptr;
        const Table* rs = rect ? rect->get("size").if_table() : nullptr;
        if (rp && rs)
            m_click_rects[key.string()] = {static_cast<float>(rp->get("x").number_or(0)),
                                           static_cast<float>(rp->get("y").number_or(0)),
                                           static_cast<float>(rs->get("x").number_or(0)),
                                           static_cast<float>(rs->get("y").number_or(0))};
    }

    // Walks every table: layout keys, sprite lists and flattened sprite paths.
    std::vector<const Table*> stack{&top};
    std::set<const Table*> seen;
    while (!stack.empty()) {
        const Table* t = stack.back();
        stack.pop_back();
        if (!seen.insert(t).second) continue;
        const std::optional<PixelSize> size = size_of(t->get("size"));
        for (const auto& [key, value] : t->keyed()) {
            if (value.is_table()) stack.push_back(value.as_table().get());
            if (!key.is_string() || !value.is_string() || value.as_string().empty()) continue;
            const std::string& k = key.string();
            const std::string& v = value.as_string();
            if (std::find(k_image_keys.begin(), k_image_keys.end(), k) != k_image_keys.end()) {
                ArtImage img{v, "gui", ArtFamily::gui, size.value_or(PixelSize{}), 0};
                img.state = state_of_key(k);
                add(std::move(img));
            } else if (k == "slices_prefix") {
                for (std::string_view s : k_slice_suffixes) add(ArtImage{v + "_" + std::string(s), "gui", ArtFamily::gui, {}, 0});
            } else if (k.rfind("render.sprites[", 0) == 0 && k.size() > 5 && k.compare(k.size() - 5, 5, ".name") == 0) {
                // With its sprite's prefix beside it the name is an animation
                // of that prefix (its frames come with the animation tables),
                // not a picture of its own.
                if (t->get(k.substr(0, k.size() - 5) + ".prefix").is_string()) continue;
                if (t->get("template").string_or("") == "decal_background")
                    add(ArtImage{v, background_group, ArtFamily::decal, k_background_size, 0});
                else
                    m_sprites.emplace_back(v, sprite_group);
            }
        }
        // A sprite record of a template: {name = ..., prefix = ...} inside `sprites`.
        if (const Value& sprites = t->get("sprites"); sprites.is_table()) {
            for (const Value& s : sprites.as_table()->array()) {
                if (!s.is_table()) continue;
                const Value& name = s.as_table()->get("name");
                const Value& prefix = s.as_table()->get("prefix");
                if (!name.is_string()) continue;
                const std::string full =
                    prefix.is_string() ? prefix.as_string() + "_" + name.as_string() : name.as_string();
                m_sprites.emplace_back(full, sprite_group);
            }
        }
        for (const Value& v : t->array()) {
            if (v.is_table()) stack.push_back(v.as_table().get());
        }
    }
}

void ArtCatalogue::finish() {
    for (const auto& [name, group] : m_sprites) {
        if (m_animations.contains(name)) continue;  // its frames are already in
        add(ArtImage{name, group, family_for(name, group), {}, 0});
    }
    m_sprites.clear();
    // A thing takes its template's tap rectangle (or its base's); one the
    // data sets at the stage's centre stands where it is tapped.
    // Its skeleton's parts then draw it there, at the rectangle's size.
    const auto inherited = [&](const auto& table, std::string t) {
        auto it = table.find(t);
        for (int depth = 0; it == table.end() && depth < 8; ++depth) {
            const auto base = m_bases.find(t);
            if (base == m_bases.end()) break;
            t = base->second;
            it = table.find(t);
        }
        return it;
    };
    const auto at_centre = [](const ArtDecoration& d) {
        return std::abs(d.x - REF_W / 2) < 1 && std::abs(d.y - REF_H / 2) < 1;
    };
    for (auto& [group, things] : m_decorations) {
        // What the level sets somewhere of its own stays there.
        std::set<std::string, std::less<>> placed_elsewhere;
        for (const ArtDecoration& d : things) {
            if (!at_centre(d)) placed_elsewhere.insert(d.template_name);
        }
        // Those tapped farthest from the centre first: a thing whose tap
        // rectangle is at the centre stands with the thing that calls it up.
        std::vector<ArtDecoration*> order;
        for (ArtDecoration& d : things) order.push_back(&d);
        const auto reach = [&](const ArtDecoration* d) {
            const auto rect = inherited(m_click_rects, d->template_name);
            if (rect == m_click_rects.end() || !at_centre(*d)) return 0.0f;
            const auto [rx, ry, rw, rh] = rect->second;
            return std::hypot(rx + rw / 2, ry + rh / 2);
        };
        std::stable_sort(order.begin(), order.end(), [&](const ArtDecoration* a, const ArtDecoration* b) { return reach(a) > reach(b); });
        for (ArtDecoration* thing : order) {
            ArtDecoration& d = *thing;
            const auto rect = inherited(m_click_rects, d.template_name);
            if (rect == m_click_rects.end()) continue;
            const auto [rx, ry, rw, rh] = rect->second;
            d.w = rw;
            d.h = rh;
            if (!at_centre(d)) continue;
            d.x += rx + rw / 2;
            d.y += ry + rh / 2;
            // The thing and what it calls up (a worker, a merchant: its
            // template's `extra` names them) stand there together.
            std::vector<std::string> here{d.template_name};
            if (const auto called = m_extras.find(d.template_name); called != m_extras.end())
                here.insert(here.end(), called->second.begin(), called->second.end());
            for (const std::string& t : here) {
                if (t != d.template_name && placed_elsewhere.contains(t)) continue;
                const auto prefix = inherited(m_exo_prefixes, t);
                const auto parts = prefix == m_exo_prefixes.end() ? m_skeleton_parts.end() : m_skeleton_parts.find(prefix->second);
                if (parts == m_skeleton_parts.end()) continue;
                if (t == d.template_name) d.placed_by_parts = true;
                for (const std::string& part : parts->second) {
                    const auto img = m_images.find(part);
                    if (img == m_images.end() || img->second.place_x != 0 || img->second.place_y != 0) continue;
                    img->second.place_x = rx + rw / 2;
                    img->second.place_y = -(ry + rh / 2);
                    if (t == d.template_name)
                        img->second.size = {std::max(64, static_cast<int>(rw * 1.6f)), std::max(48, static_cast<int>(rh * 1.6f))};
                }
            }
        }
    }
}

const std::vector<ArtDecoration>& ArtCatalogue::decorations(std::string_view group) const {
    static const std::vector<ArtDecoration> none;
    const auto it = m_decorations.find(group);
    return it == m_decorations.end() ? none : it->second;
}

const RoadLines& ArtCatalogue::roads(std::string_view group) const {
    static const RoadLines none;
    const auto it = m_roads.find(group);
    return it == m_roads.end() ? none : it->second;
}

std::vector<const ArtImage*> ArtCatalogue::group(std::string_view group) const {
    std::vector<const ArtImage*> out;
    for (const auto& [name, img] : m_images) {
        if (img.group == group) out.push_back(&img);
    }
    return out;
}

std::vector<std::string> ArtCatalogue::groups() const {
    std::set<std::string> g;
    for (const auto& [name, img] : m_images) g.insert(img.group);
    return {g.begin(), g.end()};
}

}  // namespace zq
