// A remote sheet downloaded from a loopback spreadsheet server and applied
// to the running stage through the remote wave-balance panel.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "framework/platform/loopback_https_server.hpp"
#include "framework/services/https_native.hpp"
#include "framework/services/registry_fixture.hpp"
#include "framework/services/remote_wave_sheets.hpp"
#include "framework/world/wave_defs.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/devtools/devtools_test_kit.hpp"

namespace zq::devtools {
namespace {

// Fixture with a local HTTPS server playing the spreadsheet service: an index, two sheets, and a
// 404 for the rest. The index names "calm" as the default for level 1, mode 1, with "gone" and
// "odd" as alternatives; "gone" has no sheet behind it. The real HTTP and sheet services run
// against this server.
struct RemoteBalancePanel : ::testing::Test, RegistryFixture {
    LoopbackHttpsServer server{[](const LoopbackSeenRequest& r) {
        // The query is cut off and only the end of the path compared, so the replies do not depend
        // on the document id or the request's parameters.
        const std::string path = r.target.substr(0, r.target.find('?'));
        if (path.ends_with("/values/waves_index"))
            return LoopbackReply{.body = R"({"values": [["level", "mode", "default", "alternatives"],
                                                          ["1", "1", "calm", "gone odd"]]})"};
        if (path.ends_with("/values/odd"))
            return LoopbackReply{.body = R"({"values": [["description", "one bad row"], ["gold", "700"],
                                                          ["bogus_command", "1"]]})"};
        if (path.ends_with("/values/calm"))
            return LoopbackReply{.body = R"({"values": [["description", "fewer goblins"], ["gold", "900"]]})"};
        return LoopbackReply{.code = 404, .body = "{}"};
    }};
    NullNativeLayer none;
    // The transport is limited to loopback and given the server's own certificate as its
    // authority, without which the TLS handshake would fail.
    HttpsNativeLayer https{make_curl_transport({.loopback_only = true, .trusted_ca_pem = server.certificate_pem()}),
                           none};
    NativeBridge bridge{https, Logger(hub, "jni_android")};
    std::shared_ptr<HttpClientService> http;
    std::shared_ptr<RemoteWaveSheetsService> rb;
    std::unique_ptr<ServiceRegistry> reg;

    // Starts both services and runs them until the index is there and nothing is in progress. The
    // factories keep a pointer to each service, so `rb` and `http` are set only once the registry
    // has made them.
    void sync() {
        ServiceModules m;
        m["platform_services_http"] = [this] {
            return http = std::make_shared<HttpClientService>(bridge, [this] { return now; }, Logger(hub, "http"));
        };
        m["platform_services_rbgs"] = [this] {
            return rb = std::make_shared<RemoteWaveSheetsService>(RemoteWaveSheetsSetup{
                       .log = Logger(hub, "platform_services_rbgs"), .bus = bus,
                       .http = [this] { return http.get(); }, .api_key = "key", .host = server.url("")});
        };
        reg = registry(std::move(m), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
            remote_balance = { enabled = true, name = "remote_balance", src = "platform_services_rbgs", order = 60,
                               params = { sheet_id = "doc", sync_on_init = true } } } })");
        reg->init();
        // Real network traffic needs real time, so each round sleeps 20 ms while the fake clock
        // moves on by one. A hundred rounds, about two seconds, bound the wait; the tests then
        // assert that their sheet arrived.
        for (int i = 0; i < 100 && (rb->is_in_progress() || !rb->waves_index()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            reg->update(1);
            now += 1;
        }
    }
};

std::string row_text(gui_play_kit::GuiPlay& p, int row) {
    ZView* list = p.view("waves_config_list");
    auto* l = list ? dynamic_cast<ZLabel*>(list->ci("row_" + std::to_string(row))) : nullptr;
    return l ? l->text : std::string("<none>");
}

// Follows one sheet from download to use: it is listed, picked by a click on its row, applied with
// the button, and marked with ">>" when the panel is opened again.
TEST_F(RemoteBalancePanel, ASheetFromTheServerIsListedAppliedAndMarkedInUse) {
    sync();
    ASSERT_TRUE(rb->waves().count("calm"));
    DevPlay dev(true, gui_play_kit::GuiPlayOptions{.remote_balance = [this] { return rb->data(); }});
    gui_play_kit::GuiPlay& p = *dev.play;
    p.click_view("remote_balance_button");
    ASSERT_TRUE(p.shown("waves_config_list"));
    EXPECT_EQ(row_text(p, 1), ">> local waves file included in build (level01)");
    EXPECT_EQ(row_text(p, 2), "   [DEFAULT] calm : fewer goblins");
    // The index names this sheet but the server answered 404 for it; the row stays in the list
    // with the reason.
    EXPECT_EQ(row_text(p, 3), "   gone ((SHEET NOT FOUND))");
    ZView* list = p.view("waves_config_list");
    ASSERT_TRUE(list && list->ci("row_2"));
    const PixelRect r = list->ci("row_2")->screen_rect();
    // The click on the row only picks the sheet; the apply button below puts it in the store.
    p.click({r.x + r.w / 2, r.y + r.h / 2});
    p.click_view("rb_apply");
    p.frames(2);
    EXPECT_EQ(p.store().current_wave_ss_name, "calm");
    // The sheet is stored as tab-separated text: a row with the sheet's name is put in front, and
    // every row starts with an empty first cell.
    EXPECT_EQ(p.store().current_wave_ss_data, Value("\tsheet_name\tcalm\ndescription\tfewer goblins\ngold\t900\n"));
    p.click_view("remote_balance_button");
    EXPECT_EQ(row_text(p, 1), "   local waves file included in build (level01)");
    EXPECT_EQ(row_text(p, 2), ">> [DEFAULT] calm : fewer goblins");
}

// A sheet with a row the wave reader cannot parse, read by the stage (as a
// developer build reads the sheet applied): the panel's errors page names
// that row beside the service's own errors.
TEST_F(RemoteBalancePanel, TheErrorsPageListsTheRowsOfTheSheetInPlayThatDidNotRead) {
    sync();
    ASSERT_TRUE(rb->waves().count("odd"));
    DevPlay dev(true, gui_play_kit::GuiPlayOptions{.remote_balance = [this] { return rb->data(); }});
    gui_play_kit::GuiPlay& p = *dev.play;
    WaveDb* waves = wave_db_of(p.store());
    ASSERT_TRUE(waves);
    const std::string sheet = rb->waves().at("odd");
    // Hands the sheet's text straight to the stage's wave reader, without going through the
    // panel's apply button.
    waves->load_tsv("level01", 1, &sheet);
    ASSERT_TRUE(waves->parse_errors());
    p.click_view("remote_balance_button");
    p.click_view("rb_tab_errors");
    ASSERT_TRUE(p.shown("errors_list"));
    ZView& errors = p.view_at("errors_list");
    std::vector<std::string> rows;
    for (const auto& c : errors.children())
        if (auto* l = dynamic_cast<ZLabel*>(c.get())) rows.push_back(l->text);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& t) {
        // The bad command is the third row of the server's reply, but the name row put in front
        // makes it the fourth: name, description, gold, bogus_command.
        return t.starts_with("error at odd#4:") && t.find("not found") != std::string::npos;
    })) << "the sheet's fourth row";
    // The sheet's text is full of tabs, and none may reach the labels.
    for (const std::string& t : rows) EXPECT_EQ(t.find('\t'), std::string::npos) << t;
}

}  // namespace
}  // namespace zq::devtools
