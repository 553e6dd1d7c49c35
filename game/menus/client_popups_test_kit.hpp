// The start screen on the game's data with the client services behind it:
// the deep-link service over a scripted native side, the HTTP client over
// real HTTPS to a loopback server, the news service from the game's own
// feature entry, the storage's restore, and the game's remote
// configuration defaults with their placeholder hosts pointed at the server.
#pragma once

#include <mutex>

#include "framework/persist/legacy_import.hpp"
#include "framework/persist/storage_mappings.hpp"
#include "framework/platform/loopback_https_server.hpp"
#include "framework/services/client_test_kit.hpp"
#include "framework/shell/features.hpp"
#include "framework/services/deep_links.hpp"
#include "framework/services/news_service.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/start_screen.hpp"

namespace zq::client_popups_kit {

// The handler uses mutex and replies, so both are declared before server: they exist before it
// starts and are destroyed after it. A target without an entry in replies gets a 404 with an empty
// JSON object.
struct Server {
    std::mutex mutex;
    std::map<std::string, LoopbackReply> replies;  // by target
    LoopbackHttpsServer server{[this](const LoopbackSeenRequest& r) {
        std::lock_guard lock(mutex);
        const auto it = replies.find(r.target);
        return it == replies.end() ? LoopbackReply{.code = 404, .body = "{}"} : it->second;
    }};
    void serve(const std::string& target, LoopbackReply reply) {
        std::lock_guard lock(mutex);
        replies[target] = std::move(reply);
    }
};

// Server is the first base because ClientFixture's constructor takes the running server's
// certificate. The member order matters too: mappings refers to play, and legacy to play, mappings
// and sources.
struct ClientPopups : Server, client_kit::ClientFixture {
    menu_play_kit::MenuPlay play;
    StorageMappings mappings{play.hub, play.game_settings, "zq6", LegacyPlatform::other};
    UnavailableLegacySources sources;
    LegacyImport legacy{*play.storage, mappings, sources, nullptr, play.fs, play.hub};
    Value link;
    double epoch = 0;
    std::shared_ptr<DeepLinkService> links;
    std::shared_ptr<NewsService> news_service;
    NewsSetup news_setup;

    explicit ClientPopups(menu_play_kit::MenuPlayOptions o = {})
        : ClientFixture(server.certificate_pem()), play(std::move(o)) {
        const std::string base = server.url("");
        for (const char* host : {"https://restore.zq6.invalid", "https://news.zq6.invalid"})
            for (auto& [k, v] : client_kit::remote_defaults(host, base))
                if (v.is_string() && v.as_string().find(base) != std::string::npos) remote[k] = v;
        for (auto& [k, v] : client_kit::remote_defaults("", ""))
            if (!remote.count(k)) remote[k] = v;
        fake.answer("initService", true);
        // link and epoch are read at each call, so a later arrive() changes the next answer.
        fake.script = [this](const NativeOp& op, std::span<const Value>) -> std::optional<NativeAnswer> {
            if (op.name == "get_deep_link") return NativeAnswer{NativeAnswer::Kind::value, link};
            if (op.name == "get_deep_link_epoch") return NativeAnswer{NativeAnswer::Kind::value, epoch};
            return std::nullopt;
        };
        news_setup.add_image = [](const std::string&, const std::string& body, const std::string& type) {
            // An empty result accepts the image; "bad" is returned when no size can be read from
            // its header. Nothing is stored.
            return image_header_size(body, type) ? std::optional<std::string>() : std::optional<std::string>("bad");
        };
        // The screens hear the services' signals.
        play.services.signals = &bus;
        play.services.remote_value = [this](std::string_view key) {
            const auto it = remote.find(key);
            return it == remote.end() ? Value() : it->second;
        };
        // reg is looked up at call time and may still be null when a screen asks.
        play.services.platform_service = [this](std::string_view role) { return reg ? reg->find(role) : nullptr; };
        play.services.restore_slot = [this](const Value& data, bool& gems_only) {
            std::optional<RestoredSlot> r = legacy.restore_slot(data);
            // On failure the caller gets a null table and gems_only keeps the value it had.
            if (!r) return TablePtr();
            gems_only = r->gems_only;
            return r->slot;
        };
    }
    /// Starts the deep links and, when asked, the news from the game's entry.
    void start_services(bool news = false) {
        // Each factory is keyed by a module name, which an entry's src has to match. The factories
        // also keep the service in links or news_service, which stay null until the factory has
        // run.
        ServiceModules m;
        m["platform_services_deep_links"] = [this] {
            return links = std::make_shared<DeepLinkService>(setup("platform_services_deep_links"));
        };
        m["platform_services_news_qf_https"] = [this] {
            return news_service = std::make_shared<NewsService>(setup("platform_services_news_qf"), news_setup);
        };
        std::string entries = "deep_links = { enabled = true, name = \"deep_links\", src = "
                              "\"platform_services_deep_links\", params = { url = \"https://links.zq6.invalid\" } }";
        if (news) {
            // The path is relative, so the working directory must hold data/. The name, module and
            // ids are copied from the game's entry, so a change there reaches the tests; the table
            // must have platform_services.news.params.
            const ShellTableRead f = read_shell_table("data/features.tbl");
            const Table& e = *f.table->get("platform_services").as_table()->get("news").as_table();
            const Table& p = *e.get("params").as_table();
            entries += ", news = { enabled = true, name = \"" + std::string(e.get("name").as_string()) +
                       "\", src = \"" + std::string(e.get("src").as_string()) + "\", params = { news_id = \"" +
                       std::string(p.get("news_id").as_string()) + "\", news_store = \"" +
                       std::string(p.get("news_store").as_string()) + "\" } }";
        }
        start(std::move(m), entries);
    }
    /// `seconds` of frames at 1/30 s: the screen, the storage and the registry.
    void run(double seconds) {
        const double dt = 1.0 / 30;
        // Adding 0.5 rounds to the nearest frame: 0.1 s gives 3 frames, while 0.01 s gives none.
        for (int i = 0; i < static_cast<int>(seconds / dt + 0.5); ++i) {
            // Pending requests are waited for before the frame is played, so the outcome does not
            // hang on how fast the loopback server answers.
            if (http && http->get_pending_requests())
                for (const auto& [rid, _] : *http->get_pending_requests()) https_layer().wait_finished(rid);
            play.frames(1, dt);
            now += dt;
            // reg is used without a null check here, so the registry must exist before the first
            // run().
            reg->update(dt);
        }
    }
    HttpsNativeLayer& https_layer() { return ClientFixture::https; }
    /// A new link arrives (a new epoch).
    void arrive(const std::string& l) {
        // This only changes what the native side will answer, so frames must run before a service
        // can notice. The first link has epoch 1, and sending the same text again still counts as
        // new because the epoch grows.
        link = l;
        epoch += 1;
    }
};

}  // namespace zq::client_popups_kit
