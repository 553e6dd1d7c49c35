#pragma once
// Plain items for the screens not built yet, so the flow can be walked end
// to end: each ends after a few frames with the outcome the flow expects of
// its screen. The loading screen's stand-in is a real cover: it closes and
// opens over a few frames and draws a plain rectangle.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/shell/director_fakes.hpp"
#include "framework/shell/director_screens.hpp"
#include "framework/shell/screen_flow.hpp"

namespace zq {

/// A screen that ends `frames` updates after its init with `outcome`
/// (never, when `frames` is none).
class StandInScreen final : public DirectorItem {
public:
    StandInScreen(std::string module, Value outcome, std::optional<int> frames, DirectorJournal* journal);
    void init(int width, int height, DoneCallback done) override;
    void update(double dt) override;
    void draw(Renderer& renderer) override;
    void destroy() override;
    const std::string& module() const { return m_module; }
    int inits = 0;
    /// The outcome from the record the screen was queued with (`args`),
    /// made at init; none: the fixed outcome.
    std::function<Value(const Value& args)> outcome_of;

private:
    std::string m_module;
    Value m_outcome;
    std::optional<int> m_frames;
    DirectorJournal* m_journal;
    DoneCallback m_done;
    int m_updates = 0;
    bool m_drawn = false;
};

/// The game screen's stand-in: runs no simulation, ends after `frames`
/// updates with `outcome`.
class StandInGame final : public GameScreenItem {
public:
    StandInGame(Value outcome, std::optional<int> frames, DirectorJournal* journal);
    void set_stage(std::shared_ptr<StageHandle> stage) override { m_stage = std::move(stage); }
    const std::shared_ptr<StageHandle>& stage() const override { return m_stage; }
    void init(int width, int height, DoneCallback done) override;
    void update(double dt) override;
    void draw(Renderer& renderer) override;
    void destroy() override;
    /// The outcome of the next showing.
    Value outcome;

private:
    std::optional<int> m_frames;
    DirectorJournal* m_journal;
    std::shared_ptr<StageHandle> m_stage;
    DoneCallback m_done;
    int m_updates = 0;
    bool m_drawn = false;
};

/// A comic that ends after `frames` updates without an outcome.
class StandInComic final : public ComicItem {
public:
    StandInComic(int frames, DirectorJournal* journal);
    void init(int width, int height, DoneCallback done) override;
    void update(double dt) override;
    void draw(Renderer& renderer) override;
    void destroy() override;

private:
    int m_frames;
    DirectorJournal* m_journal;
    DoneCallback m_done;
    int m_updates = 0;
};

/// The loading cover: "closing" for `frames` updates after close(), then
/// "closed"; "opening" for as many after open(), then open. Draws a dark
/// rectangle over the screen, as opaque as the cover is closed.
class LoadingCover final : public LoadingItem {
public:
    LoadingCover(const ScreenFlow& flow, int frames, DirectorJournal* journal);
    void update_required_textures(const std::string& queued_name, std::optional<int> stage) override;
    void init(int width, int height, DoneCallback done) override;
    void update(double dt) override;
    void draw(Renderer& renderer) override;
    void destroy() override;
    std::string transition_state() const override { return m_state; }
    void close() override;
    void open() override;
    bool hold_enabled() const override { return hold; }
    /// While set, a ready item waits under the cover.
    bool hold = false;
    /// The image chosen for the item being queued, and its alignment.
    std::string image, align;

private:
    const ScreenFlow& m_flow;
    int m_frames;
    DirectorJournal* m_journal;
    std::string m_state = "open";
    int m_left = 0;
    int m_width = 0, m_height = 0;
};

/// The outcome the flow expects of a screen module's stand-in.
Value stand_in_outcome(std::string_view module);

/// What the map's stand-in passes on to, from the record it was queued with
/// (a stage's outcome, the credits' ...), so no path ends on an empty
/// screen: after a won stage the next one (after the last of `stages`, the
/// credits); after a lost or left one (`victory` false) the same stage again; without
/// a stage, stage 1.
Value map_stand_in_outcome(const Value& args, int stages);

/// Screen modules for every row of `flow`, each a stand-in that ends after
/// `frames` updates (the slots, map and developer screens never end by
/// themselves, except slots, which starts stage 1), and stand-in game,
/// comic and loading screens. With `stages` (the campaign's stage count)
/// the map's stand-in passes on as well (map_stand_in_outcome).
/// `flow` must outlive the modules.
ScreenModules make_stand_in_screens(const ScreenFlow& flow, int frames, DirectorJournal* journal, int stages = 0);

}  // namespace zq
