/*
 * Checks the tokenizer through StartScript and ReadToken alone. Tables of texts cover how tokens
 * split and which malformed texts are fatal, while single tests follow the line counter, the
 * crossline flag and the length limit across successive reads.
 */
#include "2_mapfile/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

// Reads with crossline true until the text ends. Each token is copied into a string because the
// next read overwrites currentToken.
std::vector<std::string> AllTokens(const std::string& text) {
    ScriptState script;
    StartScript(script, text.c_str());
    std::vector<std::string> tokens;
    while (ReadToken(script, true)) tokens.push_back(script.currentToken);
    return tokens;
}

struct TokenCase {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
};

TEST(Tokenizer, SplitsTextIntoTokens) {
    // Literals with a hex escape are split in two where a letter such as b follows, since the
    // escape would otherwise take that letter as another hex digit.
    const TokenCase cases[] = {
        {"braces and quotes", "{ \"classname\" \"world\" }", {"{", "classname", "world", "}"}},
        {"spaced parentheses", "( 0 0 0 )", {"(", "0", "0", "0", ")"}},
        {"parenthesis glued to a number", "(0 0 0)", {"(0", "0", "0)"}},
        {"quoted then unquoted, no blank", "\"abc\"def", {"abc", "def"}},
        {"quote inside an unquoted token", "abc\"def", {"abc\"def"}},
        {"byte 0xA0 separates",
         "a\xA0"
         "b",
         {"a", "b"}},
        {"byte 0x80 and 0xFF separate",
         "a\x80"
         "b\xFF"
         "c",
         {"a", "b", "c"}},
        {"byte 127 is a token character",
         "a\x7F"
         "b",
         {"a\x7F"
          "b"}},
        {"tabs and carriage returns", "a\t\r\nb\r\n", {"a", "b"}},
        {"comment skipped", "x // a comment { }\ny", {"x", "y"}},
        {"slashes inside a token", "a//b", {"a//b"}},
        {"comment marks inside quotes", "\"a b // c\" d", {"a b // c", "d"}},
        {"high bytes and newlines inside quotes", "\"a\xA0\nb\"", {"a\xA0\nb"}},
        {"empty quoted token", "\"\" x", {"", "x"}},
        {"comment running to the end", "x // no newline", {"x"}},
        {"empty text", "", {}},
        {"only blanks and comments", " \n// c\n  // d\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AllTokens(c.text), c.tokens) << c.name;
    }
}

// The first read stops on the terminating NUL, and later reads must stay there instead of running
// past it.
TEST(Tokenizer, EndOfTextIsReportedAgainWithCrossline) {
    ScriptState script;
    StartScript(script, "a");
    ASSERT_TRUE(ReadToken(script, true));
    EXPECT_FALSE(ReadToken(script, true));
    EXPECT_FALSE(ReadToken(script, true));
}

TEST(Tokenizer, CountsLinesIncludingThoseInsideQuotesAndComments) {
    ScriptState script;
    StartScript(script, "a\n\"b\nc\" // x\n\n  d");
    ASSERT_TRUE(ReadToken(script, true));
    EXPECT_EQ(script.tokenLine, 1);
    ASSERT_TRUE(ReadToken(script, true));
    EXPECT_STREQ(script.currentToken, "b\nc");
    // After a quoted token the counter stands at the line of its closing quote, not of its opening
    // one.
    EXPECT_EQ(script.tokenLine, 2 + 1);
    ASSERT_TRUE(ReadToken(script, true));
    EXPECT_STREQ(script.currentToken, "d");
    EXPECT_EQ(script.tokenLine, 5);
}

TEST(Tokenizer, SameLineTokenIsRead) {
    ScriptState script;
    StartScript(script, "key value\nnext");
    ASSERT_TRUE(ReadToken(script, true));
    // Only a blank lies between key and value, so the same-line rule holds; the newline before
    // next needs crossline true again.
    ASSERT_TRUE(ReadToken(script, false));
    EXPECT_STREQ(script.currentToken, "value");
    ASSERT_TRUE(ReadToken(script, true));
    EXPECT_STREQ(script.currentToken, "next");
}

TEST(Tokenizer, TokenOf127CharactersIsAccepted) {
    // With its NUL this token fills all 128 bytes of currentToken. The quotes in the second check
    // are not stored and so do not count towards the limit.
    std::string token(127, 'x');
    EXPECT_EQ(AllTokens(token + " y"), (std::vector<std::string>{token, "y"}));
    EXPECT_EQ(AllTokens("\"" + token + "\""), (std::vector<std::string>{token}));
}

struct FatalCase {
    const char* name;
    std::string text;
    // The flags before the last one only walk to the place where the final read has to fail.
    std::vector<bool> reads;  // crossline flag of each ReadToken call
    const char* pattern;
};

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(TokenizerDeathTest, MalformedTextStopsWithLineNumber) {
    // One character over the limit, the shortest token that is refused.
    const std::string longToken(128, 'x');
    const FatalCase cases[] = {
        {"value on the next line", "key\nvalue", {true, false}, "Line 1 is incomplete\n$"},
        {"value after blank lines",
         "a\nb\nkey\n\nvalue",
         {true, true, true, false},
         "Line 3 is incomplete\n$"},
        {"end of text where a value is due", "key", {true, false}, "Line 1 is incomplete\n$"},
        {"end of text after blanks", "key   ", {true, false}, "Line 1 is incomplete\n$"},
        {"comment where a value is due",
         "a\nkey // c\nvalue",
         {true, true, false},
         "Line 2 is incomplete\n\n$"},
        {"text ends in a quoted token", "a \"abc", {true, true}, "EOF inside quoted token"},
        {"128 characters", longToken, {true}, "Token too large on line 1\n$"},
        {"128 quoted characters", "\"" + longToken + "\"", {true}, "Token too large on line 1"},
        {"long token after a comment",
         "a\n// c\n\n\n" + longToken,
         {true, true},
         "Token too large on line 5"},
    };
    for (const auto& c : cases) {
        EXPECT_FATAL(
            {
                ScriptState script;
                StartScript(script, c.text.c_str());
                for (bool crossline : c.reads) ReadToken(script, crossline);
            },
            c.pattern)
            << c.name;
    }
}

}  // namespace
