/*
 * Checks the keys that texts are matched by, one expected key for each mode, against a shared
 * table of cases. The table is run twice: through the free function matchKey, and through one
 * MatchKeyMaker reused from text to text, so a failure in the second run alone points at state
 * carried over in the maker. The names of the modes are checked for a round trip. The last test
 * reaches the same keys through SQL, by running the expression that matchKeyExpression builds on
 * an in-memory connection.
 */
#include "db/match/MatchKey.h"
#include "db/match/MatchKeyFunction.h"
#include "db/dataset/TFDConnection.h"

#include <gtest/gtest.h>

#include <vector>

namespace rowsifter::db {
namespace {

struct KeyCase {
    const char *name;
    std::string text;
    std::string normalized;
    std::string fingerprint;
};

const std::vector<KeyCase> &keyCases()
{
    // Normalized keeps the order and number of words, while the fingerprint sorts them and drops
    // repeats: "a b a" stays "a b a" in the first and becomes "a b" in the second. Text that is
    // not valid UTF-8 comes back unchanged in every mode, so "A\xff\xfe" even keeps its capital
    // letter. In the last case 2000 blanks vanish and a single character expands into four words.
    static const std::vector<KeyCase> cases = {
        {"letter case", "Hello World", "hello world", "hello world"},
        {"full case folding", "STRASSE Straße", "strasse strasse", "strasse"},
        {"full-width letters and digits", "ＡＢＣ１２３", "abc123", "abc123"},
        {"the ideographic space", "北京市\u3000朝阳区", "北京市 朝阳区", "北京市 朝阳区"},
        {"blanks at both ends and inside", "  a \t b  \n", "a b", "a b"},
        {"other white space", "a\u00a0\u2003\u3000b\u2028", "a b", "a b"},
        {"a composed accent", "Café", "café", "cafe"},
        {"a decomposed accent", "Cafe\u0301", "café", "cafe"},
        {"a dotted capital I", "İ", "i\u0307", "i"},
        {"a ligature", "ﬁne", "fine", "fine"},
        {"a full-width comma", "北京市，朝阳区", "北京市,朝阳区", "北京市 朝阳区"},
        {"an ordinary comma", "北京市,朝阳区", "北京市,朝阳区", "北京市 朝阳区"},
        {"an ideographic comma", "北京市、朝阳区", "北京市、朝阳区", "北京市 朝阳区"},
        {"words in another order", "朝阳区 北京市", "朝阳区 北京市", "北京市 朝阳区"},
        {"a hyphen and a blank", "a-b", "a-b", "a b"},
        {"the same words reversed", "B a", "b a", "a b"},
        {"repeated words", "a b a", "a b a", "a b"},
        {"code point order beyond the BMP", "𠀀 﨎", "𠀀 﨎", "﨎 𠀀"},
        {"spacing vowel signs stay in their word", "किताब", "किताब", "किताब"},
        {"a number with blanks", " 1 ", "1", "1"},
        {"the empty text", "", "", ""},
        {"blanks only", " \t\u3000 ", "", ""},
        {"punctuation only", "-,，;", "-,,;", ""},
        {"not UTF-8", "A\xff\xfe", "A\xff\xfe", "A\xff\xfe"},
        {"a lone surrogate in UTF-8", "x\xed\xa0\x80", "x\xed\xa0\x80", "x\xed\xa0\x80"},
        {"a long expansion", std::string(2000, ' ') + "\ufdfa", "\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 "
                                                                  "\u0639\u0644\u064a\u0647 \u0648\u0633\u0644\u0645",
         "\u0627\u0644\u0644\u0647 \u0635\u0644\u0649 \u0639\u0644\u064a\u0647 \u0648\u0633\u0644\u0645"},
    };
    return cases;
}

TEST(MatchKey, EachModeMakesItsKey)
{
    for (const KeyCase &c : keyCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchKey(MatchMode::Exact, c.text), c.text);
        EXPECT_EQ(matchKey(MatchMode::Normalized, c.text), c.normalized);
        EXPECT_EQ(matchKey(MatchMode::Fingerprint, c.text), c.fingerprint);
    }
}

TEST(MatchKey, OneMakerGivesTheSameKeysInAnyOrderOfTexts)
{
    // Its buffers grow and are reused: a long text must leave nothing behind for a short one.
    MatchKeyMaker maker;
    const std::vector<KeyCase> &cases = keyCases();
    // The second round runs the table backwards, so a text that followed a short one now follows a
    // long one. The 2000-blank case ends the first round and opens the second.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const KeyCase &c = round == 0 ? cases[i] : cases[cases.size() - 1 - i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(maker.key(MatchMode::Normalized, c.text), c.normalized);
            EXPECT_EQ(maker.key(MatchMode::Fingerprint, c.text), c.fingerprint);
        }
    }
}

TEST(MatchKey, ModesHaveNames)
{
    for (const MatchMode mode : {MatchMode::Exact, MatchMode::Normalized, MatchMode::Fingerprint})
        EXPECT_EQ(matchModeNamed(matchModeName(mode)), mode);
    EXPECT_EQ(matchModeNamed("Normalized"), std::nullopt);
    EXPECT_EQ(matchModeNamed(""), std::nullopt);
}

TEST(MatchKeyFunction, GivesTheKeyOfTextAndEveryOtherValueAsItIs)
{
    TFDConnection connection; // an in-memory database
    // SQLite's quote() writes a value as an SQL literal, which makes its type visible: text comes
    // back in quotes, a number bare, a blob as X'41' and NULL as the bare word. A key function
    // that turned 12 into text would show as '12' here.
    const auto scalar = [&](MatchMode mode, const std::string &value) {
        return connection.ExecSQLScalar("SELECT quote(" + matchKeyExpression(mode, value) + ")");
    };
    for (const MatchMode mode : {MatchMode::Normalized, MatchMode::Fingerprint}) {
        SCOPED_TRACE(matchModeName(mode));
        EXPECT_EQ(scalar(mode, "' Ａ  B '"), Value(std::string("'a b'")));
        EXPECT_EQ(scalar(mode, "'  '"), Value(std::string("''"))) << "an empty key is text, not NULL";
        EXPECT_EQ(scalar(mode, "NULL"), Value(std::string("NULL")));
        EXPECT_EQ(scalar(mode, "12"), Value(std::string("12")));
        EXPECT_EQ(scalar(mode, "1.5"), Value(std::string("1.5")));
        EXPECT_EQ(scalar(mode, "x'41'"), Value(std::string("X'41'")));
    }
    EXPECT_EQ(scalar(MatchMode::Exact, "' A '"), Value(std::string("' A '")));
}

} // namespace
} // namespace rowsifter::db
