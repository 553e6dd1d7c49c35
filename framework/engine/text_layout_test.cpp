#include "framework/engine/text_layout.hpp"

#include <gtest/gtest.h>

#include "framework/engine/utf8.hpp"

namespace zq {
namespace {

struct WrapCase {
    const char* text;
    double width;
    std::vector<std::string> lines;
};

TEST(WrapText, BreaksAtSpacesKeepsNewlinesAndSplitsLongWords) {
    const FixedFont font(8, 16, 12, 16);  // 8 px per Latin letter, 16 per CJK character
    const WrapCase cases[] = {
        {"hello world", 0, {"hello world"}},
        {"hello world", 88, {"hello world"}},
        {"hello world", 48, {"hello", "world"}},
        {"a b c d e f", 24, {"a b", "c d", "e f"}},
        {"hello   world", 48, {"hello", "world"}},
        {"abcdefghij", 32, {"abcd", "efgh", "ij"}},
        {"ab\n\ncd", 100, {"ab", "", "cd"}},
        {"\n", 100, {"", ""}},
        {"", 100, {""}},
        {"x", 1, {"x"}},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xa7\xe3\x81\x99", 40,
         {"\xe6\x97\xa5\xe6\x9c\xac", "\xe8\xaa\x9e\xe3\x81\xa7", "\xe3\x81\x99"}},
        {"caf\xc3\xa9 au lait", 40, {"caf\xc3\xa9", "au", "lait"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrap_text(font, c.text, c.width).lines, c.lines) << c.text << " at " << c.width;
    }
}

// Chinese and Japanese have no spaces between words: a line ends between
// any two characters, but closing punctuation never begins a line and an
// opening bracket never ends one; mixed with Latin words, spaces still break.
TEST(WrapText, ScriptsWithoutSpacesBreakBetweenCharactersAroundTheirPunctuation) {
    const FixedFont font(8, 16, 12, 16);  // 16 px per CJK character: 3 fit in 48
    const WrapCase cases[] = {
        {"敌人来了，快跑。", 48, {"敌人来", "了，快", "跑。"}},
        {"敌人来，快跑。", 48, {"敌人", "来，快", "跑。"}},       // "，" stays with the character before it
        {"一二「三四」五", 48, {"一二", "「三", "四」五"}},  // the brackets keep to the characters inside
        {"ステージをクリアしよう", 64, {"ステージ", "をクリア", "しよう"}},
        {"ヒーロー！レベルアップ", 48, {"ヒー", "ロー！", "レベル", "アップ"}},
        {"Level 5 でクリア", 64, {"Level 5", "でクリア"}},
        {"다음 단계로 이동", 48, {"다음", "단계로", "이동"}},  // Korean breaks at its spaces
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrap_text(font, c.text, c.width).lines, c.lines) << c.text << " at " << c.width;
    }
}

TEST(WrapText, ReportsTheWidestLine) {
    const FixedFont font(8, 16, 12);
    const WrappedText w = wrap_text(font, "aaa bbbbb cc", 48);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"aaa", "bbbbb", "cc"}));
    EXPECT_DOUBLE_EQ(w.width, 40);
}

TEST(FixedFont, MeasuresCodePointsNotBytesAndRendersBoxes) {
    const FixedFont font(8, 16, 12, 16);
    EXPECT_DOUBLE_EQ(font.text_width("ab"), 16);
    EXPECT_DOUBLE_EQ(font.text_width("\xc3\xa9"), 8);
    EXPECT_DOUBLE_EQ(font.text_width("\xe6\x97\xa5"), 16);
    EXPECT_DOUBLE_EQ(font.descent(), 4);
    const RgbaImage img = font.render("a b");
    EXPECT_EQ(img.w, 24);
    EXPECT_EQ(img.h, 16);
    EXPECT_EQ(img.at(4, 8)[3], 255);   // inside the first box
    EXPECT_EQ(img.at(12, 8)[3], 0);    // the space
    EXPECT_EQ(img.at(20, 8)[3], 255);  // the second box
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    char32_t cp;
    std::size_t length;
};

TEST(Utf8, DecodesValidSequencesAndRejectsBrokenOnesOneByteAtATime) {
    const DecodeCase cases[] = {
        {"ascii", "A", U'A', 1},
        {"two bytes", "\xc3\xa9", 0xE9, 2},
        {"three bytes", "\xe2\x82\xac", 0x20AC, 3},
        {"four bytes", "\xf0\x9f\x98\x80", 0x1F600, 4},
        {"overlong slash", "\xc0\xaf", 0xFFFD, 1},
        {"surrogate", "\xed\xa0\x80", 0xFFFD, 1},
        {"truncated", "\xe2\x82", 0xFFFD, 1},
        {"stray continuation", "\x80", 0xFFFD, 1},
        {"past the last code point", "\xf4\x90\x80\x80", 0xFFFD, 1},
    };
    for (const auto& c : cases) {
        const Utf8Char d = utf8_decode(c.bytes, 0);
        EXPECT_EQ(d.cp, c.cp) << c.what;
        EXPECT_EQ(d.bytes, c.length) << c.what;
        EXPECT_EQ(utf8_valid(c.bytes), c.cp != 0xFFFD) << c.what;
    }
    std::string round;
    for (char32_t cp : std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}) utf8_append(round, cp);
    EXPECT_EQ(utf8_to_u32(round), (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(utf8_length(round), 4u);
    EXPECT_EQ(utf8_length("\xe2\x82"), 2u) << "each broken byte counts once";
}

}  // namespace
}  // namespace zq
