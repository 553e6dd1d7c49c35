#pragma once
// Recording stand-ins for the media services, for tests and headless runs.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/media.hpp"

namespace zq {

/// Holds images in memory and remembers every add and remove.
class MemoryImageDb final : public ImageDb {
public:
    struct Entry {
        std::shared_ptr<const ImageDesc> image;
        std::string group;
        double scale = 1;
    };

    std::shared_ptr<const ImageDesc> s(std::string_view name) const override {
        auto it = images.find(name);
        return it == images.end() ? nullptr : it->second.image;
    }
    void add(std::string_view name, std::shared_ptr<const ImageDesc> image, std::string_view group,
             double scale) override {
        images[std::string(name)] = Entry{std::move(image), std::string(group), scale};
        added.emplace_back(name);
    }
    void remove(std::string_view name) override {
        images.erase(std::string(name));
        removed.emplace_back(name);
    }

    /// Headless runs keep no images and ask for one per sprite per tick:
    /// an empty database answers without a lookup.
    const std::shared_ptr<const ImageDesc>& image(Name name) const override {
        return images.empty() ? m_none : ImageDb::image(name);
    }

    std::map<std::string, Entry, std::less<>> images;
    std::vector<std::string> added;
    std::vector<std::string> removed;

private:
    std::shared_ptr<const ImageDesc> m_none;
};

/// Every animation name is known and lasts `frames` frames (at 30 a second
/// unless the sprite gives its rate): enough for behaviours that wait for an
/// animation to end, without animation tables.
class FixedAnimationDb final : public AnimationDb {
public:
    explicit FixedAnimationDb(int frame_count = 10) : frames(frame_count) {}

    std::optional<AnimationFrame> fn(std::string_view name, double time, bool loop,
                                     std::optional<double> fps = std::nullopt) const override {
        const Position at = position(time, loop, fps);
        return AnimationFrame{std::string(name) + "_" + std::to_string(at.index), at.runs, at.index};
    }
    /// As fn; the frame names of each sprite key are interned once, since
    /// headless runs ask for every sprite every tick.
    std::optional<InternedFrame> sprite_frame(const std::optional<Name>& prefix, Name name, double time, bool loop,
                                              std::optional<double> fps = std::nullopt) const override {
        if (frames < 1) return AnimationDb::sprite_frame(prefix, name, time, loop, fps);
        return frame_in(names_of(prefix, name), prefix, name, time, loop, fps);
    }
    /// As sprite_frame; a memo this database wrote for the same rate and
    /// frame count skips the key's lookup and the pass's length.
    std::optional<InternedFrame> sprite_frame_memo(const std::optional<Name>& prefix, Name name, double time,
                                                   bool loop, std::optional<double> fps,
                                                   SpriteFrameMemo& memo) const override {
        return sprite_frame_kept(prefix, name, time, loop, fps, memo);
    }
    /// As sprite_frame_memo, which always finds a frame here; the rate is
    /// read where the sprite keeps it, so the headless refresh copies nothing.
    [[gnu::always_inline]] InternedFrame sprite_frame_kept(const std::optional<Name>& prefix, Name name, double time,
                                                           bool loop, const std::optional<double>& fps,
                                                           SpriteFrameMemo& memo) const {
        const double rate = fps ? *fps : 30;
        // No other database ever has this generation, so it alone tells that
        // this one wrote the memo. A memo without a prefix holds the empty
        // name, so only a prefix is compared. The rate is compared by its
        // bits: -0 and 0 give passes of opposite lengths. A memo is only
        // written for a frame count of 1 or more.
        if (memo.generation != m_generation || memo.name != name || memo.has_prefix != prefix.has_value() ||
            (prefix && memo.prefix != *prefix) || memo.frames != frames ||
            std::bit_cast<std::uint64_t>(memo.rate) != std::bit_cast<std::uint64_t>(rate)) [[unlikely]] {
            return unmemoised(prefix, name, time, loop, fps, memo);
        }
        return memo_frame(memo, time, loop);
    }
    std::optional<AnimationFrame> fni(const Value& animation, double time, bool loop,
                                      std::optional<double> fps = std::nullopt) const override {
        (void)animation;
        return fn("inline", time, loop, fps);
    }
    std::optional<double> duration(std::string_view name) const override {
        (void)name;
        return frames / 30.0;
    }

    int frames;

    // Without a name: headless runs ask for every sprite every tick.
    struct Position {
        double runs = 0;
        int index = 1;
    };
    /// Where `time` falls, as sprite_frame_kept finds it for `count` frames at `rate`.
    [[gnu::always_inline]] static Position position_at(double time, bool loop, double rate, int count) {
        return position(time, loop, rate, count / rate, count);
    }

    /// Interned frame names by sprite key and frame index; empty until first asked.
    struct FrameNames {
        // The map's values stay where they are as it grows, so memos may point at them.
        std::vector<Name>& of(const std::optional<Name>& prefix, Name name) {
            return map[SpriteAnimationKey{prefix.value_or(Name()), name, prefix.has_value()}];
        }
        /// The name of frame `index` of `count`, from 1.
        Name at(const std::optional<Name>& prefix, Name name, int index, int count) {
            std::vector<Name>& names = of(prefix, name);
            if (names.size() < static_cast<std::size_t>(count)) fill(names, prefix, name, count);
            return names[static_cast<std::size_t>(index) - 1];
        }
        // All of a key's frame names at once, so a frame asked for is never unnamed.
        [[gnu::noinline]] static void fill(std::vector<Name>& names, const std::optional<Name>& prefix, Name name,
                                           int count) {
            std::string key = prefix ? prefix->str() + "_" : std::string();
            key += name.view();
            for (std::size_t i = names.size(); i < static_cast<std::size_t>(count); ++i) {
                names.emplace_back(key + "_" + std::to_string(i + 1));
            }
        }
        std::unordered_map<SpriteAnimationKey, std::vector<Name>, SpriteAnimationKeyHash> map;
    };
    /// Shared, so what keeps frames of this database may outlive it.
    const std::shared_ptr<FrameNames>& frame_names() const { return m_names; }

private:

    Position position(double time, bool loop, std::optional<double> fps) const {
        const double rate = fps.value_or(30);
        return position(time, loop, rate, frames / rate, frames);
    }
    static Position position(double time, bool loop, double rate, double length, int count) {
        Position f;
        f.runs = floor_of(time / length + 1e-9);
        const double into = loop ? time - f.runs * length : std::min(time, length);
        f.index = std::clamp(static_cast<int>(into * rate + 1e-9) + 1, 1, count);
        return f;
    }

    // std::floor's result, -0 included, by a truncation, which costs less than
    // its inlined form; past 2^52 (and for NaN) std::floor answers.
    static double floor_of(double x) {
        if (!(std::abs(x) < 0x1p52)) return std::floor(x);
        const auto whole = static_cast<double>(static_cast<std::int64_t>(x));
        if (whole == x) return x;
        return whole > x ? whole - 1 : whole;
    }

    std::vector<Name>& names_of(const std::optional<Name>& prefix, Name name) const {
        return m_names->of(prefix, name);
    }

    static InternedFrame memo_frame(const SpriteFrameMemo& memo, double time, bool loop) {
        const Position at = position(time, loop, memo.rate, memo.length, memo.frames);
        const auto& names = *static_cast<const std::vector<Name>*>(memo.found);
        return InternedFrame{names[static_cast<std::size_t>(at.index) - 1], at.runs, at.index};
    }

    // Out of line: a sprite keeps its key and rate for many ticks.
    [[gnu::noinline]] InternedFrame unmemoised(const std::optional<Name>& prefix, Name name, double time, bool loop,
                                               const std::optional<double>& fps, SpriteFrameMemo& memo) const {
        // Asking by key always names a frame: fn does.
        if (frames < 1) return AnimationDb::sprite_frame(prefix, name, time, loop, fps).value();
        std::vector<Name>& names = names_of(prefix, name);
        if (names.size() < static_cast<std::size_t>(frames)) name_frames(names, prefix, name);
        const double rate = fps.value_or(30);
        memo = SpriteFrameMemo{.generation = m_generation,
                               .prefix = prefix.value_or(Name()),
                               .name = name,
                               .found = &names,
                               .rate = rate,
                               .length = frames / rate,
                               .frames = frames,
                               .has_prefix = prefix.has_value(),
                               .owner = this};
        return memo_frame(memo, time, loop);
    }

    // Inlined by force: headless runs ask for every sprite every tick.
    [[gnu::always_inline]] InternedFrame frame_in(std::vector<Name>& names, const std::optional<Name>& prefix,
                                                  Name name, double time, bool loop,
                                                  std::optional<double> fps) const {
        const Position at = position(time, loop, fps);
        if (names.size() < static_cast<std::size_t>(frames)) name_frames(names, prefix, name);
        return InternedFrame{names[static_cast<std::size_t>(at.index) - 1], at.runs, at.index};
    }

    void name_frames(std::vector<Name>& names, const std::optional<Name>& prefix, Name name) const {
        FrameNames::fill(names, prefix, name, frames);
    }

    std::shared_ptr<FrameNames> m_names = std::make_shared<FrameNames>();
    std::uint64_t m_generation = next_animation_generation();
};

/// The stand-in of tests on a game's own data: the frames of a fixed
/// database for every key the real tables hold, and none for any other, as
/// the real tables answer. Every key refused is kept, so a test sees a
/// template or routine that plays an animation its sprite does not have.
class CheckedAnimationDb final : public AnimationDb {
public:
    using Keys = std::set<std::string, std::less<>>;
    CheckedAnimationDb(const FixedAnimationDb& fixed, std::shared_ptr<const Keys> known)
        : m_fixed(fixed), m_known(std::move(known)) {}

    std::optional<AnimationFrame> fn(std::string_view name, double time, bool loop,
                                     std::optional<double> fps = std::nullopt) const override {
        if (!knows(name)) return std::nullopt;
        return m_fixed.fn(name, time, loop, fps);
    }
    std::optional<InternedFrame> sprite_frame(const std::optional<Name>& prefix, Name name, double time, bool loop,
                                              std::optional<double> fps = std::nullopt) const override {
        if (!knows(prefix, name)) return std::nullopt;
        return m_fixed.sprite_frame(prefix, name, time, loop, fps);
    }
    std::optional<InternedFrame> sprite_frame_memo(const std::optional<Name>& prefix, Name name, double time,
                                                   bool loop, std::optional<double> fps,
                                                   SpriteFrameMemo& memo) const override {
        if (!knows(prefix, name)) return std::nullopt;
        return m_fixed.sprite_frame_memo(prefix, name, time, loop, fps, memo);
    }
    std::optional<AnimationFrame> fni(const Value& animation, double time, bool loop,
                                      std::optional<double> fps = std::nullopt) const override {
        return m_fixed.fni(animation, time, loop, fps);
    }
    std::optional<double> duration(std::string_view name) const override {
        if (!knows(name)) return std::nullopt;
        return m_fixed.duration(name);
    }

    /// Every key asked for that the real tables lack, in order of name.
    const std::set<std::string>& refused() const { return m_refused; }

private:
    bool knows(std::string_view key) const {
        if (m_known->contains(key)) return true;
        m_refused.emplace(key);
        return false;
    }
    // Sprites ask every tick: each key's answer is kept.
    bool knows(const std::optional<Name>& prefix, Name name) const {
        const SpriteAnimationKey k{prefix.value_or(Name()), name, prefix.has_value()};
        if (auto it = m_answers.find(k); it != m_answers.end()) return it->second;
        const bool known = knows(animation_key(prefix, name));
        m_answers.emplace(k, known);
        return known;
    }

    const FixedAnimationDb& m_fixed;
    std::shared_ptr<const Keys> m_known;
    mutable std::set<std::string> m_refused;
    mutable std::unordered_map<SpriteAnimationKey, bool, SpriteAnimationKeyHash> m_answers;
};

/// Records every request; `known` (when not empty) lists the defined sounds.
class RecordingSoundDb final : public SoundDb {
public:
    struct Request {
        std::string id;
        Value options;
        bool stop = false;
    };

    void queue(std::string_view id, const Value& options = {}) override {
        if (id.empty()) return;
        if (!known.empty() && !known.contains(std::string(id))) {
            unknown.emplace_back(id);
            return;
        }
        requests.push_back(Request{std::string(id), options, false});
    }
    void stop(std::string_view id) override {
        if (id.empty()) return;
        requests.push_back(Request{std::string(id), {}, true});
    }

    std::set<std::string, std::less<>> known;
    std::vector<Request> requests;
    std::vector<std::string> unknown;
};

/// Makes a blank image of the requested size and keeps the requests.
class RecordingTextRenderer final : public TextRenderer {
public:
    std::shared_ptr<const ImageDesc> make_text_image(const TextImageRequest& request) override {
        requests.push_back(request);
        auto image = std::make_shared<ImageDesc>();
        image->name = request.text;
        image->size = request.size;
        image->ref_scale = request.screen_scale;
        return image;
    }
    std::vector<TextImageRequest> requests;
};

/// Skeletal frames held in memory by name; an unknown name is logged as the
/// real runtime logs it (when a hub is given) and remembered.
class MemorySkeletalDb final : public SkeletalDb {
public:
    explicit MemorySkeletalDb(LogHub* logs = nullptr) {
        if (logs) m_log.emplace(*logs, "exoskeletons");
    }
    std::shared_ptr<const SkeletalFrame> f(std::string_view name) const override {
        auto it = frames.find(name);
        if (it != frames.end()) return it->second;
        missing.emplace_back(name);
        if (m_log) m_log->error("Could not find exo_frame called: %s", name);
        return nullptr;
    }
    /// Registers `frame` under its own name.
    void add(std::shared_ptr<const SkeletalFrame> frame) {
        std::string name = frame->name;
        frames[std::move(name)] = std::move(frame);
    }

    std::map<std::string, std::shared_ptr<const SkeletalFrame>, std::less<>> frames;
    mutable std::vector<std::string> missing;

private:
    std::optional<Logger> m_log;
};

/// Shaders by name; every name asked for is a shader of that name.
class MemoryShaderDb final : public ShaderDb {
public:
    std::shared_ptr<const Shader> get(std::string_view name) const override {
        auto it = shaders.find(name);
        if (it == shaders.end()) {
            it = shaders.emplace(std::string(name), std::make_shared<Shader>(Shader{std::string(name)})).first;
        }
        return it->second;
    }
    mutable std::map<std::string, std::shared_ptr<const Shader>, std::less<>> shaders;
};

}  // namespace zq
