#pragma once
// The end-of-chapter screens: after certain campaign stages a comic plays,
// after the chapters that close a part of the story the credits roll too,
// then all sounds stop and the map is told which stage to show. Eleven
// screens, one pattern; they differ only in the rows of end_screen_plans().

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/screen/director_item.hpp"
#include "framework/shell/director_screens.hpp"
#include "framework/shell/screen_flow.hpp"
#include "game/screens/inner_screen.hpp"

namespace zq {

/// One step of an end screen's sequence: a comic by number, or the credits.
struct EndStep {
    int comic = 0;  ///< 0: the credits
    /// Whether the step rolls the credits.
    bool is_credits() const { return comic == 0; }
};

/// One end screen: its item name, the stage it follows, its steps and
/// where it sends the map.
struct EndScreenPlan {
    std::string item;  ///< the flow table's item name ("level_18_end")
    int stage = 0;     ///< told to the comic screen
    std::vector<EndStep> sequence;
    int next_level = 0;  ///< level_idx handed to the map
    /// With the feature `no_end_credits` a credits step ends the screen
    /// early, naming the flow item "credits" with this stage.
    int no_credits_level = 0;
};

/// The eleven end screens, in stage order.
const std::vector<EndScreenPlan>& end_screen_plans();
/// An end screen by item name; none for any other name.
const EndScreenPlan* find_end_screen(std::string_view item);

/// The custom outcome a stage's script hands on after its victory screen:
/// {after_victory_screen, next_item_name, postpone_unload}; nil for stages
/// without an end screen and outside the campaign.
Value chapter_end_outcome(int stage, bool campaign, const Value& features);

/// "comics/02.csv": the comic's file under a data folder (two digits at least).
std::string comic_file_name(int comic);
/// The comic's text from the first of `data_dirs` that has it (the target's
/// data folder first); none when no folder has it.
std::optional<std::string> load_comic_text(const std::vector<std::filesystem::path>& data_dirs, int comic);

/// What an end screen needs of the program around it.
struct EndScreenServices {
    Value features;  ///< the build's feature table (`no_end_credits`)
    std::function<std::optional<std::string>(int comic)> comic_text;
    std::function<void()> stop_all_sounds;
    std::shared_ptr<ComicScreen> comics;
    std::shared_ptr<CreditsScreen> credits;
};

/// An end-of-chapter screen as a director item.
class EndOfChapterScreen final : public DirectorItem {
public:
    /// Declares its sound and texture groups from the plan.
    EndOfChapterScreen(const EndScreenPlan& plan, EndScreenServices services);

    /// Keeps the size and callback and starts the first step at once.
    void init(int width, int height, DoneCallback done) override;
    /// Forwarded to the inner screen shown.
    void update(double dt) override;
    /// Forwarded to the inner screen shown.
    void draw(Renderer& renderer) override;
    /// Destroys the comic screen, and the credits screen where it rolls them.
    void destroy() override;

    /// Forwarded to the inner screen shown.
    void keypressed(std::string_view key, bool repeat) override;
    /// Forwarded to the inner screen shown.
    void mousepressed(double x, double y, int button, bool touch) override;
    /// Forwarded to the inner screen shown.
    void mousereleased(double x, double y, int button, bool touch) override;
    /// Forwarded only when the inner screen takes gamepad buttons.
    void gamepadpressed(int joystick, std::string_view button) override;

    /// "comic11", "credits", "comic12", "end"; empty before init.
    const std::string& phase() const { return m_phase; }
    /// The inner screen shown; none between steps and after the end.
    InnerScreen* active_screen() const { return m_active; }
    /// The plan it plays.
    const EndScreenPlan& plan() const { return m_plan; }

private:
    void next_step();
    void finish(const Value& outcome);
    std::string phase_name(std::size_t step) const;

    EndScreenPlan m_plan;
    EndScreenServices m_services;
    int m_w = 0, m_h = 0;
    DoneCallback m_done;
    std::size_t m_step = 0;
    std::string m_phase;
    InnerScreen* m_active = nullptr;
    bool m_finished = false;
};

/// The end screen of a flow item name, for the director's item factory;
/// none for a name that is no end screen.
std::unique_ptr<DirectorItem> make_end_screen(std::string_view item, const EndScreenServices& services);

/// Registers the end screen of every flow item that names one, and the
/// credits as an item of their own, in the director's screen modules.
void add_end_screens(ScreenModules& modules, const ScreenFlow& flow, const EndScreenServices& services);

/// The outcome record {level_idx, next_item_name}.
Value end_outcome(int level_idx, std::string_view next_item);

}  // namespace zq
