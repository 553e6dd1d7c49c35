#include "framework/shell/director_adapters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "framework/engine/recording_renderer.hpp"

namespace zq {
namespace {

// Two asset folders, each with its own description of group "g".
struct AtlasFolders {
    // Both folders use the group name "g" but different frame and page names, so a lookup shows
    // which folder's description was read.
    AtlasFolders() {
        for (const char* sub : {"a", "b"}) {
            std::filesystem::create_directories(root / sub);
            AtlasDescription d;
            d.atlases.push_back({std::string("g_") + sub + ".png", {64, 64}, 1});
            AtlasFrame f;
            f.name = std::string("frame_") + sub;
            f.rect = {0, 0, 8, 8};
            f.size = {8, 8};
            d.frames.push_back(f);
            std::ofstream(root / sub / "g.atlas") << write_atlas_description(d);
        }
    }
    ~AtlasFolders() { std::filesystem::remove_all(root); }
    // Initialised before the constructor body runs, although declared after it. The path is fixed,
    // so two instances alive at once would share the folder and the first to go would delete it.
    std::filesystem::path root = std::filesystem::temp_directory_path() / "zq_director_atlas_test";
};

// With no renderer nothing is decoded ahead, so each queue_done call loads its group on this
// thread.
TEST(AtlasTextureGroups, ReleasesPairWithLoadsFolderByFolder) {
    AtlasFolders folders;
    LogHub logs;
    AtlasTextureGroups groups(logs, nullptr);
    const std::string a = (folders.root / "a").string(), b = (folders.root / "b").string();
    EXPECT_TRUE(groups.has_group(a, "g"));
    EXPECT_FALSE(groups.has_group(a, "h"));
    groups.queue(0.5, a, "g");
    groups.queue(0.5, b, "g");
    // Loads a's group and returns false because b's is still queued; the next call loads that one
    // and returns true.
    EXPECT_FALSE(groups.queue_done());
    EXPECT_TRUE(groups.queue_done());
    EXPECT_EQ(groups.last_preloaded_group_names(), (std::vector<std::string>{"g", "g"}));
    ASSERT_TRUE(groups.database(a) && groups.database(b));
    EXPECT_TRUE(groups.database(a)->find("frame_a"));
    groups.release("g", 0.5);
    // b was loaded last, so the first release goes to b and leaves a's use alone.
    EXPECT_EQ(groups.database(b)->use_count("g"), 0);
    EXPECT_EQ(groups.database(a)->use_count("g"), 1);
    groups.release("g", 0.5);
    groups.release("g", 0.5);  // one release too many changes nothing
    EXPECT_EQ(groups.database(a)->use_count("g"), 0);
}

// Images whose names end in "_ok.png" decode; the others are left to the renderer.
std::optional<RgbaImage> decode_ok(const std::string& path) {
    if (!path.ends_with("_ok.png")) return std::nullopt;
    // The size equals what the renderer has on file for "_ok" pages, so the runs with and without
    // a decoder must end with equal frames.
    return RgbaImage(8, 4);
}

// What a frame ended up drawing from.
struct FrameLoad {
    PixelSize texture;
    std::string atlas_file;
    friend bool operator==(const FrameLoad&, const FrameLoad&) = default;
};

TEST(AtlasTextureGroups, DecodingAheadLoadsWhatTheRendererWouldHave) {
    // More groups than workers, one queued twice, one in two folders, one
    // with an image no one reads and one without a description.
    const auto root = std::filesystem::temp_directory_path() / "zq_director_decode_test";
    const std::vector<std::pair<std::string, std::string>> queued = {
        {"a", "g1"}, {"a", "g2"}, {"b", "g1"}, {"a", "g3"}, {"a", "g1"}, {"a", "g4"}, {"a", "none"}, {"a", "g5"}};
    for (const auto& [sub, group] : queued) {
        if (group == "none") continue;
        std::filesystem::create_directories(root / sub);
        AtlasDescription d;
        d.atlases.push_back({group + "_ok.png", {64, 64}, 1});
        // The "_lost" file is in no renderer list and the decoder declines it, so neither can
        // supply it.
        d.atlases.push_back({group + (group == "g4" ? "_lost.png" : "_slow.png"), {64, 64}, 1});
        for (std::size_t i = 0; i < 2; ++i) {
            AtlasFrame f;
            // The folder is part of the name, so g1 of a and g1 of b give different keys in the
            // frames map: "ag1_0" and "bg1_0".
            f.name = sub + group + "_" + std::to_string(i);
            f.atlas = i;
            f.rect = {0, 0, 4, 4};
            f.size = {4, 4};
            d.frames.push_back(f);
        }
        std::ofstream(root / sub / (group + ".atlas")) << write_atlas_description(d);
    }
    // Runs the whole queue with a fresh renderer and database, so that two calls differ only in
    // the decoder.
    const auto run = [&](ImageDecoder decode) {
        LogHub logs;
        RecordingRenderer renderer;
        for (const auto& [sub, group] : queued) {
            renderer.files[(root / sub / (group + "_ok.png")).string()] = {8, 4};
            renderer.files[(root / sub / (group + "_slow.png")).string()] = {16, 16};
        }
        std::map<std::string, FrameLoad> frames;
        std::vector<int> uses;
        {
            // The inner scope destroys the groups while the renderer still lives, which the
            // texture count after it depends on.
            AtlasTextureGroups groups(logs, &renderer, {}, {}, decode);
            for (const auto& [sub, group] : queued) groups.queue(1, (root / sub).string(), group);
            // Starts at 1 because the call that returns true is not counted by the loop: 8 entries
            // give 7 increments and a total of 8.
            std::size_t polls = 1;
            while (!groups.queue_done()) ++polls;
            EXPECT_EQ(polls, queued.size()) << "one group per poll";
            for (const auto& [sub, group] : queued) {
                AtlasDb& db = *groups.database((root / sub).string());
                // Counted per queue entry, not per group, so a group queued twice shows its full
                // count at both places.
                uses.push_back(db.use_count(group));
                for (int i = 0; i < 2; ++i) {
                    // The group without a description has no frames, so it adds nothing to the
                    // map.
                    if (const AtlasFrame* f = db.find(sub + group + "_" + std::to_string(i)))
                        frames[f->name] = {renderer.texture_size(f->texture), f->atlas_file};
                }
            }
        }
        EXPECT_EQ(renderer.live_textures(), 0u);
        return std::tuple(frames, uses, renderer.loaded);
    };
    // The null decoder leaves every image to the renderer, which gives the result to compare with.
    const auto [frames, uses, read] = run(nullptr);
    const auto [frames_ahead, uses_ahead, read_ahead] = run(decode_ok);
    EXPECT_EQ(frames_ahead, frames);
    EXPECT_EQ(uses_ahead, uses);
    // In queue order: a's g1 stands first and fifth with 2 uses each, while b's g1 has its own
    // count of 1. The 0 belongs to the group without a description.
    EXPECT_EQ(uses, (std::vector<int>{2, 1, 1, 1, 2, 1, 0, 1}));
    EXPECT_EQ(frames.at("ag4_1").atlas_file, kPlaceholderAtlas);
    // The size of the file, not the 64 x 64 in the description.
    EXPECT_EQ(frames.at("ag1_0").texture, (PixelSize{8, 4}));
    // Only the images the decoder declined reach the renderer, in queue order.
    std::vector<std::string> declined;
    for (const std::string& path : read) {
        if (!path.ends_with("_ok.png")) declined.push_back(path);
    }
    EXPECT_EQ(read_ahead, declined);
    std::filesystem::remove_all(root);
}

// Textures by size, as the recording renderer keeps them, that hand out
// their pixels as the software renderer does, or not.
class WritingRenderer final : public Renderer {
public:
    explicit WritingRenderer(bool hands_out) : m_hands_out(hands_out) {}
    TextureId load_texture(const std::string& path) override {
        // Noted before the lookup, so a failed read is listed as well.
        loaded.push_back(path);
        auto it = files.find(path);
        // Adds no entry to `pixels`, which tells these textures from created or written ones.
        return it == files.end() ? 0 : add(it->second);
    }
    TextureId create_texture(const RgbaImage& image) override {
        const TextureId id = add({image.w, image.h});
        pixels[id] = image.pixels;
        return id;
    }
    TextureId create_canvas(PixelSize size) override { return add(size); }
    std::optional<TextureWrite> begin_texture_write(PixelSize size) override {
        if (!m_hands_out) return std::nullopt;
        const TextureId id = add(size);
        ++writes;
        // A std::map keeps its elements in place when others are added, and the buffer is not
        // resized afterwards. The pointer handed out therefore stays good while more textures are
        // begun.
        std::vector<std::uint8_t>& buf = pixels[id];
        buf.assign(static_cast<std::size_t>(size.w * size.h) * 4, 0);
        open.insert(id);
        // The pitch is in bytes, so an 8 pixel row takes 32.
        return TextureWrite{id, buf.data(), size.w * 4};
    }
    void end_texture_write(TextureId texture) override { open.erase(texture); }
    // Leaves `pixels` as it is; live_textures counts only what is in m_textures.
    void destroy_texture(TextureId texture) override { m_textures.erase(texture); }
    PixelSize texture_size(TextureId texture) const override {
        auto it = m_textures.find(texture);
        return it == m_textures.end() ? PixelSize{} : it->second;
    }
    PixelSize output_size() const override { return {64, 64}; }
    std::optional<RgbaImage> read_pixels() override { return std::nullopt; }
    std::size_t live_textures() const { return m_textures.size(); }

    std::map<std::string, PixelSize, std::less<>> files;
    std::vector<std::string> loaded;
    std::map<TextureId, std::vector<std::uint8_t>> pixels;
    // Textures begun but not yet ended.
    std::set<TextureId> open;
    // Counts only the textures really handed out, since a refusal returns earlier.
    int writes = 0;

protected:
    void submit(TextureId, const Vertex*, std::size_t, const int*, std::size_t) override {}
    void apply_blend(BlendMode) override {}
    void apply_scissor(const std::optional<PixelRect>&) override {}
    void apply_target(TextureId) override {}
    void apply_clear(Color) override {}

private:
    TextureId add(PixelSize size) {
        m_textures[m_next] = size;
        return m_next++;
    }
    bool m_hands_out;
    std::map<TextureId, PixelSize> m_textures;
    // Starts at 1 because 0 stands for no texture.
    TextureId m_next = 1;
};

// "_ok" files are 8 x 4 as described, "_odd" ones 16 x 8 against their
// description; the rest only the renderer reads.
std::optional<RgbaImage> decode_sized(const std::string& path) {
    if (path.ends_with("_ok.png")) return RgbaImage(8, 4);
    if (path.ends_with("_odd.png")) return RgbaImage(16, 8);
    return std::nullopt;
}
bool write_sized(const std::string& path, PixelSize size, std::uint8_t* pixels, int pitch) {
    // Slow enough that the loader works on the groups behind meanwhile.
    if (path.find("g1_") != std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Returning false hands the page back to the other routes, as happens for "_slow" and "_odd"
    // files.
    if (!path.ends_with("_ok.png") || size != PixelSize{8, 4}) return false;
    // Steps by pitch, since rows need not be packed. The byte 0x5a marks a texture as written in
    // place.
    for (int y = 0; y < size.h; ++y) std::fill_n(pixels + y * pitch, size.w * 4, std::uint8_t{0x5a});
    return true;
}

// Writes a description per group into `root`: an 8 x 4 page per entry,
// named by `file` from the group, the page and the entry, and on page i the
// frame <group>_<i> at `rect`.
void write_paged_groups(const std::filesystem::path& root,
                        const std::vector<std::pair<std::string, std::vector<std::string>>>& groups, PixelRect rect,
                        const std::function<std::string(const std::string&, std::size_t, const std::string&)>& file) {
    std::filesystem::create_directories(root);
    for (const auto& [group, pages] : groups) {
        AtlasDescription d;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // Every page is described as 8 x 4, whatever its decoder will make of it, which lets a
            // test provoke a mismatch.
            d.atlases.push_back({file(group, i, pages[i]), {8, 4}, 1});
            AtlasFrame f;
            f.name = group + "_" + std::to_string(i);
            f.atlas = i;
            f.rect = rect;
            f.size = {4, 4};
            d.frames.push_back(f);
        }
        std::ofstream(root / (group + ".atlas")) << write_atlas_description(d);
    }
}

// Atomic because the pages of one group are readied on several threads at once.
std::atomic<std::size_t> g_ready_bytes{0};
void count_ready(std::size_t bytes) { g_ready_bytes += bytes; }

// Compares three set-ups: decoding alone, writing in place, and an in-place decoder with a
// renderer that refuses to hand out pixels.
TEST(AtlasTextureGroups, WritingInPlaceLoadsWhatDecodingWould) {
    const auto root = std::filesystem::temp_directory_path() / "zq_director_in_place_test";
    const std::vector<std::pair<std::string, std::vector<std::string>>> groups_made = {
        {"g1", {"_ok", "_slow"}}, {"g2", {"_odd"}}, {"g3", {"_ok"}}, {"g4", {"_ok", "_ok"}}};
    write_paged_groups(root, groups_made, {0, 0, 4, 4},
                       [](const std::string& group, std::size_t i, const std::string& kind) {
                           return group + "_" + std::to_string(i) + kind + ".png";
                       });
    const std::vector<std::string> queued = {"g1", "g2", "g1", "none", "g3", "g4"};
    struct Loaded {
        std::map<std::string, FrameLoad> frames;
        std::vector<std::string> read;
        std::set<std::string> written;  ///< frames whose texture holds what was written in place
        int writes = 0;                 ///< textures made for writing
    };
    const auto run = [&](bool hands_out, InPlaceDecoder in_place) {
        LogHub logs;
        WritingRenderer renderer(hands_out);
        // 32 x 32 differs from the 8 x 4 of "_ok" pages and the 16 x 8 of "_odd" ones, so a
        // texture's size alone shows whether the renderer read the file.
        for (const auto& [group, files] : groups_made) {
            for (std::size_t i = 0; i < files.size(); ++i)
                renderer.files[(root / (group + "_" + std::to_string(i) + files[i] + ".png")).string()] = {32, 32};
        }
        Loaded out;
        {
            AtlasTextureGroups groups(logs, &renderer, {}, {}, decode_sized, in_place);
            for (const std::string& group : queued) groups.queue(1, root.string(), group);
            std::size_t polls = 1;
            while (!groups.queue_done()) ++polls;
            EXPECT_EQ(polls, queued.size()) << "one group per poll";
            EXPECT_EQ(groups.database(root.string())->use_count("g1"), 2);
            for (const auto& [group, files] : groups_made) {
                for (std::size_t i = 0; i < files.size(); ++i) {
                    const AtlasFrame& f = *groups.database(root.string())->find(group + "_" + std::to_string(i));
                    out.frames[f.name] = {renderer.texture_size(f.texture), f.atlas_file};
                    auto px = renderer.pixels.find(f.texture);
                    // A page loaded by the renderer has no pixel entry at all, hence the check
                    // before reading its first byte.
                    if (px != renderer.pixels.end() && px->second.at(0) == 0x5a) out.written.insert(f.name);
                }
            }
            // Checked while the groups still exist, because their destructor ends writes too and
            // would hide one left open.
            EXPECT_TRUE(renderer.open.empty()) << "every write ended";
        }
        EXPECT_EQ(renderer.live_textures(), 0u);
        out.read = renderer.loaded;
        out.writes = renderer.writes;
        return out;
    };
    // The baseline: no in-place decoder and no pixels handed out, so pages come from decode_sized
    // or the renderer.
    const Loaded decoded = run(false, {});
    EXPECT_EQ(decoded.frames.at("g2_0").texture, (PixelSize{16, 8})) << "the file's own size";
    EXPECT_EQ(decoded.frames.at("g1_1").texture, (PixelSize{32, 32})) << "read by the renderer";
    for (const bool hands_out : {true, false}) {
        SCOPED_TRACE(hands_out ? "renderer hands out pixels" : "renderer keeps them");
        const Loaded in_place = run(hands_out, {write_sized, nullptr});
        EXPECT_EQ(in_place.frames, decoded.frames);
        // The same files must reach the renderer in the same order, so trying in place causes no
        // extra reads.
        EXPECT_EQ(in_place.read, decoded.read);
        // g1_1 and g2_0 are missing because write_sized declines them, although textures were
        // begun for them.
        const std::set<std::string> written =
            hands_out ? std::set<std::string>{"g1_0", "g3_0", "g4_0", "g4_1"} : std::set<std::string>{};
        EXPECT_EQ(in_place.written, written);
        // The pages add up to 2 + 1 + 1 + 2 = 6. The second g1 and the group without a description
        // add none.
        EXPECT_EQ(in_place.writes, hands_out ? 6 : 0) << "a group queued twice is written once";
    }
    // Every atlas described is readied once, those of one group side by side.
    g_ready_bytes = 0;
    EXPECT_EQ(run(true, {write_sized, count_ready}).written, (std::set<std::string>{"g1_0", "g3_0", "g4_0", "g4_1"}));
    // Six pages of 8 x 4 pixels at 4 bytes each make 768. A page readied twice or left out would
    // change the sum.
    EXPECT_EQ(g_ready_bytes.load(), std::size_t{6} * 8 * 4 * 4);

    // Groups still queued when the loader goes free the textures being written.
    LogHub logs;
    WritingRenderer renderer(true);
    {
        AtlasTextureGroups groups(logs, &renderer, {}, {}, decode_sized, {write_sized, nullptr});
        // Only one of the six entries is finished before the scope ends, so the destructor meets
        // entries at different stages.
        for (const std::string& group : queued) groups.queue(1, root.string(), group);
        (void)groups.queue_done();
    }
    EXPECT_EQ(renderer.live_textures(), 0u);
    // Destroying a texture does not take it out of `open`, so this also proves that each write was
    // ended first.
    EXPECT_TRUE(renderer.open.empty());
    std::filesystem::remove_all(root);
}

// Pages of one size, each filled with a byte of its own file.
constexpr std::pair<std::string_view, std::uint8_t> k_page_bytes[] = {
    {"wizard_1.png", 0x31}, {"catapult_1.png", 0x41}, {"catapult_2.png", 0x42}, {"knights_1.png", 0x51}};
std::uint8_t page_byte(const std::string& path) {
    for (const auto& [file, byte] : k_page_bytes) {
        // Compares the file name only, so the folder the test runs in does not matter.
        if (std::filesystem::path(path).filename().native() == file) return byte;
    }
    // No listed page uses 0, so an unknown file cannot pass for one of them.
    return 0;
}
// Accepts every path, so no page is left for the renderer to read.
std::optional<RgbaImage> decode_page(const std::string& path) {
    RgbaImage img(8, 4);
    std::fill(img.pixels.begin(), img.pixels.end(), page_byte(path));
    return img;
}
// Writes the same bytes as decode_page, so one set of checks serves both routes.
bool write_page(const std::string& path, PixelSize size, std::uint8_t* pixels, int pitch) {
    for (int y = 0; y < size.h; ++y) std::fill_n(pixels + y * pitch, size.w * 4, page_byte(path));
    return true;
}

TEST(AtlasTextureGroups, EveryFrameDrawsFromItsOwnPage) {
    // Groups decoded at once whose pages share a size and whose frames lie
    // at the same place on them: only the pixels tell the pages apart.
    const auto root = std::filesystem::temp_directory_path() / "zq_director_pages_test";
    // Catapult has two pages, so pages can be mixed up within a group as well as between groups.
    const std::vector<std::pair<std::string, std::vector<std::string>>> groups_made = {
        {"wizard", {"wizard_1.png"}},
        {"catapult", {"catapult_1.png", "catapult_2.png"}},
        {"knights", {"knights_1.png"}}};
    // The frames lie at x = 4, on the right half of each 8 pixel wide page.
    write_paged_groups(root, groups_made, {4, 0, 4, 4},
                       [](const std::string&, std::size_t, const std::string& file) { return file; });
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "written in place" : "decoded");
        LogHub logs;
        // `files` stays empty, so a page that fell through to the renderer would get texture 0 and
        // fail the pixel lookup below.
        WritingRenderer renderer(in_place);
        {
            AtlasTextureGroups groups(logs, &renderer, {}, {}, decode_page,
                                      in_place ? InPlaceDecoder{write_page, nullptr} : InPlaceDecoder{});
            // Repeats come between other groups, so some entries only add a use while their
            // neighbours are being prepared.
            for (const char* group : {"catapult", "wizard", "catapult", "knights", "wizard"})
                groups.queue(1, root.string(), group);
            while (!groups.queue_done()) {
            }
            const AtlasDb& db = *groups.database(root.string());
            for (const auto& [group, files] : groups_made) {
                for (std::size_t i = 0; i < files.size(); ++i) {
                    const AtlasFrame& f = *db.find(group + "_" + std::to_string(i));
                    EXPECT_EQ(f.atlas_file, files[i]);
                    // The database's own lookup by file must lead to the same texture the frame
                    // holds.
                    EXPECT_EQ(db.atlas_texture(f.atlas_file), f.texture) << f.name;
                    const auto px = renderer.pixels.find(f.texture);
                    // An assertion rather than an expectation, because the next line dereferences
                    // the iterator.
                    ASSERT_NE(px, renderer.pixels.end()) << f.name;
                    // Byte 16 is the first of pixel (4, 0), 4 pixels of 4 bytes in, which is the
                    // frame's top left corner.
                    EXPECT_EQ(px->second.at(4 * 4), page_byte((root / files[i]).string())) << f.name;
                }
            }
            // One write per page, 1 + 2 + 1 = 4, although two of the groups are queued twice.
            EXPECT_EQ(renderer.writes, in_place ? 4 : 0);
        }
        EXPECT_EQ(renderer.live_textures(), 0u);
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace zq
