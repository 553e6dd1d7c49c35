/*
 * Reads and writes the text description of texture atlases, decodes their images, and keeps loaded
 * groups with an index from frame name to frame. Loading goes in stages: `prepare_atlas_group`
 * parses and may decode, `write_atlas_images` can fill textures already opened for writing, and
 * `AtlasDb::load_prepared` takes the result over and creates the textures still lacking. The first
 * two touch neither the database nor the renderer. Groups are counted by use, and their textures
 * are destroyed with the last one. `m_index` and `m_atlas_textures` refer to what `m_groups`
 * holds, so adding or erasing a group must be followed by `index_group` or `reindex`.
 */
#include "framework/engine/image_atlas.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <future>
#include <sstream>

#include "framework/core/notation.hpp"
#include "framework/engine/renderer.hpp"

namespace zq {

namespace {

// Returns views into `line`, not copies, so they last only as long as the text. The frame parser
// also relies on them sharing one buffer. A carriage return counts as a blank, which lets files
// with CRLF line ends parse.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool to_number(std::string_view s, double& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole word must be used up, so `12px` is refused. `from_chars` also accepts `inf` and
    // `nan`, which `isfinite` then turns away.
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

// A file name that stays inside the description's folder.
bool safe_relative(std::string_view file) {
    // Where a backslash is an ordinary character, `std::filesystem` would see `..\x` as a single
    // part, so colons and backslashes are refused before the path is split.
    if (file.find_first_of(":\\") != std::string_view::npos) return false;
    const std::filesystem::path p{std::string(file)};
    if (p.empty() || p.is_absolute() || p.has_root_name()) return false;
    // Whole parts are compared: `a/../b` is refused, while `a..b` is an ordinary name.
    for (const auto& part : p) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

AtlasParse parse_atlas_description(std::string_view text) {
    AtlasParse out;
    std::size_t line_no = 0, from = 0;
    bool header = false;
    // Returns a copy of `out` that still holds whatever was parsed before the error, so a caller
    // has to look at `error` before using the description.
    auto fail = [&](const std::string& why) {
        out.error = "line " + std::to_string(line_no) + ": " + why;
        return out;
    };
    while (from <= text.size()) {
        const std::size_t nl = text.find('\n', from);
        const std::string_view line = text.substr(from, nl == text.npos ? text.npos : nl - from);
        from = nl == text.npos ? text.size() + 1 : nl + 1;
        ++line_no;
        const auto w = split_words(line);
        // Blank lines and `#` lines may stand anywhere, even before the header. They are counted
        // first, so error messages keep the file's own line numbers.
        if (w.empty() || w[0].front() == '#') continue;
        if (!header) {
            if (w.size() != 2 || w[0] != "zq-atlas" || w[1] != "1") return fail("not an atlas description");
            header = true;
            continue;
        }
        if (w[0] == "atlas") {
            double n[3];
            // The count is exact, so an atlas file name, unlike a frame name, cannot contain a
            // space.
            if (w.size() != 5) return fail("atlas needs FILE W H REF_SCALE");
            for (int i = 0; i < 3; ++i) {
                if (!to_number(w[2 + i], n[i])) return fail("bad number " + std::string(w[2 + i]));
            }
            if (!safe_relative(w[1])) return fail("atlas file must stay in its folder: " + std::string(w[1]));
            // The sizes are checked before the casts cut off their fractions; 0.5 would otherwise
            // become a width of 0.
            if (n[0] < 1 || n[1] < 1 || n[2] <= 0) return fail("bad atlas size or scale");
            out.description.atlases.push_back(
                {std::string(w[1]), {static_cast<int>(n[0]), static_cast<int>(n[1])}, n[2]});
        } else if (w[0] == "frame") {
            // A frame names no atlas of its own: it belongs to the nearest `atlas` line above it.
            if (out.description.atlases.empty()) return fail("frame before any atlas");
            // Fourteen words are the keyword, at least one word of name and the twelve numbers.
            if (w.size() < 14) return fail("frame needs NAME and 12 numbers");
            // The numbers are the last 12 words: a frame name may hold spaces.
            const std::size_t k = w.size() - 12;
            double n[12];
            for (std::size_t i = 0; i < 12; ++i) {
                if (!to_number(w[k + i], n[i])) return fail("bad number " + std::string(w[k + i]));
            }
            const AtlasImage& atlas = out.description.atlases.back();
            AtlasFrame f;
            // The name runs from the start of the second word to the end of the last word before
            // the numbers, keeping the blanks between as written. For `frame big red` and twelve
            // numbers there are 15 words, `k` is 3, and the name is `big red`.
            f.name = std::string(w[1].data(), static_cast<std::size_t>(w[k - 1].data() + w[k - 1].size() - w[1].data()));
            f.atlas = out.description.atlases.size() - 1;
            f.rect = {n[0], n[1], n[2], n[3]};
            f.size = {static_cast<int>(n[4]), static_cast<int>(n[5])};
            f.trim_l = n[6], f.trim_t = n[7], f.trim_r = n[8], f.trim_b = n[9];
            f.anchor_x = n[10], f.anchor_y = n[11];
            f.ref_scale = atlas.ref_scale;
            f.atlas_size = atlas.size;
            f.atlas_file = atlas.file;
            // A frame may touch the edge: x 48 with width 16 fits an atlas 64 wide, x 49 does not.
            if (f.rect.x < 0 || f.rect.y < 0 || f.rect.w < 0 || f.rect.h < 0 || f.rect.x + f.rect.w > atlas.size.w ||
                f.rect.y + f.rect.h > atlas.size.h) {
                return fail("frame " + f.name + " lies outside its atlas");
            }
            out.description.frames.push_back(std::move(f));
        } else {
            return fail("unknown line " + std::string(w[0]));
        }
    }
    // Reached by text that holds nothing but blank lines and comments.
    if (!header) return fail("empty description");
    return out;
}

std::string write_atlas_description(const AtlasDescription& d) {
    std::string out = "zq-atlas 1\n";
    auto num = [&](double v) {
        out += ' ';
        append_notation_number(out, v);
    };
    for (std::size_t a = 0; a < d.atlases.size(); ++a) {
        const AtlasImage& img = d.atlases[a];
        out += "atlas " + img.file;
        num(img.size.w);
        num(img.size.h);
        num(img.ref_scale);
        out += '\n';
        // The frames of an atlas must follow its own line, because the parser gives each frame to
        // the last atlas it has read. Frames that were mixed in `d.frames` therefore come out
        // sorted by atlas, in their old order within each.
        for (const AtlasFrame& f : d.frames) {
            if (f.atlas != a) continue;
            out += "frame " + f.name;
            // The order must match the indices `n[0]` to `n[11]` in `parse_atlas_description`.
            for (double v : {f.rect.x, f.rect.y, f.rect.w, f.rect.h, static_cast<double>(f.size.w),
                             static_cast<double>(f.size.h), f.trim_l, f.trim_t, f.trim_r, f.trim_b, f.anchor_x,
                             f.anchor_y}) {
                num(v);
            }
            out += '\n';
        }
    }
    return out;
}

RgbaImage placeholder_image() {
    RgbaImage img(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = img.at(x, y);
            // Squares are 4 pixels wide: pixel (5, 2) lies in square (1, 0), whose sum is odd, so
            // it is black.
            const bool magenta = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = magenta ? 255 : 0;
            p[1] = 0;
            p[2] = magenta ? 255 : 0;
            p[3] = 255;
        }
    }
    return img;
}

AtlasDb::AtlasDb(LogHub& logs, std::filesystem::path folder, Renderer* renderer)
    : m_log(logs, "image_db"), m_folder(std::move(folder)), m_renderer(renderer) {
    m_placeholder.name = "placeholder";
    m_placeholder.rect = {0, 0, 16, 16};
    m_placeholder.size = {16, 16};
    m_placeholder.atlas_size = {16, 16};
    m_placeholder.atlas_file = kPlaceholderAtlas;
    // `renderer` may be null, and texture ids then stay 0. It is not owned, but the destructor
    // still calls it, so it has to outlive this object. The texture must exist before `reindex`
    // below, which registers it under `kPlaceholderAtlas`.
    if (m_renderer) m_placeholder.texture = m_renderer->create_texture(placeholder_image());
    reindex();
}

AtlasDb::~AtlasDb() {
    if (!m_renderer) return;
    // Textures are destroyed here however many uses their group still has.
    for (auto& [name, g] : m_groups) {
        for (TextureId t : g.textures) m_renderer->destroy_texture(t);
    }
    if (m_placeholder.texture) m_renderer->destroy_texture(m_placeholder.texture);
}

PreparedAtlasGroup prepare_atlas_group(const std::filesystem::path& folder, std::string_view group,
                                       ImageDecoder decode) {
    PreparedAtlasGroup out;
    out.group = std::string(group);
    out.file = folder / (out.group + ".atlas");
    std::ifstream in(out.file, std::ios::binary);
    if (!in) {
        // A failure is carried in `why` and not logged here; `load_prepared` logs it when it is
        // handed the result.
        out.why = out.file.string() + ": cannot be read";
        return out;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    AtlasParse parsed = parse_atlas_description(ss.str());
    if (parsed.error) {
        out.why = out.file.string() + ": " + *parsed.error;
        return out;
    }
    out.description = std::move(parsed.description);
    // There is one slot per atlas even when nothing is decoded, because `load_prepared` indexes
    // `images` by atlas. An empty slot tells it to load the image from its path.
    out.images.resize(out.description.atlases.size());
    if (decode) {
        for (std::size_t i = 0; i < out.images.size(); ++i)
            out.images[i] = decode((folder / out.description.atlases[i].file).string());
    }
    return out;
}

void write_atlas_images(PreparedAtlasGroup& prepared, const std::filesystem::path& folder,
                        const std::vector<TextureWrite>& writes, ImageDecoderInto decode_into, ImageDecoder decode) {
    const std::vector<AtlasImage>& atlases = prepared.description.atlases;
    prepared.images.resize(atlases.size());
    prepared.written_textures.assign(atlases.size(), 0);
    prepared.written.assign(atlases.size(), false);
    // Each atlas of a group is tens of megabytes to inflate: they go on
    // threads of their own, the first on this one.
    std::vector<char> written(atlases.size(), 0);
    // Runs on several threads at once, each touching only slot `i`. `written` holds chars because
    // neighbouring elements of a `vector<bool>` may share a byte and could not be set at the same
    // time.
    const auto write = [&](std::size_t i) {
        const std::string path = (folder / atlases[i].file).string();
        // `writes` may be shorter than the atlas list or hold a texture of 0; such an atlas is
        // decoded into memory instead, as is one whose direct write failed.
        const TextureWrite* w = i < writes.size() && writes[i].texture ? &writes[i] : nullptr;
        if (w) written[i] = decode_into && decode_into(path, atlases[i].size, w->pixels, w->pitch);
        if (!written[i] && decode) prepared.images[i] = decode(path);
    };
    std::vector<std::future<void>> others;
    // `std::launch::async` forces a thread for each; the default policy could put the work off
    // until `get` and run it one by one.
    for (std::size_t i = 1; i < atlases.size(); ++i) others.push_back(std::async(std::launch::async, write, i));
    if (!atlases.empty()) write(0);
    // `get` waits for the thread and rethrows what it threw. The lambda refers to locals of this
    // function, so they must not go away before this.
    for (std::future<void>& f : others) f.get();
    for (std::size_t i = 0; i < atlases.size(); ++i) {
        // The texture is recorded even when writing to it failed, since `load_prepared` has to end
        // the write and destroy it.
        if (i < writes.size() && writes[i].texture) prepared.written_textures[i] = writes[i].texture;
        prepared.written[i] = written[i] != 0;
    }
}

std::optional<std::string> AtlasDb::load_group(std::string_view group, bool when_drawn) {
    if (auto it = m_groups.find(group); it != m_groups.end()) {
        ++it->second.uses;
        // A stage loading a group a screen loaded to be read when drawn
        // wants all of it now, read side by side, not one by one in its first frame.
        if (!when_drawn && m_renderer) m_renderer->read_now(it->second.textures);
        return std::nullopt;
    }
    // No decoder is passed, so only the description is read here and the renderer loads the images
    // inside `load_prepared`.
    PreparedAtlasGroup prepared = prepare_atlas_group(m_folder, group, nullptr);
    prepared.when_drawn = when_drawn;
    return load_prepared(std::move(prepared));
}

std::optional<std::string> AtlasDb::load_prepared(PreparedAtlasGroup&& prepared) {
    const std::string_view group = prepared.group;
    std::vector<TextureId> written(prepared.description.atlases.size(), 0);
    for (std::size_t i = 0; i < prepared.written_textures.size(); ++i) {
        const TextureId t = prepared.written_textures[i];
        if (!t || !m_renderer) continue;
        // Each opened texture has its write ended before any of the returns below. One that was
        // not filled is destroyed at once, and its atlas falls back to the other ways of loading.
        m_renderer->end_texture_write(t);
        if (prepared.written[i] && i < written.size()) {
            written[i] = t;
        } else {
            m_renderer->destroy_texture(t);
        }
    }
    const auto free_written = [&] {
        for (TextureId t : written) {
            if (t) m_renderer->destroy_texture(t);
        }
    };
    // The group may have been loaded since this one was prepared. The loaded one stays, the new
    // textures are freed, and only its count goes up. This comes before the `why` check, so a
    // failed preparation does no harm to a group that is already there.
    if (auto it = m_groups.find(group); it != m_groups.end()) {
        free_written();
        ++it->second.uses;
        if (!prepared.when_drawn && m_renderer) m_renderer->read_now(it->second.textures);
        return std::nullopt;
    }
    if (prepared.why) {
        free_written();
        m_log.error("texture group %s not loaded: %s", group, *prepared.why);
        return prepared.why;
    }
    Group g;
    g.uses = 1;
    for (std::size_t i = 0; i < prepared.description.atlases.size(); ++i) {
        const AtlasImage& img = prepared.description.atlases[i];
        TextureId tex = 0;
        // The sources are tried in order: a texture already written, pixels already decoded, then
        // the file, read on first draw or right away. The deferred load is given the size from the
        // description, as the image has not been opened yet.
        if (written[i]) {
            tex = written[i];
        } else if (m_renderer) {
            const std::optional<RgbaImage>& pixels = prepared.images[i];
            const std::string path = (m_folder / img.file).string();
            if (pixels) tex = m_renderer->create_texture(*pixels);
            else if (prepared.when_drawn) tex = m_renderer->load_texture_when_drawn(path, img.size);
            else tex = m_renderer->load_texture(path);
            // A missing atlas image leaves its frames drawing the placeholder.
            if (!tex) m_log.error("atlas image %s could not be loaded", path);
        }
        // A texture of 0 is stored too, so that `textures` and `files` stay in step with the atlas
        // numbers the frames carry.
        g.textures.push_back(tex);
        g.files.push_back(img.file);
    }
    for (AtlasFrame& f : prepared.description.frames) {
        // Each frame has its own allocation, so its address holds when `g` is moved into the map.
        // `m_index` keeps plain pointers to it.
        auto frame = std::make_unique<AtlasFrame>(std::move(f));
        frame->group = prepared.group;
        frame->texture = g.textures[frame->atlas];
        // The rectangle has to change along with the texture, as the old one refers to the missing
        // image. Size, trim and anchor stay, so the frame keeps its measures. Without a renderer
        // the frame is left as described.
        if (!frame->texture && m_renderer) {
            frame->texture = m_placeholder.texture;
            frame->rect = m_placeholder.rect;
            frame->atlas_size = m_placeholder.atlas_size;
            frame->atlas_file = m_placeholder.atlas_file;
        }
        g.frames.push_back(std::move(frame));
    }
    const auto it = m_groups.emplace(prepared.group, std::move(g)).first;
    index_group(it->first, it->second);
    return std::nullopt;
}

void AtlasDb::release_group(std::string_view group) {
    auto it = m_groups.find(group);
    if (it == m_groups.end()) return;
    if (--it->second.uses > 0) return;
    if (m_renderer) {
        for (TextureId t : it->second.textures) {
            if (t) m_renderer->destroy_texture(t);
        }
    }
    // Erasing frees the frames that `m_index` points to, so the index is rebuilt straight after. A
    // full rebuild is needed because a name this group held may now belong to another group.
    m_groups.erase(it);
    reindex();
}

int AtlasDb::use_count(std::string_view group) const {
    auto it = m_groups.find(group);
    return it == m_groups.end() ? 0 : it->second.uses;
}

void AtlasDb::reindex() {
    // Groups in name order: a name in two groups resolves the same way
    // whatever order they were loaded in.
    m_index.clear();
    m_atlas_textures.clear();
    // The placeholder goes in first, and `try_emplace` keeps the first entry, so no group's file
    // can take its key. Its empty group name marks it.
    if (m_placeholder.texture) m_atlas_textures.emplace(kPlaceholderAtlas, AtlasTexture{m_placeholder.texture, {}});
    for (const auto& [name, g] : m_groups) {
        for (const auto& f : g.frames) m_index.try_emplace(f->name, f.get());
        for (std::size_t i = 0; i < g.files.size(); ++i) {
            if (g.textures[i]) m_atlas_textures.try_emplace(g.files[i], AtlasTexture{g.textures[i], name});
        }
    }
    // Names reported as missing are forgotten, so one that is still missing after the change is
    // logged again.
    m_reported.clear();
    ++m_generation;
}

void AtlasDb::index_group(const std::string& name, const Group& g) {
    // A name another group holds too goes to the group first in name order.
    for (const auto& f : g.frames) {
        // Gives the same result as a full `reindex` without walking the other groups. If `ui` is
        // loaded and `base` arrives with a frame of the same name, the name moves to `base`;
        // loaded the other way round, it stays there.
        auto [it, added] = m_index.try_emplace(f->name, f.get());
        if (!added && name < it->second->group) it->second = f.get();
    }
    for (std::size_t i = 0; i < g.files.size(); ++i) {
        if (!g.textures[i]) continue;
        auto [it, added] = m_atlas_textures.try_emplace(g.files[i], AtlasTexture{g.textures[i], name});
        if (!added && !it->second.group.empty() && name < it->second.group) it->second = {g.textures[i], name};
    }
    m_reported.clear();
    ++m_generation;
}

TextureId AtlasDb::atlas_texture(std::string_view file) const {
    auto it = m_atlas_textures.find(file);
    // An atlas whose image failed to load is not in the map either, so it gives 0 just like an
    // unknown file.
    return it == m_atlas_textures.end() ? 0 : it->second.texture;
}

const AtlasFrame* AtlasDb::find(std::string_view name) const {
    auto it = m_index.find(name);
    // The pointer lasts until the frame's group is released for the last time.
    return it == m_index.end() ? nullptr : it->second;
}

const AtlasFrame& AtlasDb::get(std::string_view name) const {
    if (const AtlasFrame* f = find(name)) return *f;
    // Each missing name is logged once until the index next changes, so drawing it every frame
    // does not flood the log. `m_missing` is not emptied along with `m_reported`, so a name can
    // appear there more than once.
    if (m_reported.find(name) == m_reported.end()) {
        m_reported.emplace(std::string(name), true);
        m_missing.emplace_back(name);
        m_log.error("Image not found %s", name);
    }
    return m_placeholder;
}

}  // namespace zq
