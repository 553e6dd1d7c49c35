/*
 * Checks the order in which a setting is resolved and the recognition of placeholder addresses,
 * then reads the repository's own files to keep real endpoints and keys out of them. The file
 * checks use paths relative to the working directory, so they have to run from the folder that
 * holds framework and data.
 */
#include "framework/services/service_settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "framework/core/notation.hpp"

namespace zq {
namespace {

// The environment wins over the table and the table over the placeholder. The name "empty" is set
// to empty text in both sources and must still end at the placeholder.
TEST(ServiceSetting, VariableThenSettingsThenPlaceholder) {
    const Value settings = Table::make_record({{"rc_url", "https://from-settings.zq6.invalid"}, {"empty", ""}});
    std::map<std::string, std::string> env{{"ZQ_RC_URL", "https://from-env.zq6.invalid"}, {"ZQ_EMPTY", ""}};
    // Stands in for the process environment and tells an unset variable (nothing) from one set to
    // empty text.
    const EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    struct Case {
        const char* name;
        bool with_env;
        const char* expect;
    } cases[] = {
        {"rc_url", true, "https://from-env.zq6.invalid"},
        {"rc_url", false, "https://from-settings.zq6.invalid"},
        {"empty", true, "https://placeholder.zq6.invalid"},  // empty texts do not count
        {"absent", true, "https://placeholder.zq6.invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty EnvLookup is passed explicitly. Leaving the argument out would read the real
        // environment and make the result depend on the machine.
        EXPECT_EQ(
            service_setting(c.name, settings, "https://placeholder.zq6.invalid", c.with_env ? lookup : EnvLookup{}),
            c.expect);
    }
    EXPECT_EQ(service_setting_variable("n4v_rc_url"), "ZQ_N4V_RC_URL");
}

TEST(ServiceSetting, PlaceholderAddressesAreOnTheReservedDomain) {
    EXPECT_TRUE(is_placeholder_address("https://news.zq6.invalid/api/v1/PromoNews"));
    EXPECT_TRUE(is_placeholder_address("https://a.invalid:8443?x"));
    // The reserved domain has to end the host. Here it stands in the middle, so the address counts
    // as a real one.
    EXPECT_FALSE(is_placeholder_address("https://news.zq6.invalid.example.com/"));
    EXPECT_FALSE(is_placeholder_address("https://127.0.0.1/"));
    EXPECT_FALSE(is_placeholder_address("no address"));
}

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Guards the repository itself: the services' code and the remote
// defaults hold no address but placeholders and loopback, and nothing that
// looks like a key or token.
TEST(ServiceSetting, NoEndpointKeyOrTokenIsBuiltIn) {
    // A match ends at white space, a quote, a backslash or a closing parenthesis, so an address in
    // a string literal or a comment is taken without what follows it.
    const std::regex address(R"(https?://[^\s"'\\)]+)");
    const std::regex secret(
        R"((AIza[0-9A-Za-z_\-]{20,}|sk_(live|test)_[0-9A-Za-z]{10,}|AKIA[0-9A-Z]{16}|gh[po]_[0-9A-Za-z]{20,}|)"
        R"(xox[abp]-[0-9A-Za-z-]{10,}|-----BEGIN [A-Z ]*PRIVATE KEY|[0-9a-fA-F]{32,}))");
    std::vector<std::filesystem::path> files;
    // Test and fixture sources are left out, since they may hold sample addresses such as the
    // foreign one used below.
    for (const auto& e : std::filesystem::directory_iterator("framework/services"))
        if ((e.path().extension() == ".cpp" || e.path().extension() == ".hpp") &&
            !e.path().stem().string().ends_with("_test") && !e.path().stem().string().ends_with("_fixture"))
            files.push_back(e.path());
    files.push_back("framework/platform/curl_http.cpp");
    files.push_back("framework/platform/http_transport.hpp");
    for (const auto& e : std::filesystem::directory_iterator("data"))
        if (e.path().filename().string().starts_with("remote_config")) files.push_back(e.path());
    // Without this floor, a scan that found hardly any files would pass without having checked
    // much.
    ASSERT_GT(files.size(), 20u);
    // The guard itself sees a planted key and a foreign address.
    EXPECT_TRUE(std::regex_search("key = \"AIza" + std::string(30, 'Q') + "\"", secret));
    // Forty times the letter a is also a run of at least 32 hex digits, so the last alternative of
    // the pattern matches it.
    EXPECT_TRUE(std::regex_search("token = \"" + std::string(40, 'a') + "\"", secret));
    EXPECT_FALSE(is_placeholder_address("https://api.example.com/v1"));
    for (const auto& f : files) {
        SCOPED_TRACE(f.string());
        const std::string text = read_text(f);
        for (std::sregex_iterator it(text.begin(), text.end(), address), end; it != end; ++it) {
            const std::string url = it->str();
            const bool loopback = url.starts_with("http://127.0.0.1") || url.starts_with("https://127.0.0.1");
            // Loopback is accepted by prefix. Any other address has to be on the reserved domain,
            // and the failure prints it.
            EXPECT_TRUE(loopback || is_placeholder_address(url)) << url;
        }
        EXPECT_FALSE(std::regex_search(text, secret));
    }
}

TEST(ServiceSetting, TheDefaultsFileReadsAndItsPatternsWork) {
    const ReadResult r = read_notation(read_text("data/remote_config_defaults.tbl"), NotationMode::data);
    // The assertion ends the test on a read error, before the table is dereferenced.
    ASSERT_TRUE(r.ok()) << r.error->message;
    const Table& d = *r.value.as_table();
    for (const char* key : {"ask_for_rating", "ask_for_rating_level", "ingame_shop", "news_url", "open_filter_fmt",
                            "open_extract_regex", "open_url_fmt", "restore_extract_token_regex", "restore_url_fmt",
                            "link_more_games", "url_store", "url_privacy_policy", "censorship_flags"})
        EXPECT_TRUE(d.has(key)) << key;
    EXPECT_TRUE(d.get("news_url").as_string().ends_with("/api/v1/PromoNews"));
    EXPECT_FALSE(d.get("link_more_games").as_table()->has("default"));
}

}  // namespace
}  // namespace zq
