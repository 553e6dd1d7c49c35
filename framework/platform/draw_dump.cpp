/*
 * Stores one frame's draw calls as text, reads that text back, replays the calls on an SDL
 * renderer, and measures how many pixels they cover. The writer and the reader are two halves of
 * one line format, so a change to either needs the same change in the other. The reader checks
 * every line as it goes, and a call may only name textures and canvases listed before it. Replay
 * needs the caller to have made the SDL textures already, while the pixel count works from the
 * dump alone and needs no SDL.
 */
#include "framework/platform/draw_dump.hpp"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "framework/platform/sdl_blend.hpp"

namespace zq {

namespace {

// The writer puts this out as the first line and the reader compares that line with it whole, so
// changing it makes files written before unreadable.
constexpr const char* k_magic = "zq6-draws 1";

// The one table of blend words: the writer prints them and blend_of searches through them, so both
// directions agree by construction.
const char* blend_name(BlendMode m) {
    switch (m) {
        case BlendMode::alpha:
            return "alpha";
        case BlendMode::additive:
            return "additive";
        case BlendMode::multiply:
            return "multiply";
        case BlendMode::none:
            return "none";
    }
    return "alpha";
}

// Tries each mode's own name instead of keeping a second table. A new mode must be added to this
// list as well as to the switch, or it could be written but not read back.
std::optional<BlendMode> blend_of(std::string_view s) {
    for (BlendMode m : {BlendMode::alpha, BlendMode::additive, BlendMode::multiply, BlendMode::none}) {
        if (s == blend_name(m)) return m;
    }
    return std::nullopt;
}

// The words of one line, each parsed whole or the line is refused.
class Line {
public:
    // Splits at runs of spaces only; a tab or carriage return stays part of its word and makes a
    // later comparison or number fail. The words are views into `text`, so that string must
    // outlive the Line and stay unchanged.
    explicit Line(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && text[i] == ' ') ++i;
            const std::size_t from = i;
            while (i < text.size() && text[i] != ' ') ++i;
            if (i > from) m_words.push_back(text.substr(from, i - from));
        }
    }
    std::size_t size() const { return m_words.size(); }
    // An index past the end gives an empty word, which matches no keyword and which number()
    // refuses, so callers may ask before checking size().
    std::string_view word(std::size_t i) const { return i < m_words.size() ? m_words[i] : std::string_view(); }
    template <class T>
    bool number(std::size_t i, T& out) const {
        const std::string_view w = word(i);
        if (w.empty()) return false;
        // from_chars skips no blanks and stops at the first character it can't use, so the end is
        // compared too: "12x" parses as 12 but ends one short and is refused. A minus sign is
        // likewise refused for unsigned types.
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
        return ec == std::errc() && end == w.data() + w.size();
    }
    template <class T>
    bool number_in(std::size_t i, T& out, T lo, T hi) const {
        // Both bounds are included. `out` has already been overwritten when the range check fails,
        // so its value counts only if this returns true.
        return number(i, out) && out >= lo && out <= hi;
    }

private:
    std::vector<std::string_view> m_words;
};

struct Point {
    double x, y;
};

// Area of a triangle inside the rectangle [x0, x1] x [y0, y1].
double clipped_area(const Point (&tri)[3], double x0, double y0, double x1, double y1) {
    // Cutting a convex shape with one straight edge adds at most one corner, so a triangle cut
    // four times has at most 3 + 4 = 7 points, which fit in 9.
    Point buf[2][9];
    int n = 3;
    std::copy(tri, tri + 3, buf[0]);
    Point* poly = buf[0];
    Point* next = buf[1];
    // One edge of the rectangle at a time: `side` is how far inside a point is.
    const auto clip = [&](auto side) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const Point a = poly[i], b = poly[(i + 1) % n];
            const double da = side(a), db = side(b);
            // A point exactly on the edge counts as inside. A shape that only touches the
            // rectangle may keep points, but they lie on one line and add no area.
            if (da >= 0) next[m++] = a;
            if ((da >= 0) != (db >= 0)) {
                // The signs differ here, so da - db can't be zero. From (-10, 0) to (10, 0)
                // against x0 = 0, da is -10 and db is 10, t is 0.5 and the new point is (0, 0).
                const double t = da / (da - db);
                next[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            }
        }
        // When nothing is left n becomes 0, and the later cuts and the area loop then do no
        // rounds, so `% n` is never worked out with zero.
        n = m;
        std::swap(poly, next);
    };
    clip([&](Point p) { return p.x - x0; });
    clip([&](Point p) { return x1 - p.x; });
    clip([&](Point p) { return p.y - y0; });
    clip([&](Point p) { return y1 - p.y; });
    // Shoelace sum: the cross products of neighbouring corners add up to twice the area, signed by
    // winding, hence the abs and the half. The corners (0,0), (10,0), (10,20), (0,10) give 0 + 200
    // + 100 + 0 = 300, so 150.
    double area = 0;
    for (int i = 0; i < n; ++i) {
        const Point a = poly[i], b = poly[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    return std::abs(area) / 2;
}

}  // namespace

double covered_pixels(const DrawCall& c, const DrawDump& d) {
    PixelSize out = d.output;
    if (c.target) {
        auto it = d.canvases.find(c.target);
        out = it == d.canvases.end() ? PixelSize{} : it->second;
    }
    // A clear counts in full even if the call carries a clip. Widening to double first matters, as
    // 65536 x 65536 would overflow an int.
    if (c.kind == DrawCall::Kind::clear) return double(out.w) * out.h;
    double x0 = 0, y0 = 0, x1 = out.w, y1 = out.h;
    if (c.clip) {
        // The clip is cut down to the target: X 10 and W 100 in a target 100 wide gives 10 to 100,
        // not 10 to 110.
        x0 = std::max(x0, c.clip->x), y0 = std::max(y0, c.clip->y);
        x1 = std::min(x1, c.clip->x + c.clip->w), y1 = std::min(y1, c.clip->y + c.clip->h);
    }
    if (x1 <= x0 || y1 <= y0) return 0;
    double pixels = 0;
    // Without indices the vertices are taken in order, three to a triangle; with them `at` goes
    // through the index list. Indices aren't checked here, so they must lie within the vertices,
    // as read_draw_dump makes sure for the files it accepts.
    const std::size_t n = c.indices.empty() ? c.vertices.size() : c.indices.size();
    const auto at = [&](std::size_t k) -> const Vertex& {
        return c.vertices[c.indices.empty() ? k : static_cast<std::size_t>(c.indices[k])];
    };
    // Written as t + 2 < n because n - 2 would wrap round for an unsigned n below 2. One or two
    // left-over corners are passed over.
    for (std::size_t t = 0; t + 2 < n; t += 3) {
        const Point tri[3] = {{at(t).x, at(t).y}, {at(t + 1).x, at(t + 1).y}, {at(t + 2).x, at(t + 2).y}};
        pixels += clipped_area(tri, x0, y0, x1, y1);
    }
    return pixels;
}

double covered_pixels(const DrawDump& d) {
    double pixels = 0;
    for (const DrawCall& c : d.calls) pixels += covered_pixels(c, d);
    return pixels;
}

// Leaves `output` and `window_flags` as they were, so code that reuses the dump for another target
// has to set them itself.
void DrawDump::clear() {
    frame = 0;
    ms = 0;
    textures.clear();
    canvases.clear();
    // The list keeps its memory for the next frame.
    calls.clear();
}

bool write_draw_dump(const DrawDump& dump, const std::string& path, std::string* error) {
    // The deleter closes the file on every way out, but its result is dropped, which is why the
    // end of the function flushes by hand.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!f) {
        if (error) *error = path + ": cannot open it for writing";
        return false;
    }
    std::FILE* out = f.get();
    std::fprintf(out, "%s\nframe %ld %.3f\noutput %d %d %u\n", k_magic, dump.frame, dump.ms, dump.output.w,
                 dump.output.h, dump.window_flags);
    // The size tables go out before the first call, since the reader refuses a table line after
    // one and checks each call's ids against them.
    for (const auto& [id, size] : dump.textures) std::fprintf(out, "texture %u %d %d\n", id, size.w, size.h);
    for (const auto& [id, size] : dump.canvases) std::fprintf(out, "canvas %u %d %d\n", id, size.w, size.h);
    for (const DrawCall& c : dump.calls) {
        if (c.kind == DrawCall::Kind::clear) {
            std::fprintf(out, "clear %u %d %d %d %d\n", c.target, c.color[0], c.color[1], c.color[2], c.color[3]);
            continue;
        }
        std::fprintf(out, "geometry %u %u %s ", c.target, c.texture, blend_name(c.blend));
        if (c.clip) {
            // Clips are whole pixels by the time SDL gets them.
            std::fprintf(out, "%d,%d,%d,%d", static_cast<int>(c.clip->x), static_cast<int>(c.clip->y),
                         static_cast<int>(c.clip->w), static_cast<int>(c.clip->h));
        } else {
            std::fputc('-', out);
        }
        std::fprintf(out, " %zu %zu\n", c.vertices.size(), c.indices.size());
        // %.9g gives every float back exactly.
        for (const Vertex& v : c.vertices) {
            std::fprintf(out, "v %.9g %.9g %d %d %d %d %.9g %.9g\n", v.x, v.y, v.r, v.g, v.b, v.a, v.u, v.v);
        }
        // The line is written even with no indices, as a bare "i", so the reader can take exactly
        // one line after the vertices.
        std::fputc('i', out);
        for (int i : c.indices) std::fprintf(out, " %d", i);
        std::fputc('\n', out);
    }
    std::fputs("end\n", out);
    // ferror catches a write that failed earlier and fflush one that fails only now, such as on a
    // full disk when the text was still in the buffer. A failed file is left on disk.
    if (std::ferror(out) || std::fflush(out) != 0) {
        if (error) *error = path + ": could not write it whole";
        return false;
    }
    return true;
}

std::optional<DrawDump> read_draw_dump(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = path + ": cannot open it";
        return std::nullopt;
    }
    DrawDump dump;
    std::string text;
    int line_no = 0;
    // Uses the number of the last line read. If the file ends early that is its last line, because
    // `next` counts only lines it got.
    const auto fail = [&](const std::string& what) -> std::optional<DrawDump> {
        if (error) *error = path + ":" + std::to_string(line_no) + ": " + what;
        return std::nullopt;
    };
    const auto next = [&]() -> bool {
        if (!std::getline(in, text)) return false;
        ++line_no;
        return true;
    };
    if (!next() || text != k_magic)
        return fail(std::string("not a draw dump (its first line is not \"") + k_magic + "\")");
    if (!next()) return fail("no frame line");
    {
        const Line l(text);
        if (l.size() != 3 || l.word(0) != "frame" || !l.number(1, dump.frame) || !l.number(2, dump.ms))
            return fail("wanted \"frame N MS\"");
    }
    if (!next()) return fail("no output line");
    {
        const Line l(text);
        if (l.size() != 4 || l.word(0) != "output" || !l.number_in(1, dump.output.w, 1, 1 << 16) ||
            !l.number_in(2, dump.output.h, 1, 1 << 16) || !l.number(3, dump.window_flags))
            return fail("wanted \"output W H FLAGS\"");
    }
    bool ended = false;
    // Reads one table line or whole call per round. A geometry call takes its vertex and index
    // lines inside the round, so this loop only sees lines that start something.
    while (next()) {
        const Line l(text);
        const std::string_view kind = l.word(0);
        if (kind == "end") {
            if (l.size() != 1) return fail("words after \"end\"");
            ended = true;
            break;
        }
        if (kind == "texture" || kind == "canvas") {
            TextureId id = 0;
            PixelSize size;
            // Ids start at 1 because 0 already means the output as a target and "untextured" as a
            // texture.
            if (l.size() != 4 || !l.number_in<TextureId>(1, id, 1, ~TextureId{0}) ||
                !l.number_in(2, size.w, 1, 1 << 16) || !l.number_in(3, size.h, 1, 1 << 16))
                return fail("wanted \"" + std::string(kind) + " ID W H\" with ID and sizes above 0");
            if (!dump.calls.empty()) return fail("a " + std::string(kind) + " after the first call");
            auto& list = kind == "texture" ? dump.textures : dump.canvases;
            // emplace leaves an existing entry alone and reports false, which is how a repeated id
            // is noticed. The same id may stand in both lists: a canvas that is also drawn from.
            if (!list.emplace(id, size).second) return fail(std::string(kind) + " " + std::to_string(id) + " twice");
            continue;
        }
        const auto known_target = [&](TextureId t) { return t == 0 || dump.canvases.count(t) > 0; };
        if (kind == "clear") {
            DrawCall c;
            c.kind = DrawCall::Kind::clear;
            if (l.size() != 6 || !l.number(1, c.target)) return fail("wanted \"clear TARGET R G B A\"");
            for (int k = 0; k < 4; ++k) {
                int v = 0;
                if (!l.number_in(2 + k, v, 0, 255)) return fail("a clear's colour is four numbers 0-255");
                c.color[k] = static_cast<std::uint8_t>(v);
            }
            if (!known_target(c.target)) return fail("clear of canvas " + std::to_string(c.target) + ", not listed");
            dump.calls.push_back(std::move(c));
            continue;
        }
        if (kind != "geometry") return fail("unknown line \"" + text + "\"");
        DrawCall c;
        std::size_t nv = 0, ni = 0;
        const std::optional<BlendMode> blend = blend_of(l.word(3));
        // The clip is one word, as it holds commas and no spaces, so a complete line has seven
        // words.
        if (l.size() != 7 || !l.number(1, c.target) || !l.number(2, c.texture) || !blend || !l.number(5, nv) ||
            !l.number(6, ni))
            return fail("wanted \"geometry TARGET TEXTURE BLEND CLIP NV NI\"");
        c.blend = *blend;
        if (!known_target(c.target)) return fail("geometry into canvas " + std::to_string(c.target) + ", not listed");
        if (c.texture && !dump.textures.count(c.texture) && !dump.canvases.count(c.texture))
            return fail("geometry of texture " + std::to_string(c.texture) + ", not listed");
        // Everything needed from `l` must be taken before the vertex loop: `next` overwrites
        // `text`, and the words of `l` point into it.
        if (l.word(4) != "-") {
            std::string clip(l.word(4));
            // Commas become spaces so that Line can split the clip too. X and Y may be negative, W
            // and H may be 0.
            for (char& ch : clip) ch = ch == ',' ? ' ' : ch;
            const Line r(clip);
            int x = 0, y = 0, w = 0, h = 0;
            if (r.size() != 4 || !r.number(0, x) || !r.number(1, y) || !r.number_in(2, w, 0, 1 << 16) ||
                !r.number_in(3, h, 0, 1 << 16))
                return fail("a clip is \"-\" or X,Y,W,H");
            c.clip = PixelRect{double(x), double(y), double(w), double(h)};
        }
        // Checked before the resize, so a damaged count can't ask for a huge block of memory. It
        // also keeps the counts within int, which the index check below and SDL need.
        if (nv > (1u << 24) || ni > (1u << 24)) return fail("more vertices or indices than a frame holds");
        c.vertices.resize(nv);
        for (Vertex& v : c.vertices) {
            if (!next()) return fail("the file ends inside a geometry call");
            const Line vl(text);
            int rgba[4] = {};
            bool ok = vl.size() == 9 && vl.word(0) == "v" && vl.number(1, v.x) && vl.number(2, v.y) &&
                      vl.number(7, v.u) && vl.number(8, v.v);
            for (int k = 0; k < 4; ++k) ok = ok && vl.number_in(3 + k, rgba[k], 0, 255);
            if (!ok) return fail("wanted \"v X Y R G B A U V\" (colours 0-255)");
            v.r = static_cast<std::uint8_t>(rgba[0]), v.g = static_cast<std::uint8_t>(rgba[1]);
            v.b = static_cast<std::uint8_t>(rgba[2]), v.a = static_cast<std::uint8_t>(rgba[3]);
        }
        if (!next()) return fail("the file ends before a geometry call's indices");
        const Line il(text);
        if (il.word(0) != "i" || il.size() != ni + 1)
            return fail("wanted \"i\" and " + std::to_string(ni) + " indices");
        c.indices.resize(ni);
        for (std::size_t k = 0; k < ni; ++k) {
            // With nv at 3 the highest index allowed is 2. With no vertices the upper bound is -1,
            // so any index is refused.
            if (!il.number_in(k + 1, c.indices[k], 0, static_cast<int>(nv) - 1))
                return fail("an index is not one of the call's vertices");
        }
        // Counts the indices if there are any, otherwise the vertices. A call with neither passes,
        // as 0 is a multiple of 3.
        if ((ni ? ni : nv) % 3 != 0) return fail("a geometry call draws whole triangles");
        dump.calls.push_back(std::move(c));
    }
    if (!ended) return fail("no \"end\" line: the file is cut short");
    if (next()) return fail("lines after \"end\"");
    return dump;
}

void replay_draw_dump(SDL_Renderer* renderer, const DrawDump& dump, const std::map<TextureId, SDL_Texture*>& textures) {
    const auto find = [&](TextureId id) -> SDL_Texture* {
        auto it = textures.find(id);
        return it == textures.end() ? nullptr : it->second;
    };
    // Tracks what the renderer is set to, starting from the output selected on the next line, so
    // the target is switched only when a call needs another one.
    TextureId target = 0;
    SDL_SetRenderTarget(renderer, nullptr);
    for (const DrawCall& c : dump.calls) {
        if (c.target != target) {
            SDL_Texture* t = c.target ? find(c.target) : nullptr;
            // `target` stays at the old value, which still matches the renderer, so later calls
            // compare against the true state.
            if (c.target && !t) continue;
            SDL_SetRenderTarget(renderer, t);
            target = c.target;
        }
        if (c.kind == DrawCall::Kind::clear) {
            // A clear fills the whole target whatever the clip, as the game's does.
            SDL_RenderSetClipRect(renderer, nullptr);
            SDL_SetRenderDrawColor(renderer, c.color[0], c.color[1], c.color[2], c.color[3]);
            SDL_RenderClear(renderer);
            continue;
        }
        // Set or lifted for each call, so no clip carries over from the call before.
        if (c.clip) {
            const SDL_Rect r{static_cast<int>(c.clip->x), static_cast<int>(c.clip->y), static_cast<int>(c.clip->w),
                             static_cast<int>(c.clip->h)};
            SDL_RenderSetClipRect(renderer, &r);
        } else {
            SDL_RenderSetClipRect(renderer, nullptr);
        }
        SDL_Texture* t = nullptr;
        if (c.texture) {
            t = find(c.texture);
            if (!t) continue;
            // SDL takes the blend mode from the texture when there is one and from the renderer
            // when there is none, so both are set.
            SDL_SetTextureBlendMode(t, sdl_blend(c.blend));
        }
        SDL_SetRenderDrawBlendMode(renderer, sdl_blend(c.blend));
        // The cast relies on Vertex having the memory layout of SDL_Vertex: position, four colour
        // bytes, texture position. Null indices make SDL take the vertices in order, three at a
        // time.
        SDL_RenderGeometry(renderer, t, reinterpret_cast<const SDL_Vertex*>(c.vertices.data()),
                           static_cast<int>(c.vertices.size()), c.indices.empty() ? nullptr : c.indices.data(),
                           static_cast<int>(c.indices.size()));
    }
    // Leaves the renderer on its output with no clip; the draw colour and blend mode stay as the
    // last calls set them.
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderSetClipRect(renderer, nullptr);
}

}  // namespace zq
