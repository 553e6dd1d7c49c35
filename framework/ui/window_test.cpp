/*
 * Feeds a window made-up mouse, finger, key and pad events and checks what its views are told and
 * in what order. Views built with the fixture's helper write "id:event" lines into one shared
 * journal, and most tests send input and then compare the whole journal, so a missing, extra or
 * misplaced event fails. Dragging, scrolling and the focus mark are checked by positions instead,
 * the mark by drawing into a recording renderer. The journal keeps growing within a test, so a
 * test clears it before a second round of input.
 */
#include "framework/ui/window.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "framework/core/format.hpp"
#include "framework/engine/recording_renderer.hpp"
#include "framework/ui/focus_mark.hpp"
#include "framework/ui/kit_views.hpp"

namespace zq {
namespace {

// A view that writes every event it gets into a shared journal.
class Probe : public ZView {
public:
    // The id is both the prefix of the journal lines and the key by which `ci` finds the view, so
    // ids within one test must differ.
    Probe(std::string name, std::vector<std::string>& journal) : m_journal(journal) { id = std::move(name); }
    void on_down(int, double, double) override { m_journal.push_back(id + ":down"); }
    void on_up(int, double, double) override { m_journal.push_back(id + ":up"); }
    void on_click(int, double, double) override { m_journal.push_back(id + ":click"); }
    void on_enter(ZView*) override { m_journal.push_back(id + ":enter"); }
    void on_exit(ZView*) override { m_journal.push_back(id + ":exit"); }
    void on_focus(bool) override { m_journal.push_back(id + ":focus"); }
    // Writes the receiver first and the dragged view second, as in "target:drop token", and takes
    // the drop by returning true.
    bool on_drop(ZView& dragged) override {
        m_journal.push_back(id + ":drop " + dragged.id);
        return true;
    }

private:
    // Held by reference, so the journal must outlive the probe.
    std::vector<std::string>& m_journal;
};

// Gives each test an empty journal and a fresh window named "test", the name under which the input
// state machine remembers its focus.
struct Ui : ::testing::Test {
    // The parent owns the new probe; the returned reference holds only until the parent lets the
    // child go, as `remove_children` does. `r` is in the parent's units, not in screen pixels. A
    // probe added later to the same parent lies in front of the earlier ones.
    Probe& probe(ZView& parent, std::string name, PixelRect r) {
        auto& p = parent.add(std::make_unique<Probe>(std::move(name), journal));
        p.pos = {r.x, r.y};
        p.size = {r.w, r.h};
        return p;
    }
    // Press and release fall on the same point with no move between them, so a click starts
    // neither a drag nor a hover change.
    void click(double x, double y) {
        win.mouse_pressed(x, y);
        win.mouse_released(x, y);
    }
    // Declared before the window so that it is destroyed after it: the window's probes refer to it
    // for as long as they live.
    std::vector<std::string> journal;
    ZWindow win{"test"};
};

TEST_F(Ui, PointerEventsGoFrontToBackWhileViewsLetThemPass) {
    struct Case {
        const char* what;
        bool front_passes;  // the front view's three propagate flags
        std::vector<std::string> expected;
    };
    // The point (10, 10) lies in all three probes. Front to back they are front, child, back, so
    // passing flags give three downs, then three ups, then three clicks; each kind of event
    // finishes its walk before the next begins.
    const Case cases[] = {
        {"the front view stops them", false, {"front:down", "front:up", "front:click"}},
        {"a decorative front view passes them on",
         true,
         {"front:down", "child:down", "back:down", "front:up", "child:up", "back:up", "front:click", "child:click",
          "back:click"}},
    };
    for (const Case& c : cases) {
        // Both cases share one window, so the journal and the views of the case before must go
        // first.
        journal.clear();
        win.remove_children();
        win.size = {200, 200};
        Probe& back = probe(win, "back", {0, 0, 100, 100});
        // The rearmost probe stops all three events. The child keeps its default flags, which let
        // the mouse events through to its parent.
        back.propagate_on_click = back.propagate_on_down = back.propagate_on_up = false;
        probe(back, "child", {0, 0, 50, 50});  // a child is in front of its parent
        Probe& front = probe(win, "front", {0, 0, 30, 30});
        front.propagate_on_click = front.propagate_on_down = front.propagate_on_up = c.front_passes;
        click(10, 10);
        EXPECT_EQ(journal, c.expected) << c.what;
    }
}

TEST_F(Ui, AClickNeedsThePressAndTheReleaseOnTheSameView) {
    Probe& a = probe(win, "a", {0, 0, 10, 10});
    Probe& b = probe(win, "b", {20, 0, 10, 10});
    a.propagate_on_click = b.propagate_on_click = false;
    // The press is taken by a, but the release at x = 25 is over b. So b gets the up without
    // having had a down, and neither view gets a click: b did not take the press and a is not
    // under the release.
    win.mouse_pressed(5, 5);
    win.mouse_released(25, 5);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:down", "b:up"}));
}

TEST_F(Ui, TheResponderTakesAllInputWhileItIsSet) {
    Probe& below = probe(win, "below", {0, 0, 200, 200});
    ZView& popup = win.add(std::make_unique<ZView>());
    popup.pos = {50, 50};
    popup.size = {100, 100};
    // The button's place is relative to the popup: 50 + 10 puts its corner at (60, 60) in the
    // window, so (65, 65) hits it.
    Probe& ok = probe(popup, "ok", {10, 10, 20, 20});
    ok.focusable = below.focusable = true;
    // Both probes can take focus and the lower one fills the window, so without the responder the
    // first click would reach it and the focus list would hold two items.
    win.set_responder(&popup);
    click(5, 5);    // outside the popup
    click(65, 65);  // on its button
    EXPECT_EQ(journal, (std::vector<std::string>{"ok:down", "ok:up", "ok:click"}));
    ASSERT_EQ(win.ism_state().items.size(), 1u) << "focus stays inside the modal subtree";
    // None lifts the limit, and the same point that was ignored before now reaches the view below.
    win.set_responder(nullptr);
    journal.clear();
    click(5, 5);
    EXPECT_EQ(journal, (std::vector<std::string>{"below:down", "below:up", "below:click"}));
}

TEST_F(Ui, HoverEntersAndExitsAndSkipsViewsThatIgnoreIt) {
    Probe& back = probe(win, "back", {0, 0, 100, 100});
    Probe& deco = probe(win, "deco", {0, 0, 50, 50});
    deco.disable_mouse_enter = true;
    (void)back;
    // At (10, 10) deco is in front but ignores hover, so only back enters. At (80, 80) the pointer
    // is still over back, which must not enter twice; at (150, 150) it has left, giving the single
    // exit.
    win.mouse_moved(10, 10, 1, 1);
    win.mouse_moved(80, 80, 70, 70);
    win.mouse_moved(150, 150, 70, 70);
    EXPECT_EQ(journal, (std::vector<std::string>{"back:enter", "back:exit"}));
}

TEST_F(Ui, DraggedViewsMoveInTheirParentsUnitsAndDropOnTheViewBelow) {
    ZView& scaled = win.add(std::make_unique<ZView>());
    scaled.base_scale = {2, 2};
    // At scale 2 the target covers 100 to 180 across and 0 to 80 down on the screen, so the
    // release at (125, 25) falls on it.
    probe(scaled, "target", {50, 0, 40, 40});
    Probe& token = probe(scaled, "token", {0, 0, 10, 10});
    token.can_drag = true;
    win.mouse_pressed(5, 5);
    // The delta is divided by the parent's scale: (120, 20) on the screen becomes (60, 10) in the
    // token's position.
    win.mouse_moved(125, 25, 120, 20);
    EXPECT_EQ(token.pos, (Vec2{60, 10})) << "a screen move of 120 is 60 units at base scale 2";
    EXPECT_EQ(win.dragging(), &token);
    win.mouse_released(125, 25);
    // After the move the token itself lies under the pointer too, yet the drop goes to the view
    // beneath it, and as the last event of the release.
    EXPECT_EQ(journal.back(), "target:drop token");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "token:click"), 0) << "a drag is no click";
}

// Touch drives the same routing with its own propagate flags; the first
// finger owns the pointer until it lifts.
TEST_F(Ui, TheFirstFingerTapsAndDragsWithTheTouchFlags) {
    // Down and up have flags of their own for touch, while the click flag serves both kinds of
    // input. That is why the mouse click further on passes front's down and up to back but still
    // stops the click at front.
    win.size = {200, 200};
    probe(win, "back", {0, 0, 200, 200});
    Probe& front = probe(win, "front", {0, 0, 100, 100});
    front.propagate_on_touch_down = false;
    front.propagate_on_touch_up = false;
    front.propagate_on_click = false;
    win.touch_pressed(7, 10, 10);
    // This point is over back alone, so if the second finger were followed, back would show up in
    // the journal.
    win.touch_pressed(8, 150, 150);  // a second finger while the first is down
    win.touch_released(8, 150, 150);
    win.touch_released(7, 10, 10);
    EXPECT_EQ(journal, (std::vector<std::string>{"front:down", "front:up", "front:click"}));
    journal.clear();
    click(10, 10);
    EXPECT_EQ(journal, (std::vector<std::string>{"front:down", "back:down", "front:up", "back:up", "front:click"}))
        << "the mouse keeps its own flags";

    Probe& token = probe(win, "token", {120, 120, 10, 10});
    token.can_drag = true;
    // Finger 7 has lifted, so the next finger to press, here 3, becomes the one that drives the
    // pointer.
    win.touch_pressed(3, 125, 125);
    win.touch_moved(4, 0, 0, -100, -100);  // not the finger that pressed
    // Only this move counts: 120 + 20 and 120 + 10 give (140, 130). Had finger 4 been followed,
    // the token would be off by 100 both ways.
    win.touch_moved(3, 145, 135, 20, 10);
    EXPECT_EQ(token.pos, (Vec2{140, 130}));
    win.touch_released(3, 145, 135);
    EXPECT_EQ(win.dragging(), nullptr);
}

TEST_F(Ui, FocusWalksAGridOfButtonsByKeyboardAndByGamepad) {
    // 3 x 3 buttons "b<row><col>", 40 x 30 with gaps of 10.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Probe& b = probe(win, format("b%d%d", row, col), {col * 50.0, row * 40.0, 40, 30});
            b.focusable = true;
        }
    }
    // Looks the focus up anew on each call and gives "none" when nothing is focused, so a
    // comparison never follows a null view.
    auto focused = [&] { return win.focused_view() ? win.focused_view()->id : std::string("none"); };
    struct Step {
        const char* key;
        const char* button;
        const char* expected;
    };
    // Each row pairs a key with the pad button that must do the same. The rows are one walk: every
    // step starts where the one before ended, so they can't be reordered alone. Tab and the right
    // shoulder step on in order, from b11 to b12.
    const Step steps[] = {
        {"right", "dpright", "b00"},  // the first step only shows the focus
        {"right", "dpright", "b01"}, {"right", "dpright", "b02"},
        {"right", "dpright", "b10"},  // past the edge: the next row's first
        {"left", "dpleft", "b02"},    // and back
        {"down", "dpdown", "b12"},   {"left", "dpleft", "b11"},   {"down", "dpdown", "b21"},
        {"up", "dpup", "b11"},       {"tab", "rightshoulder", "b12"},
    };
    for (bool pad : {false, true}) {
        // Drops the focus remembered under the window's name. Without this the pad's walk would
        // start on b12, where the keyboard's ended, and its first step would not land on b00.
        win.ism().forget("test");
        for (const Step& s : steps) {
            if (pad) {
                win.gamepad_pressed(1, s.button);
            } else {
                win.key_pressed(s.key);
            }
            EXPECT_EQ(focused(), s.expected) << (pad ? s.button : s.key);
        }
    }
    // A disabled button is passed over; confirm clicks the focused one.
    win.ci("b11")->disable();
    journal.clear();
    // Both walks end on b12, so left would reach b11; with that button disabled the focus goes on
    // to b10.
    win.key_pressed("left");
    EXPECT_EQ(focused(), "b10");
    // Return acts as a click on the focused view. The journal was cleared before the step, so the
    // focus event found below belongs to this move.
    win.key_pressed("return");
    EXPECT_NE(std::find(journal.begin(), journal.end(), "b10:focus"), journal.end());
    EXPECT_EQ(journal.back(), "b10:click");
}

TEST_F(Ui, ScrollListsKeepMovingAfterTheReleaseAndStopAtTheirEnds) {
    auto& list = win.add(std::make_unique<ZScrollList>());
    list.size = {100, 100};
    for (int i = 0; i < 10; ++i) {
        auto item = std::make_unique<ZButton>();
        item->size = {100, 50};
        list.add_item(std::move(item));
    }
    // Ten items of 50 make 500 units of content in a view 100 high, which leaves 400 to scroll.
    EXPECT_EQ(list.max_offset(), 400);
    // Pulling the content up by 20 raises the offset by 20. The update must come between the move
    // and the release, as it supplies the time for the speed: 20 units in 0.1 seconds is 200 a
    // second.
    win.mouse_pressed(50, 90);
    win.mouse_moved(50, 70, 0, -20);
    win.update(0.1);  // 20 units in a tenth of a second
    win.mouse_released(50, 70);
    EXPECT_EQ(list.offset(), 20);
    EXPECT_NEAR(list.velocity(), 200, 1e-9);
    // One more tenth at 200 a second adds 20, from 20 to 40; the speed drops only after that step
    // has been made.
    win.update(0.1);
    EXPECT_NEAR(list.offset(), 40, 1e-9) << "the content glides on";
    EXPECT_LT(list.velocity(), 200) << "and slows down";
    // Ten seconds of frames bring the speed down to exactly 0, not merely close to it.
    for (int i = 0; i < 100; ++i) win.update(0.1);
    const double rest = list.offset();
    EXPECT_GT(rest, 40);
    EXPECT_EQ(list.velocity(), 0);
    // A negative wheel step scrolls towards the end. The offset stops at 400 wherever the glide
    // came to rest, and the content is shifted up by the same amount.
    list.on_wheel(0, -100);
    EXPECT_EQ(list.offset(), 400) << "clamped at the end";
    EXPECT_EQ(list.content().pos.y, -400);
}

// Where the window draws the focus mark's image now: the top-left of its
// first piece; none when it draws no mark.
std::optional<Vec2> mark_corner(ZWindow& w, TextureId mark, PixelSize screen = {400, 300}) {
    // The recording renderer keeps the draw calls as a list, so the mark can be found by its
    // texture.
    RecordingRenderer r(screen);
    w.draw_root(r);
    for (const RecordingRenderer::Op& op : r.ops) {
        if (op.kind != RecordingRenderer::Op::submit || op.texture != mark || op.first_quad.empty()) continue;
        // Starts far beyond any screen position and takes the least x and the least y separately,
        // so the order of the vertices doesn't matter.
        Vec2 at{1e9, 1e9};
        for (const Vertex& v : op.first_quad) at = {std::min(at.x, double(v.x)), std::min(at.y, double(v.y))};
        return at;
    }
    return std::nullopt;
}

TEST_F(Ui, TheFocusMarkRingsTheFocusedControlOnceAKeyShowsItAndFollowsIt) {
    // A 60-pixel mark: its line lies 10 pixels in, on the control's edge.
    MemoryUiImages images;
    // The number only has to differ from the other textures drawn, since the search goes by it.
    constexpr TextureId k_mark = 77;
    images.add(std::string(k_focus_mark_image), UiImage{k_mark, {0, 0, 60, 60}, 60, 60, 0, 0, 1, {}});
    UiEnv env;
    env.images = &images;
    win.env = &env;
    Probe& a = probe(win, "a", {40, 50, 120, 40});
    Probe& b = probe(win, "b", {200, 50, 120, 40});
    auto& panel = win.add(std::make_unique<ZView>());
    Probe& c = probe(panel, "c", {40, 150, 100, 40});
    for (Probe* p : {&a, &b, &c}) p->focusable = true;
    // This names where the next step starts but does not show the focus, so nothing is drawn yet.
    win.focus_view(&a);
    EXPECT_FALSE(mark_corner(win, k_mark)) << "a panel's default control is marked only once a key shows the focus";
    struct Step {
        std::function<void()> act;
        std::optional<Vec2> corner;
        const char* what;
    };
    // The steps build on each other and run in order. The mark reaches 10 pixels beyond the
    // control: a at (40, 50) gives (30, 40), b gives (190, 40), and c, whose panel sits at the
    // origin, gives (30, 140) even at half opacity.
    const Step steps[] = {
        {[&] { win.key_pressed("tab"); }, Vec2{30, 40}, "the first key shows the focus on a"},
        {[&] { win.key_pressed("right"); }, Vec2{190, 40}, "it moves with the focus"},
        {[&] { c.alpha = 0.5; win.key_pressed("down"); }, Vec2{30, 140}, "onto a control of a panel"},
        {[&] { panel.hidden = true; }, std::nullopt, "a hidden panel takes its control's mark along"},
        {[&] { panel.hidden = false; win.focus_view(nullptr); }, std::nullopt, "no focus, no mark"},
    };
    for (const Step& s : steps) {
        s.act();
        // Draws afresh after each step, so the mark is read from the present state of the views.
        const std::optional<Vec2> at = mark_corner(win, k_mark);
        ASSERT_EQ(at.has_value(), s.corner.has_value()) << s.what;
        if (at) {
            EXPECT_NEAR(at->x, s.corner->x, 1e-3) << s.what;
            EXPECT_NEAR(at->y, s.corner->y, 1e-3) << s.what;
        }
    }
    // A whole-screen hit area keeps its mark on the screen.
    a.pos = {-300, -200};
    // The control now reaches past the 400 by 300 screen on every side. Ten pixels out from its
    // corner would be (-310, -210), so the expected (0, 0) shows that the mark is held to the
    // screen.
    a.size = {1000, 700};
    win.focus_view(&a);
    win.key_pressed("tab");
    const std::optional<Vec2> whole = mark_corner(win, k_mark);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->x, 0);
    EXPECT_EQ(whole->y, 0);
    // The environment and its images end with this body while the window lives on in the fixture,
    // so the window must let go of them here.
    win.env = nullptr;
}

TEST_F(Ui, InputOffStopsEverything) {
    probe(win, "a", {0, 0, 10, 10}).focusable = true;
    // With input off the key is reported as not taken, and the empty journal shows that neither
    // the click nor the key, which could have moved the focus, reached the view.
    win.set_input_enabled(false);
    click(5, 5);
    EXPECT_FALSE(win.key_pressed("right"));
    EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace zq
