// The options popups on the game's layouts, driven as a player does: the
// volumes reach the saved settings and the mixer's gains, the video page
// saves what its confirm button confirms, the pages and the variants each
// host keeps, the advanced settings and the links.
#include "game/menus/options_popup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "framework/engine/null_audio.hpp"
#include "framework/engine/sound_db.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/shell/director_fakes.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/options_apply.hpp"
#include "game/menus/screen_test_kit.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// A screen of one panel whose button opens the options, as the start
// screen's and the map's options buttons do.
class OptionsHostScreen final : public MenuScreen {
public:
    OptionsHostScreen(MenuServices& s, std::string context) : MenuScreen(s, "room_coming", std::move(context)) {}

protected:
    void built() override {
        on_click("button_room_back", [this] { open_options_popup(*this); });
    }
};

// The mixer the program's settings reach.
struct Mixer {
    NullAudioBackend audio;
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    Random random = Random::from_seed(1);
    SoundDatabase sounds{audio, hub, random};
};

TablePtr saved_settings(MenuPlay& p) {
    // A new storage on the same folder, as the next start reads it.
    GenericStorageIo io(p.fs, p.folder, p.hub);
    EXPECT_TRUE(io.start());
    Storage again(io, nullptr, p.hub, StorageConfig{p.game_settings, Table::make(), nullptr, false, "t", "zq6"});
    return again.load_settings();
}

// Changed settings take effect in `sinks`, as the program applies them.
void apply_to(MenuPlay& p, const SettingsSinks& sinks) {
    p.services.apply_settings = [&sinks](const TablePtr& t, const TablePtr& before) {
        apply_player_settings(*t, sinks, before.get());
    };
}

TEST(OptionsPopup, TheMusicSliderAndToggleSaveTheVolumeAndSetTheGain) {
    MenuPlay p;
    Mixer mixer;
    SettingsSinks sinks;
    sinks.sounds = &mixer.sounds;
    apply_to(p, sinks);
    p.open<OptionsHostScreen>("slots");
    p.click_view("button_room_back");
    ASSERT_TRUE(p.shown("volume_music_input"));
    p.click(p.centre_of("volume_music_input"));
    EXPECT_NEAR(saved_settings(p)->get("volume_music").number_or(-1), 0.5, 0.05);
    EXPECT_NEAR(mixer.sounds.get_group_gain("MUSIC"), 0.5, 0.05);
    // Off silences the music; on gives the volume back.
    p.click_view("toggle_music");
    EXPECT_EQ(saved_settings(p)->get("volume_music").number_or(-1), 0);
    EXPECT_EQ(mixer.sounds.get_group_gain("MUSIC"), 0);
    p.click_view("toggle_music");
    EXPECT_NEAR(mixer.sounds.get_group_gain("MUSIC"), 0.5, 0.05);
    // The keys move a focused slider.
    p.click_view("volume_fx_input");
    const double fx = saved_settings(p)->get("volume_fx").number_or(-1);
    p.key("left");
    EXPECT_NEAR(saved_settings(p)->get("volume_fx").number_or(-1), fx - 0.1, 1e-6);
    EXPECT_NEAR(mixer.sounds.get_group_gain("GUI"), fx - 0.1, 1e-6);
    EXPECT_TRUE(p.lines(LogLevel::error).empty());
}

// A slider the keys' focus is on glows, and goes on glowing while the keys
// move it; the glow goes when the focus moves on.
TEST(OptionsPopup, AFocusedSliderKeepsItsGlowWhileTheKeysMoveIt) {
    MenuPlay p;
    p.open<OptionsHostScreen>("slots");
    p.click_view("button_room_back");
    ZWindow& root = *p.root();
    ZView* glow = p.view("volume_music") ? p.view("volume_music")->ci("glow") : nullptr;
    ASSERT_TRUE(glow);
    for (int i = 0; i < 30 && p.focused() != "volume_music_input"; ++i) p.key("tab");
    ASSERT_EQ(p.focused(), "volume_music_input");
    EXPECT_GT(screen_kit::drawn_by(root, *glow), 0u) << "the focused slider glows";
    // Each key moves it (it starts full, where a new right goes on).
    for (const char* key : {"left", "left", "right"}) {
        p.key(key);
        EXPECT_EQ(p.focused(), "volume_music_input");
        EXPECT_GT(screen_kit::drawn_by(root, *glow), 0u) << "still after " << key;
    }
    p.key("tab");
    EXPECT_EQ(screen_kit::drawn_by(root, *glow), 0u) << "the focus moved on";
}

// At an end of its track, a held arrow keeps the slider there; a new press
// goes on to the control beside it, as it would from a button, and leaves
// the volume where it was. The pad's cross does the same.
TEST(OptionsPopup, AtTheEndOfItsTrackASliderLetsANewArrowGoOn) {
    struct Case {
        const char* name;
        double volume;        ///< where the music slider starts
        const char* arrow;    ///< the way past its end
        const char* beside;   ///< the control that way, on the map's first page
    };
    for (const Case c : {Case{"full, right", 1.0, "right", "button_main_menu"},
                         Case{"full, the cross's right", 1.0, "dpright", "button_main_menu"},
                         Case{"silent, left", 0.0, "left", "toggle_music"}}) {
        SCOPED_TRACE(c.name);
        MenuPlay p;
        p.open<OptionsHostScreen>("map");
        p.click_view("button_room_back");
        ASSERT_TRUE(p.shown("volume_music_input"));
        for (int i = 0; i < 30 && p.focused() != "volume_music_input"; ++i) p.key("tab");
        ASSERT_EQ(p.focused(), "volume_music_input");
        // Off the full end the options open at, then walked to the case's
        // end by the keys and held there by the key's repeats.
        p.key("left");
        auto& s = p.screen_input();
        const bool up = c.volume > 0.5;
        for (int i = 0; i < 12; ++i) {
            if (!s.keypressed_consumed(up ? "right" : "left", i > 0)) s.keypressed(up ? "right" : "left", i > 0);
            p.frames(1);
        }
        s.keyreleased(up ? "right" : "left");
        p.frames(1);
        EXPECT_EQ(p.focused(), "volume_music_input") << "a held key left the slider";
        EXPECT_NEAR(saved_settings(p)->get("volume_music").number_or(-1), c.volume, 1e-6);
        if (std::string(c.arrow).starts_with("dp")) p.pad(c.arrow);
        else p.key(c.arrow);
        EXPECT_EQ(p.focused(), c.beside);
        EXPECT_NEAR(saved_settings(p)->get("volume_music").number_or(-1), c.volume, 1e-6);
        EXPECT_TRUE(p.lines(LogLevel::error).empty());
    }
}

TEST(OptionsPopup, AVolumeChangeLeavesTheWindowModeAsItWas) {
    // The saved record asks for fullscreen at a size the start dropped: the
    // game runs in a window, and a volume change must not undo that.
    MenuPlay p;
    TablePtr seeded = p.storage->load_settings();
    seeded->set("fullscreen", true);
    seeded->set("fullscreentype", "exclusive");
    seeded->set("width", 3840);
    seeded->set("height", 2160);
    ASSERT_TRUE(p.storage->save_settings(seeded, false));
    Mixer mixer;
    FakeWindow window;
    window.drawable = {1280, 800};
    SettingsSinks sinks;
    sinks.sounds = &mixer.sounds;
    sinks.window = &window;
    sinks.params = Table::make();
    apply_to(p, sinks);
    p.open<OptionsHostScreen>("slots");
    p.click_view("button_room_back");
    ASSERT_TRUE(p.shown("volume_music_input"));
    p.click(p.centre_of("volume_music_input"));
    EXPECT_NEAR(mixer.sounds.get_group_gain("MUSIC"), 0.5, 0.05);
    p.key("left");
    EXPECT_NEAR(mixer.sounds.get_group_gain("MUSIC"), 0.4, 0.05);
    EXPECT_EQ(window.mode, FullscreenMode::windowed);
    EXPECT_EQ(window.drawable.w, 1280);
    EXPECT_EQ(window.drawable.h, 800);
    EXPECT_TRUE(sinks.params->get("fullscreen").is_nil()) << "the running mode is not rewritten either";
    EXPECT_TRUE(saved_settings(p)->get("fullscreen").truthy()) << "the saved choice itself is kept";
}

TEST(OptionsPopup, TheImageQualityListOffersOnlyTheArtTheBuildDraws) {
    MenuPlay p;
    p.open<OptionsHostScreen>("map");
    p.click_view("button_room_back");
    p.click_view("button_page_05");
    ASSERT_TRUE(p.shown("selectlist_image_quality"));
    // The art build makes one set, ipadhd; "Low" and "High" would start a game without art.
    ASSERT_TRUE(p.shown("selectlist_image_quality_row_1"));
    EXPECT_EQ(dynamic_cast<GGLabel&>(*p.view("selectlist_image_quality_row_1")).text, "Medium");
    EXPECT_EQ(p.view("selectlist_image_quality_row_2"), nullptr);
    p.click_view("selectlist_image_quality_row_1");
    p.click_view("video_settings_apply_button");
    EXPECT_EQ(saved_settings(p)->get("texture_size"), Value("ipadhd"));
}

TEST(OptionsPopup, TheVideoPageSavesAndAppliesWhatItsConfirmConfirms) {
    MenuPlay p;
    FakeWindow window;
    window.drawable = {1280, 720};
    SettingsSinks sinks;
    sinks.window = &window;
    sinks.params = Table::make();
    apply_to(p, sinks);
    p.open<OptionsHostScreen>("map");
    p.click_view("button_room_back");
    p.click_view("button_page_05");
    ASSERT_TRUE(p.shown("selectlist_fps"));
    p.click_view("selectlist_fps_row_1");
    p.click_view("selectlist_resolution_row_1");
    EXPECT_TRUE(saved_settings(p)->get("fps").is_nil()) << "nothing is saved before the confirm";
    EXPECT_EQ(window.drawable.w, 1280);
    p.click_view("video_settings_apply_button");
    TablePtr s = saved_settings(p);
    EXPECT_EQ(s->get("fps").number_or(0), 30);
    EXPECT_EQ(s->get("width").number_or(0), 1024);
    EXPECT_TRUE(s->get("player_customized").truthy());
    EXPECT_EQ(window.drawable.w, 1024);
    EXPECT_EQ(window.drawable.h, 768);
    EXPECT_EQ(sinks.params->get("fps").number_or(0), 30) << "the frame rate the next start reads";
    // Fullscreen, borderless by default.
    p.click_view("toggle_options_fullscreen");
    EXPECT_EQ(window.mode, FullscreenMode::windowed);
    p.click_view("video_settings_apply_button");
    EXPECT_TRUE(saved_settings(p)->get("fullscreen").truthy());
    EXPECT_EQ(window.mode, FullscreenMode::desktop);
    EXPECT_TRUE(p.lines(LogLevel::error).empty());
}

// The resolution list holds the display's own sizes and the window's, and
// marks the window's size as the current one.
TEST(OptionsPopup, TheResolutionListIsTheDisplaysAndMarksTheWindowsSize) {
    MenuPlay p;
    p.services.resolutions = {{800, 600}, {1280, 800}};
    p.services.window_size = [] { return std::pair<int, int>{1024, 768}; };
    p.open<OptionsHostScreen>("map");
    p.click_view("button_room_back");
    p.click_view("button_page_05");
    ZView* list = p.view("selectlist_resolution");
    ASSERT_TRUE(list);
    std::vector<std::string> rows;
    for (const auto& row : list->children()) {
        auto* label = dynamic_cast<ZLabel*>(row.get());
        ASSERT_TRUE(label);
        rows.push_back(label->text);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"800 x 600", "1024 x 768", "1280 x 800"}));
    // One row looks different from the others: the window's.
    std::map<std::string, std::vector<std::string>> by_look;
    for (const auto& row : list->children()) {
        const Color c = row->colors["background"];
        by_look[std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a)]
            .push_back(dynamic_cast<ZLabel*>(row.get())->text);
    }
    ASSERT_EQ(by_look.size(), 2u);
    bool found = false;
    for (const auto& [look, texts] : by_look) found = found || texts == std::vector<std::string>{"1024 x 768"};
    EXPECT_TRUE(found) << "the window's size is not the one marked";
}

TEST(OptionsPopup, ControllerSlidersSaveAndResetRestoresTheDefaults) {
    MenuPlay p;
    p.open<OptionsHostScreen>("slots");
    p.click_view("button_room_back");
    p.click_view("button_page_03");
    p.click(p.centre_of("joy_pointer_speed_input"));
    EXPECT_NEAR(saved_settings(p)->get("joy_pointer_speed").number_or(0), 1050, 30);
    p.click_view("controller_settings_reset_button");
    EXPECT_EQ(saved_settings(p)->get("joy_pointer_speed").number_or(0), 800);
}

TEST(OptionsPopup, EachHostKeepsItsPagesAndEveryVariantHasAWayBack) {
    struct Case {
        std::string target, context, kept, absent;
    };
    for (const Case& c : {Case{"desktop", "map", "options_difficulty_button", "button_language"},
                          Case{"desktop", "slots", "button_language", "button_main_menu"},
                          Case{"phone", "map", "group_options_page_general", "group_options_page_general_main"},
                          Case{"tablet", "slots", "button_more_games", "button_difficulty"}}) {
        SCOPED_TRACE(c.target + " " + c.context);
        MenuPlay p(MenuPlayOptions{.target = c.target});
        p.services.version = "9.8.7";
        p.open<OptionsHostScreen>(c.context);
        p.click_view("button_room_back");
        EXPECT_TRUE(p.view(c.kept)) << c.kept;
        EXPECT_FALSE(p.view(c.absent)) << c.absent;
        if (auto* version = dynamic_cast<ZLabel*>(p.view("label_version"))) {
            EXPECT_EQ(version->text, "V 9.8.7");
        }
        // Outside a stage the shortcuts page has no key buttons.
        EXPECT_FALSE(p.view("button_custom_key_up"));
        p.click_view("button_close_popup");
        EXPECT_FALSE(p.view("button_close_popup"));
        EXPECT_TRUE(p.lines(LogLevel::error).empty());
    }
}

// Boxes a pixel apart or closer.
bool touch(const PixelRect& a, const PixelRect& b) {
    return a.x - 1 <= b.x + b.w && b.x - 1 <= a.x + a.w && a.y - 1 <= b.y + b.h && b.y - 1 <= a.y + a.h;
}

// The two ends of a leader line, each a square as wide as the line.
std::array<PixelRect, 2> ends_of(const PixelRect& r) {
    if (r.w >= r.h) return {PixelRect{r.x, r.y, r.h, r.h}, PixelRect{r.x + r.w - r.h, r.y, r.h, r.h}};
    return {PixelRect{r.x, r.y, r.w, r.w}, PixelRect{r.x, r.y + r.h - r.w, r.w, r.w}};
}

// The gamepad help page of each host joins every caption to the pad's
// picture by lines of its own: one starts at the caption, each next one
// starts where the last ends, and the last ends on the picture. Lines may
// cross on the way, never join another caption's.
TEST(OptionsPopup, TheGamepadHelpLeadsEveryCaptionToThePadByItsOwnLines) {
    for (const auto& [context, group_id] : {std::pair{"slots", "MovieClip295"}, std::pair{"map", "MovieClip294"},
                                            std::pair{"ingame", "MovieClip293"}}) {
        SCOPED_TRACE(context);
        // The lines are nine-slice boxes, drawn once they have pixels.
        SdlContext sdl;
        const std::unique_ptr<Renderer> renderer = make_software_renderer({1280, 720});
        MenuPlay p(MenuPlayOptions{.renderer = renderer.get()});
        p.open<OptionsHostScreen>(context);
        p.click_view("button_room_back");
        p.key("pagedown");
        p.frames(10);
        ZView* page = p.view("page_02");
        ZView* group = p.view(group_id);
        ASSERT_TRUE(page && group);
        ASSERT_FALSE(page->hidden) << "page down shows the help page";
        ASSERT_FALSE(page->children().empty());
        const PixelRect pad = page->children().front()->screen_rect();
        std::vector<ZView*> captions, lines;
        for (const auto& c : group->children()) {
            if (c->id.starts_with("label_")) captions.push_back(c.get());
            if (c->class_name() == "GG59View") lines.push_back(c.get());
        }
        ASSERT_FALSE(captions.empty());
        for (ZView* line : lines) EXPECT_GT(screen_kit::drawn_by(*p.root(), *line), 0u) << "every line is drawn";
        // Lines joined end to end, from each caption's own.
        std::vector<int> owner(lines.size(), -1);
        for (std::size_t c = 0; c < captions.size(); ++c) {
            SCOPED_TRACE(captions[c]->id);
            const PixelRect box = captions[c]->screen_rect();
            std::vector<std::size_t> todo;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const auto ends = ends_of(lines[i]->screen_rect());
                if (touch(ends[0], box) || touch(ends[1], box)) todo.push_back(i);
            }
            EXPECT_EQ(todo.size(), 1u) << "one line starts at the caption";
            bool on_pad = false;
            while (!todo.empty()) {
                const std::size_t i = todo.back();
                todo.pop_back();
                if (owner[i] == static_cast<int>(c)) continue;
                EXPECT_EQ(owner[i], -1) << "a line of " << captions[owner[i]]->id << " leads from it too";
                owner[i] = static_cast<int>(c);
                const PixelRect r = lines[i]->screen_rect();
                for (const PixelRect& end : ends_of(r)) {
                    if (!touch(end, box) && end.x >= pad.x && end.y >= pad.y && end.x + end.w <= pad.x + pad.w &&
                        end.y + end.h <= pad.y + pad.h)
                        on_pad = true;
                    for (std::size_t j = 0; j < lines.size(); ++j) {
                        if (j == i || owner[j] == static_cast<int>(c)) continue;
                        const auto other = ends_of(lines[j]->screen_rect());
                        if (touch(end, other[0]) || touch(end, other[1])) todo.push_back(j);
                    }
                }
            }
            EXPECT_TRUE(on_pad) << "its lines end on the picture";
        }
        EXPECT_EQ(std::count(owner.begin(), owner.end(), -1), 0) << "every line leads from a caption";
        EXPECT_TRUE(p.lines(LogLevel::error).empty());
    }
}

// An under-age player's options hold no Achievements, which the build hides
// from them; a player of age has the button.
TEST(OptionsPopup, AnUnderAgePlayerSeesNoAchievements) {
    for (const bool underage : {false, true}) {
        SCOPED_TRACE(underage);
        MenuPlay p;
        p.services.can_show = [underage](std::string_view feature) { return !underage || feature != "achievements"; };
        p.open<OptionsHostScreen>("map");
        p.click_view("button_room_back");
        std::vector<std::string> shown;
        for (const std::string& id : focusable_ids(*dynamic_cast<MenuScreen&>(*p.screen).root()))
            if (id.find("achievements") != std::string::npos) shown.push_back(id);
        EXPECT_EQ(shown.empty(), underage) << (shown.empty() ? "" : shown.front());
    }
}

TEST(OptionsPopup, TheDifficultyButtonNamesTheActiveSlotsDifficulty) {
    MenuPlay p(MenuPlayOptions{.target = "phone"});
    TablePtr slot = p.storage->create_slot(1);
    ASSERT_TRUE(slot);
    slot->set("difficulty", 3);
    ASSERT_TRUE(p.storage->save_slot(slot, 1));
    ASSERT_TRUE(p.storage->set_active_slot(1));
    p.open<OptionsHostScreen>("map");
    p.click_view("button_room_back");
    auto* caption = dynamic_cast<ZLabel*>(p.view("label_button_difficulty"));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text, "Veteran");
}

TEST(OptionsPopup, TheLanguageButtonOpensTheLanguageListOverTheOptions) {
    MenuPlay p;
    p.open<OptionsHostScreen>("slots");
    p.click_view("button_room_back");
    p.click_view("button_language");
    EXPECT_TRUE(p.shown("toggle_language_item_1"));
    EXPECT_EQ(dynamic_cast<MenuScreen&>(*p.screen).popups().size(), 2u);
    EXPECT_TRUE(p.lines(LogLevel::error).empty());
}

// Every way of closing the popup keeps the switches: its close button (over
// the options' own), escape and the pad's B.
TEST(OptionsPopup, AdvancedSettingsWriteTheParametersAndTheSettingsHoweverClosed) {
    struct Way {
        const char* name;
        std::function<void(MenuPlay&, ZView&)> close;
    };
    const Way ways[] = {
        {"its close button",
         [](MenuPlay& p, ZView& popup) {
             ZView* close = popup.ci("button_close_popup");
             ASSERT_TRUE(close);
             const PixelRect r = close->screen_rect();
             p.click({r.x + r.w / 2, r.y + r.h / 2});
         }},
        {"escape", [](MenuPlay& p, ZView&) { p.key("escape"); }},
        {"the pad's B", [](MenuPlay& p, ZView&) { p.pad("b"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        MenuPlay p;
        p.services.params = Table::make();
        p.open<OptionsHostScreen>("map");
        p.click_view("button_room_back");
        p.click_view("button_advanced_settings");
        ASSERT_TRUE(p.shown("toggle_adv_set_highlight_affordable_towers"));
        // The desktop is not among the fit-width targets: no letterbox row.
        EXPECT_FALSE(p.shown("toggle_adv_allow_letterboxing"));
        p.click_view("toggle_adv_set_highlight_affordable_towers");
        EXPECT_TRUE(saved_settings(p)->get("adv_hide_buy_av").is_nil());
        const MenuScreen& screen = dynamic_cast<MenuScreen&>(*p.screen);
        ASSERT_EQ(screen.popups().size(), 2u);
        way.close(p, *screen.popups().back());
        EXPECT_EQ(screen.popups().size(), 1u) << "the options stay under it";
        EXPECT_TRUE(saved_settings(p)->get("adv_hide_buy_av").truthy());
        EXPECT_TRUE(p.services.params->get("adv_hide_buy_av").truthy());
    }
}

TEST(OptionsPopup, SocialAndPrivacyLinksOpenTheirAddresses) {
    MenuPlay p;
    p.open<OptionsHostScreen>("slots");
    p.click_view("button_room_back");
    p.click_view("button_twitter");
    p.click_view("button_privacy_policy");
    ASSERT_EQ(p.opened_urls.size(), 2u);
    EXPECT_EQ(p.opened_urls[0], "https://social.zq6.invalid/twitter");
    EXPECT_EQ(p.opened_urls[1], "https://www.zq6.invalid/PrivacyPolicy");
}

}  // namespace
}  // namespace zq
