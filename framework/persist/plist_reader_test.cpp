/*
 * Checks read_plist from both sides: one document whose values must come back converted, and a set
 * of texts that must each give a null table. Both tests wrap XML fragments with plist_doc, so the
 * cases differ only in their body.
 */
#include "framework/persist/plist_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zq {
namespace {

// The body goes in as it stands, so callers escape it themselves and may pass broken XML.
std::string plist_doc(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)" +
           body + "</plist>\n";
}

TEST(PlistReader, ReadsDictionariesArraysAndScalars) {
    const TablePtr t = read_plist(plist_doc(R"(<dict>
        <key>name</key><string>a &amp; b</string>
        <key>count</key><integer>12</integer>
        <key>debt</key><integer>-3</integer>
        <key>ratio</key><real>0.5</real>
        <key>on</key><true/>
        <key>levels</key><array><array><integer>1</integer><false/></array><dict/></array>
    </dict>)"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get("name"), Value("a & b"));
    EXPECT_EQ(t->get("count"), Value(12));
    // Covers the path where a negative integer arrives as a large unsigned one.
    EXPECT_EQ(t->get("debt"), Value(-3));
    EXPECT_EQ(t->get("ratio"), Value(0.5));
    EXPECT_EQ(t->get("on"), Value(true));
    const Table& levels = *t->get("levels").if_table();
    ASSERT_EQ(levels.length(), 2u);
    EXPECT_EQ(levels.at(1).if_table()->at(1), Value(1));
    EXPECT_EQ(levels.at(1).if_table()->at(2), Value(false));
    EXPECT_TRUE(levels.at(2).if_table()->empty());
}

TEST(PlistReader, RefusesWhatIsNotADictionaryOrNestsTooDeep) {
    std::string deep;
    // With the outer dict this makes 61 levels, over the default limit of 48.
    for (int i = 0; i < 60; ++i) deep += "<array>";
    for (int i = 0; i < 60; ++i) deep += "</array>";
    std::string hostile;  // deep enough to exhaust the stack of a recursive parser
    for (int i = 0; i < 200000; ++i) hostile += "<array>";
    // The cases stop at different checks: empty text, a first character other than "<", a root
    // that is an array, a dict left unclosed, and two nestings beyond the limit. The last has an
    // explicit length of 10 and also fails on its first character.
    for (const std::string& text : {std::string(), std::string("not a plist"), plist_doc("<array/>"),
                                    plist_doc("<dict><key>a</key>"), plist_doc("<dict><key>d</key>" + deep + "</dict>"),
                                    plist_doc("<dict><key>d</key>" + hostile), std::string("bplist00\xd0\x08", 10)}) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_FALSE(read_plist(text));
    }
}

}  // namespace
}  // namespace zq
