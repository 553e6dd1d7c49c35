#pragma once
// The kinds of item the director treats apart from plain screens, and the
// table of screen modules it makes items from. Screen objects are made on
// first use and kept; a forced reload makes them afresh.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/screen/director_item.hpp"
#include "framework/shell/director_services.hpp"

namespace zq {

/// The in-stage screen: it runs the stage the director made for it.
class GameScreenItem : public DirectorItem {
public:
    /// The stage to run, given before init; null when the screen is released.
    virtual void set_stage(std::shared_ptr<StageHandle> stage) = 0;
    /// The stage it runs; null when none.
    virtual const std::shared_ptr<StageHandle>& stage() const = 0;
    /// Rebuilds the in-game GUI (developer reload key).
    virtual void rebuild_gui() {}
    /// The in-game GUI's art and its reference height, loaded with the stage.
    std::vector<std::string> gui_required_textures;
    std::optional<double> gui_ref_res;
    /// Art shared with the menus, of which a stage shows a few frames at a
    /// time: read when a frame of it is first drawn, as a screen's is.
    std::vector<std::string> textures_when_drawn;
};

/// A comic, alone or before a stage.
class ComicItem : public DirectorItem {
public:
    int comic_idx = 0;
    std::string comic_data;  ///< the comic's data file, whole
    std::optional<int> level_idx;
    /// The loaded game screen shown when the comic ends; null for a comic alone.
    std::shared_ptr<GameScreenItem> game_item;
};

/// The loading screen: a transition that covers a swap.
class LoadingItem : public DirectorItem {
public:
    bool is_transition() const override { return true; }
    /// Lets the screen choose its art for the item and stage being queued.
    virtual void update_required_textures(const std::string& queued_name, std::optional<int> stage) {
        (void)queued_name, (void)stage;
    }
    /// The share of the queued item's groups loaded so far, 0 to 1, each
    /// frame while the item loads under the cover.
    virtual void set_load_progress(double progress) { (void)progress; }
};

/// Makes screen objects by module name.
struct ScreenModules {
    std::map<std::string, std::function<std::shared_ptr<DirectorItem>()>, std::less<>> screens;
    std::function<std::shared_ptr<GameScreenItem>()> game;
    std::function<std::shared_ptr<ComicItem>()> comics;
    std::function<std::shared_ptr<LoadingItem>()> loading;
};

}  // namespace zq
