#pragma once
// The director's stage maker over the stage sessions of the screen layer,
// and the game screen as the director's game item: the handle owns the
// session the game screen plays, so the store lives exactly as long as the
// director holds the stage.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/screen/game_screen.hpp"
#include "framework/screen/stage_setup.hpp"
#include "framework/shell/director_screens.hpp"
#include "framework/shell/director_services.hpp"

namespace zq {

/// A made stage: its request and the session with its store.
class SessionStage final : public StageHandle {
public:
    SessionStage(StageRequest request, StageSession session)
        : m_request(std::move(request)), m_session(std::move(session)) {}
    const StageRequest& request() const override { return m_request; }
    std::vector<std::string> required_textures() const override;
    std::vector<std::string> required_sounds() const override;
    std::optional<std::vector<std::string>> available_towers() const override;
    std::optional<int> show_comic_idx() const override;
    std::optional<double> max_heroes() const override;
    /// The session the game screen plays.
    StageSession& session() { return m_session; }

private:
    StageRequest m_request;
    StageSession m_session;
};

/// Where the stages' files are and what every stage's store shares.
struct StageMakerSetup {
    LogHub* logs = nullptr;          ///< required
    std::filesystem::path data_dir;  ///< `levels/`, `waves/` and `modes.tbl` below it
    StageScriptTable scripts;        ///< a level without one plays the plain script
    StageServices shared;            ///< the program's registry, signals, media...
    /// Start parameters copied onto each stage script when set: the
    /// developer starts "skip_cutscenes" and "skip_to_boss", and the player's
    /// advanced setting "adv_hide_buy_av" (read when a stage starts).
    TablePtr params;
    /// Developer builds let a downloaded wave sheet replace a stage's wave files.
    bool developer_build = false;
};

/// Makes the session of a requested stage; a stage without level files, or
/// whose level does not load, is refused with the reason.
class SessionStageMaker final : public StageMaker {
public:
    explicit SessionStageMaker(StageMakerSetup setup);
    StageMade make_stage(const StageRequest& request) override;
    StageDeal deal(const TablePtr& slot, double mode, std::optional<double> max_heroes) override;
    /// The shared services; the program fills them in once it has them.
    StageServices& shared() { return m_setup.shared; }

private:
    StageMakerSetup m_setup;
};

/// The game screen as the director's game item. The director's fields
/// (name, arguments, scale) are handed to the screen at init; what the
/// screen declares is copied out at construction.
class GameScreenHost final : public GameScreenItem {
public:
    /// The stage waits for the player to call its first wave from the GUI's
    /// flag. When the stage was asked for with `auto_player` (the -auto start
    /// switch) the program's automatic test player plays it, and the first
    /// wave is called at once for it, as the headless runner does.
    explicit GameScreenHost(GameScreenSetup setup);
    ~GameScreenHost() override { m_game.destroy(); }
    GameScreenHost(const GameScreenHost&) = delete;
    GameScreenHost& operator=(const GameScreenHost&) = delete;
    void set_stage(std::shared_ptr<StageHandle> stage) override;
    /// The running stage's store; none before init and after destroy.
    const Store* store() const { return m_game.store(); }
    const std::shared_ptr<StageHandle>& stage() const override { return m_stage; }
    /// The director's GUI reload key: the in-game GUI starts again over the running stage.
    void rebuild_gui() override { m_game.reload_gui(); }
    void init(int width, int height, DoneCallback done) override;
    void update(double dt) override { m_game.update(dt); }
    void draw(Renderer& renderer) override { m_game.draw(renderer); }
    void destroy() override { m_game.destroy(); }
    ItemWindow* window() override { return m_game.window(); }
    const IsmState* get_ism_state() override { return m_game.get_ism_state(); }
    bool keypressed_consumed(std::string_view key, bool repeat) override {
        return m_game.keypressed_consumed(key, repeat);
    }
    void keypressed(std::string_view key, bool repeat) override { m_game.keypressed(key, repeat); }
    void keyreleased(std::string_view key) override { m_game.keyreleased(key); }
    void mousepressed(double x, double y, int button, bool touch) override { m_game.mousepressed(x, y, button, touch); }
    void mousereleased(double x, double y, int button, bool touch) override {
        m_game.mousereleased(x, y, button, touch);
    }
    void mousemoved(double x, double y, double dx, double dy, bool touch) override {
        m_game.mousemoved(x, y, dx, dy, touch);
    }
    void wheelmoved(double dx, double dy) override { m_game.wheelmoved(dx, dy); }
    void touchpressed(std::int64_t id, double x, double y, double dx, double dy, double p) override {
        m_game.touchpressed(id, x, y, dx, dy, p);
    }
    void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double p) override {
        m_game.touchreleased(id, x, y, dx, dy, p);
    }
    void touchmoved(std::int64_t id, double x, double y, double dx, double dy, double p) override {
        m_game.touchmoved(id, x, y, dx, dy, p);
    }
    void gamepadaxis(int j, std::string_view axis, double value) override { m_game.gamepadaxis(j, axis, value); }
    void gamepadpressed(int j, std::string_view b) override { m_game.gamepadpressed(j, b); }
    void gamepadreleased(int j, std::string_view b) override { m_game.gamepadreleased(j, b); }
    void joystickadded(int j) override { m_game.joystickadded(j); }
    void joystickremoved(int j) override { m_game.joystickremoved(j); }
    void focus(bool has_focus) override { m_game.focus(has_focus); }
    /// The screen itself.
    GameScreen& game() { return m_game; }

private:
    // The stage outlives the screen, whose run still reads its store.
    std::shared_ptr<StageHandle> m_stage;
    GameScreen m_game;
};

}  // namespace zq
