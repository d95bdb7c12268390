/*
 * Pins down three text helpers: quoting and escaping of values, rewriting of named parameters as
 * question marks, and cutting a script into statements. The last two run over tables of cases,
 * comparing the whole result for each.
 */
#include "sql_text.h"

#include <gtest/gtest.h>

using namespace store;

TEST(SqlText, quoteAndEscape)
{
    EXPECT_EQ(QuoteSqlText("abc"), "'abc'");
    EXPECT_EQ(QuoteSqlText("Assassin's Creed"), "'Assassin''s Creed'");
    EXPECT_EQ(QuoteSqlText(""), "''");
    EXPECT_EQ(QuoteSqlText("검'색"), "'검''색'");
    // Behind the C++ escapes, a\b goes in with one backslash and comes out with two.
    EXPECT_EQ(EscapeBackslashes("a\\b"), "a\\\\b");
    EXPECT_EQ(EscapeBackslashes("\\\\"), "\\\\\\\\");
}

TEST(SqlText, namedParametersBecomePlaceholders)
{
    struct Case {
        std::string in, sql;
        std::vector<std::string> params;
    };
    // A doubled colon gives one colon and no parameter, so ::RETID becomes :RETID. Names keep the
    // order they appear in, matching the question marks.
    const Case cases[] = {
        {"UPDATE T SET\n  NAME = :NAME,\n  DESC = :DESC\nWHERE\n  T.ID = :OLD_ID",
         "UPDATE T SET\n  NAME = ?,\n  DESC = ?\nWHERE\n  T.ID = ?", {"NAME", "DESC", "OLD_ID"}},
        {"where ID=::RETID into ::RETID, ::NAME", "where ID=:RETID into :RETID, :NAME", {}},
        {"select ':x' \"a:b\" /* :c */ -- :d\n from t", "select ':x' \"a:b\" /* :c */ -- :d\n from t", {}},
    };
    for (const auto& c : cases) {
        const ParsedStatement p = parseParams(c.in);
        EXPECT_EQ(p.sql, c.sql);
        EXPECT_EQ(p.params, c.params);
    }
}

TEST(SqlText, scriptSplitsAtItsTerminator)
{
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> statements;
    };
    // In the SET TERM row, ^ still ends that command, which yields no statement; from there !!
    // splits.
    const Case cases[] = {
        {"blanks trimmed, terminator dropped", "  a b \r\n^\r\n c^", {"a b", "c"}},
        {"terminator hidden in literal, name, comment", "x '^' \"^\" /* ^ */ -- ^\ny^z^",
         {"x '^' \"^\" /* ^ */ -- ^\ny", "z"}},
        {"trailing text is one more statement", "a^ tail \r\n", {"a", "tail"}},
        {"SET TERM changes the terminator", "SET TERM !!^a;b!!c!!", {"a;b", "c"}},
        {"doubled quotes stay inside the literal", "'it''s ^ here'^", {"'it''s ^ here'"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitScript(c.script, "^"), c.statements) << c.what;
}
