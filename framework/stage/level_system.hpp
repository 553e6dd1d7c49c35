#pragma once
// The `level` system, first in the tick order. Its init starts a level run:
// the stage's grid, paths, waves and animations, fresh templates patched for
// the upgrades, the mode and the difficulty, the run's deck from the save
// slot, the stage's entities, gold, lives and the heroes. Each tick it steps
// the stage routine, announces the heroes, watches the enemies and decides
// the outcome once: defeat when the lives run out (tested first), victory
// when the stage routine is done, the waves are finished and no enemy is
// alive or still to come. Then it emits the outcome signals and saves the
// slot.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

class DifficultyPatcher;
class ModePatcher;
struct GameCamera;

/// The engine's animation and skeletal loads of a level run.
class StageAssets {
public:
    virtual ~StageAssets() = default;
    /// Texture groups the director last preloaded for the stage.
    virtual std::vector<std::string> preloaded_groups() const = 0;
    /// The animation database's tables of those groups.
    virtual void load_animations(const std::vector<std::string>& groups) = 0;
    virtual void unload_animations() = 0;
    /// Skeletal definitions of texture-group folders.
    virtual void load_skeletal_groups(const std::vector<std::string>& groups) = 0;
    /// Named skeletal definitions, under a tag.
    virtual void load_skeletal(const std::vector<std::string>& names, std::string_view tag) = 0;
    /// Every skeletal definition but the GUI kit's.
    virtual void unload_skeletal() = 0;
};

class AnimationTableDb;
class SkeletalRuntime;

/// The stage's loads on the engine's animation database and skeletal
/// runtime (whose stage animations go into that database). Either may be
/// none: its loads are left out, so a stage without skeletons runs as before.
class EngineStageAssets final : public StageAssets {
public:
    /// `preloaded` names the texture groups the director loaded for the stage.
    EngineStageAssets(AnimationTableDb* animations, SkeletalRuntime* skeletons,
                      std::function<std::vector<std::string>()> preloaded);
    std::vector<std::string> preloaded_groups() const override;
    void load_animations(const std::vector<std::string>& groups) override;
    void unload_animations() override;
    void load_skeletal_groups(const std::vector<std::string>& groups) override;
    void load_skeletal(const std::vector<std::string>& names, std::string_view tag) override;
    void unload_skeletal() override;

private:
    AnimationTableDb* m_animations;
    SkeletalRuntime* m_skeletons;
    std::function<std::vector<std::string>()> m_preloaded;
};

/// What the level system needs besides the store's services. Each part may
/// be absent; its step is then left out.
struct LevelSystemParts {
    DifficultyPatcher* difficulty = nullptr;
    ModePatcher* modes = nullptr;
    StageAssets* assets = nullptr;
    GameCamera* camera = nullptr;      ///< the game screen's camera, moved to the stage's start
    std::filesystem::path levels_dir;  ///< where the editor's own level names are checked
    /// Wall-clock seconds for the challenge records; none: the system clock.
    std::function<double()> wall_clock;
};

/// The `level` system record; lines go to the logger "level".
System make_level_system(LogHub& logs, LevelSystemParts parts);

/// Stars of a victory: in campaign mode 3 with 18 lives or more, 2 with 6
/// to 17, else 1; in every other mode 1.
double stars_for_lives(double mode, double lives);

/// Lives a run starts with: the wave definitions' in endless mode (else
/// 10), otherwise the settings' `mode_starting_lives`, else the fallback of
/// the mode (campaign 20, heroic 1, iron 1, endless 10, no heroes 3, extra
/// heroes 3, blitz 3, zq1 20).
double starting_lives(const Store& store);

/// What the in-game GUI shows of the stage's signals. The GUI itself comes
/// with the game screen; this is the part the level system's signals reach.
class GameGui {
public:
    virtual ~GameGui() = default;
    /// "wave-notification": kind ("view" or "icon") and the id shown.
    virtual void show_notification(std::string_view kind, const Value& id) = 0;
    /// "hero-added": repeated every tick, so a hero already shown changes nothing.
    virtual void show_hero(EntityId hero) = 0;
    /// "game-defeat" or "game-victory": the end view of `store.game_outcome`.
    virtual void show_end(bool victory) = 0;
};

/// Subscribes `gui` to the stage's signals; it hears them while the
/// subscriptions live.
std::vector<Subscription> connect_game_gui(SignalBus& bus, GameGui& gui);

/// A GUI that keeps what it was asked to show.
class MemoryGameGui final : public GameGui {
public:
    struct Notification {
        std::string kind;
        Value id;
    };
    void show_notification(std::string_view kind, const Value& id) override;
    void show_hero(EntityId hero) override;
    void show_end(bool victory) override { end_view = victory; }

    std::vector<Notification> notifications;
    std::vector<EntityId> portraits;  ///< one per hero, in the order they came
    std::optional<bool> end_view;     ///< true: the victory view
};

}  // namespace zq
