/*
 * Pins the exact output of the text codecs through literal inputs and expected strings, so a
 * change in order, spacing or log wording fails here. The fixture routes a logger into a capture
 * sink, which lets the reading tests check both the result and the error lines left behind.
 * Signing, JSON writing and scrubbing take no logger and are tested without the fixture. Two small
 * helpers supply the expected values: one builds local times through the C library, the other
 * turns raw digest bytes into comparable hex text.
 */
#include "framework/services/http_codecs.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zq {
namespace {

// The order of the members matters: the logger is built from the hub, so the hub has to be
// declared first. The sink is attached in the constructor body, once both it and the hub exist.
struct HttpCodecsTest : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    Logger log{hub, "platform_services_http"};
    HttpCodecsTest() { hub.add_sink(capture); }
};

TEST_F(HttpCodecsTest, HeaderTextBecomesALowerCaseMap) {
    // The status line has no colon and is skipped, and ": no name" is dropped for its empty name.
    // The location value keeps its own colons, so a line is split at the first one only. The
    // second content-type line wins although its case differs from the first.
    const HttpHeaderMap m =
        string_to_header(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n  X-Mixed-Case :  some value  \r\n"
                                     "Location: http://host:8080/x\r\n: no name\r\ncontent-type: text/html\r\n\r\n"),
                         log);
    EXPECT_EQ(m,
              (HttpHeaderMap{
                  {"content-type", "text/html"}, {"x-mixed-case", "some value"}, {"location", "http://host:8080/x"}}));
    EXPECT_TRUE(string_to_header(std::nullopt, log).empty());
    EXPECT_EQ(capture->texts(LogLevel::error), std::vector<std::string>{"header string is nil"});
}

TEST_F(HttpCodecsTest, MapBecomesHeaderText) {
    EXPECT_EQ(header_to_string({{"accept", "*/*"}}), "accept:*/*");
    EXPECT_EQ(header_to_string({{"a", "1"}, {"b", "2"}}), "a:1\nb:2");
    EXPECT_EQ(header_to_string({}), "");
}

TEST_F(HttpCodecsTest, JsonReadsIntoValuesOrIsRefused) {
    // The null is the third element, so 4 must stay at index 4 with a hole at 3 rather than move
    // down. The text "{2}" checks that braces inside a string are not read as structure.
    const JsonRead rows = parse_json(R"([{"name":"a","value":"1"},{"name":"b","value":"{2}"}, null, 4])", log);
    ASSERT_TRUE(rows.ok);
    const Table& t = *rows.value.as_table();
    EXPECT_EQ(t.at(1).as_table()->get("name"), Value("a"));
    EXPECT_EQ(t.at(2).as_table()->get("value"), Value("{2}"));
    EXPECT_EQ(t.get(Key(4)), Value(4));
    EXPECT_TRUE(t.get(Key(3)).is_nil());

    // Three ways to fail: text that ends too early, a word that is not JSON, and 500 balanced
    // brackets, which are well formed but deeper than the 200 levels allowed. Clearing the capture
    // for each input makes the count of one error line apply to that input alone.
    for (const std::string& bad :
         {std::string("{\"a\":"), std::string("nope"), std::string(500, '[') + std::string(500, ']')}) {
        capture->clear();
        const JsonRead r = parse_json(bad, log);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        ASSERT_EQ(capture->texts(LogLevel::error).size(), 1u);
        EXPECT_TRUE(capture->texts(LogLevel::error)[0].starts_with("invalid json: "));
    }
}

// Builds the expected time with mktime, so the tests hold in whatever time zone they run. Years
// count from 1900 and months from 0, so March 2024 is stored as 124 and 2. The -1 in tm_isdst lets
// the library decide whether daylight saving applies on that date.
std::time_t local(int y, int mo, int d, int h, int mi) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The cases cover a date without a time, which means midnight, seconds that are dropped (13:45:59
// gives 13:45), and a date inside other text with a one-digit hour.
TEST_F(HttpCodecsTest, DatesReadAsLocalTimeToTheMinute) {
    struct Case {
        const char* text;
        std::time_t expect;
    } cases[] = {
        {"2024-03-05", local(2024, 3, 5, 0, 0)},
        {"2024-03-05T13:45:59Z", local(2024, 3, 5, 13, 45)},
        {"since 2023-12-31T7 ok", local(2023, 12, 31, 7, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(date_to_time(c.text, log), c.expect) << c.text;
    EXPECT_TRUE(capture->texts(LogLevel::error).empty());

    // The clock is read before the call, so the fallback can be equal or later but not earlier; an
    // exact comparison would fail whenever a second passes in between.
    const std::time_t before = std::time(nullptr);
    const std::time_t fallback = date_to_time("no date here", log);
    EXPECT_GE(fallback, before);
    EXPECT_EQ(capture->texts(LogLevel::error),
              std::vector<std::string>{"invalid input date:no date here. fallback to current date"});
}

TEST_F(HttpCodecsTest, DateTextRoundTripDropsSeconds) {
    // The 42 seconds show up in the written text but are lost on reading, so the round trip comes
    // back 42 seconds early.
    const std::time_t t = local(2025, 7, 14, 9, 30) + 42;
    const std::string text = time_to_date(t);
    EXPECT_EQ(text, "2025-07-14T09:30:42Z");
    EXPECT_EQ(date_to_time(text, log), t - 42);
}

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up don't become negative indexes. The
    // byte 0xef gives digits[14] and digits[15], which is "ef".
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

TEST(HttpSigning, HmacSha1AndBase64MatchThePublishedVectors) {
    // Vectors of RFC 2202 (HMAC-SHA1) and RFC 4648 (Base64), the long key
    // one hashed first.
    EXPECT_EQ(hex(hmac_sha1("Jefe", "what do ya want for nothing?")), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(hex(hmac_sha1(std::string(20, '\x0b'), "Hi There")), "b617318655057264e28bc0b6fb378c8ef146be00");
    // An 80-byte key exceeds the 64-byte block of SHA-1, which takes the path where the key is
    // hashed before use.
    EXPECT_EQ(hex(hmac_sha1(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    EXPECT_EQ(hex(hmac_sha1("key", std::string(1000, 'x'))).size(), 40u);
    // The inputs cover both padding lengths and none. The last has bytes above 0x7f: ff fe splits
    // into the six-bit groups 63, 63 and 56, giving "//4" and one "=".
    const std::pair<const char*, const char*> b64[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
    for (const auto& [in, out] : b64) EXPECT_EQ(base64_encode(in), out) << in;
    // 20 bytes make seven groups of three, the last one incomplete, and each group becomes four
    // characters: 28.
    EXPECT_EQ(base64_encode(hmac_sha1("k", "m")).size(), 28u);
}

TEST(HttpJsonEncode, ValuesBecomeJsonOrAreRefused) {
    // Keys are given as b, a, e but expected as a, b, e, so the output order doesn't depend on
    // insertion. The empty table comes out as an object, not a list.
    const auto rec = Table::make_record({{"b", 1.5}, {"a", Table::make({1, "x", true})}, {"e", Table::make()}});
    EXPECT_EQ(encode_json(rec), R"({"a":[1,"x",true],"b":1.5,"e":{}})");
    // Too large for 32 bits, so this fails if whole numbers pass through an int or are written
    // with an exponent.
    EXPECT_EQ(encode_json(Value(1700000000123.0)), "1700000000123");
    EXPECT_EQ(encode_json(Value("q\"\n")), R"("q\"\n")");
    auto mixed = Table::make({1});
    mixed->set("k", 2);
    EXPECT_FALSE(encode_json(mixed).has_value());
    EXPECT_FALSE(encode_json(Table::make_record({{"n", std::nan("")}})).has_value());
    auto loop = Table::make();
    loop->set("self", loop);
    EXPECT_FALSE(encode_json(loop).has_value());
    // Takes the self-reference out again, so the table no longer contains itself when the test
    // ends.
    loop->set("self", Value());
}

// In "api_key=" the match is on the end of the parameter name, and a value stops at "&" or "#",
// which stay in place. "monkey" has no "=", so there is nothing to replace.
TEST(HttpScrub, KeysAndSignaturesNeverReachTheLog) {
    const std::pair<const char*, const char*> urls[] = {
        {"https://h.invalid/a?key=SECRET&x=1", "https://h.invalid/a?key=***&x=1"},
        {"https://h.invalid/a?x=1&api_key=S&token=T#f", "https://h.invalid/a?x=1&api_key=***&token=***#f"},
        {"https://h.invalid/a?monkey", "https://h.invalid/a?monkey"},
        {"https://h.invalid/plain", "https://h.invalid/plain"},
    };
    for (const auto& [in, out] : urls) EXPECT_EQ(scrub_url(in), out);
    // The device id and the checksum must be hidden as well as the keys; only the content type
    // passes through. The expected text is in name order because the headers are held in a
    // std::map.
    const auto h = scrub_headers({{"apikey", "A"}, {"checksum", "C"}, {"x-zq-device-id", "D"},
                                  {"x-functions-key", "F"}, {"content-type", "application/json"}});
    EXPECT_EQ(header_to_string(h), "apikey:***\nchecksum:***\ncontent-type:application/json\nx-functions-key:***\n"
                                   "x-zq-device-id:***");
}

}  // namespace
}  // namespace zq
