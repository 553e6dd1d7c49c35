// The deep-link service over a scripted native side: every change of link
// or epoch is announced and kept until accepted, and links of the "/open"
// kind reach a loopback link domain as a tracking request, whose address
// the server sees with the tracked part encoded.
#include "framework/services/deep_links.hpp"

#include <algorithm>

#include "framework/services/client_test_kit.hpp"

namespace zq {
namespace {

struct DeepLinks : ::testing::Test, client_kit::ClientFixture {
    LoopbackHttpServer server{[](const LoopbackSeenRequest&) { return LoopbackReply{.code = 200, .body = "ok"}; }};
    std::string domain = server.url("");
    Value link;
    double epoch = 0;
    std::shared_ptr<DeepLinkService> links;
    std::vector<std::string> announced;  // the links of the change signal, "-" for none
    Subscription sub = bus.subscribe(std::string(SGN_PS_DEEP_LINK_CHANGED), [this](std::span<const Value> a) {
        announced.push_back(a.size() > 1 && a[1].is_string() ? a[1].as_string() : "-");
    });

    DeepLinks() {
        remote = client_kit::remote_defaults("https://links.zq6.invalid", domain);
        fake.answer("initService", true);
        fake.script = [this](const NativeOp& op, std::span<const Value>) -> std::optional<NativeAnswer> {
            if (op.name == "get_deep_link") return NativeAnswer{NativeAnswer::Kind::value, link};
            if (op.name == "get_deep_link_epoch") return NativeAnswer{NativeAnswer::Kind::value, epoch};
            return std::nullopt;
        };
    }
    void start_links(const std::string& params = "") {
        ServiceModules m;
        m["platform_services_deep_links"] = [this] {
            return links = std::make_shared<DeepLinkService>(setup("platform_services_deep_links"));
        };
        start(std::move(m), "deep_links = { enabled = true, name = \"deep_links\", src = "
                            "\"platform_services_deep_links\", params = { " +
                                (params.empty() ? "url = \"" + domain + "\"" : params) + " } }");
    }
    // A late update is due every 3 s.
    void pass() {
        step(3.5);
        step(0.1);
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
};

TEST_F(DeepLinks, TheFirstPassAnnouncesOnceAndEveryNewEpochAgain) {
    start_links();
    ASSERT_TRUE(links && links->inited);
    pass();
    EXPECT_EQ(announced, std::vector<std::string>{"-"});  // nothing opened the app
    pass();
    EXPECT_EQ(announced.size(), 1u);
    link = domain + "/open/abc";
    epoch = 7;
    pass();
    link = domain + "/open/abc";  // the same link again, with a new epoch
    epoch = 8;
    pass();
    server.wait_for_requests(2);
    step();
    EXPECT_EQ(announced, (std::vector<std::string>{"-", domain + "/open/abc", domain + "/open/abc"}));
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /track/abc", "GET /track/abc"}));
    EXPECT_EQ(server.requests()[0].headers.at("accept"), "*/*");
}

TEST_F(DeepLinks, TheTrackedPartReachesTheServerEncoded) {
    start_links();
    struct Case {
        std::string tail;
        const char* target;  // as the server sees it; empty: no request
    } cases[] = {
        {"/open/abc", "/track/abc"},
        {"/open/a b?c=1#d", "/track/a%20b%3Fc%3D1%23d"},
        {"/open/x%0D%0AHost: evil", "/track/x%250D%250AHost%3A%20evil"},
        {"/open/x\r\nSet-Cookie: y", "/track/x%0D%0ASet-Cookie%3A%20y"},
        {"/open/../../admin", ""},
        {"/open/ok/./x", ""},
        {"/elsewhere/abc", ""},  // not of the "/open" kind: announced only
    };
    double e = 1;
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        link = domain + c.tail;
        epoch = ++e;
        pass();
        EXPECT_EQ(announced.back(), domain + c.tail);
        if (*c.target) {
            ++expected;
            server.wait_for_requests(expected);
            step();
        }
        ASSERT_EQ(server.requests().size(), expected);
        if (*c.target) {
            EXPECT_EQ(server.requests().back().target, c.target);
        }
    }
}

// A link far longer than any of ours (a megabyte of "/open/...") is no link:
// it is refused with one warning however often the native side repeats it,
// no screen gets it and nothing is tracked; the next real link goes on.
TEST_F(DeepLinks, AnOverlongLinkIsRefusedOnceAndNeverTracked) {
    start_links();
    pass();
    const std::string huge = domain + "/open" + std::string(std::size_t{1} << 20, '/');
    link = huge;
    epoch = 4;
    for (int i = 0; i < 3; ++i) pass();
    step();
    EXPECT_TRUE(links->get_link().is_nil());
    EXPECT_EQ(std::count(announced.begin(), announced.end(), huge), 0);
    EXPECT_TRUE(server.requests().empty());
    std::size_t warnings = 0;
    for (const std::string& line : lines(LogLevel::warning)) warnings += line.starts_with("deep link: a link of ");
    EXPECT_EQ(warnings, 1u);
    link = domain + "/open/abc";
    epoch = 5;
    pass();
    server.wait_for_requests(1);
    step();
    EXPECT_EQ(links->get_link(), Value(domain + "/open/abc"));
    EXPECT_EQ(targets(), std::vector<std::string>{"GET /track/abc"});
}

TEST_F(DeepLinks, WithoutTheAddressFormatNothingIsTracked) {
    remote.erase("open_url_fmt");
    start_links();
    link = domain + "/open/abc";
    epoch = 3;
    pass();
    step();
    EXPECT_EQ(announced.back(), domain + "/open/abc");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DeepLinks, AChangeWaitsUntilItsOwnLinkIsAccepted) {
    start_links();
    link = domain + "/restore?token=old";
    epoch = 1;
    pass();
    const Value old = links->get_link();
    link = domain + "/restore?token=new";
    epoch = 2;
    pass();
    links->accept_link(old);  // an older link leaves the change waiting
    EXPECT_EQ(links->get_link(), Value(domain + "/restore?token=new"));
    EXPECT_EQ(links->get_epoch(), Value(2));
    links->accept_link(links->get_link());
    EXPECT_TRUE(links->get_link().is_nil());
    EXPECT_TRUE(links->get_epoch().is_nil());
    pass();  // nothing new: still accepted
    EXPECT_TRUE(links->get_link().is_nil());
}

TEST_F(DeepLinks, WithoutUrlOrNativeSideTheServiceDoesNotStart) {
    start_links("other = 1");
    EXPECT_FALSE(reg->find("deep_links"));
    EXPECT_TRUE(logged(LogLevel::error, "deep_links requires url param"));
    fake.answers.erase("initService");
    start_links();
    EXPECT_FALSE(reg->find("deep_links"));
    EXPECT_TRUE(logged(LogLevel::error, "deep_links native init failed"));
}

}  // namespace
}  // namespace zq
