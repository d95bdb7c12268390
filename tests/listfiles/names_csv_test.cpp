#include "names_csv.h"

#include <gtest/gtest.h>

using namespace listfiles;

namespace {

// A missing field shows as nothing, an empty one as "".
std::string shown(const std::optional<std::string>& field)
{
    return !field ? std::string() : field->empty() ? std::string("\"\"") : *field;
}

std::string joined(const NamesCsvRead& r)
{
    std::string out;
    for (const NamesRow& row : r.rows) out += "[" + shown(row.title) + "|" + shown(row.localName) + "]";
    return out;
}

const std::string kMark = "\xEF\xBB\xBF";

}  // namespace

TEST(NamesCsv, writesWhatSpreadsheetsRead)
{
    EXPECT_EQ(namesCsv({{"Chess", "체스"}, {"Go", std::nullopt}, {"Say \"Hi\", all", "줄\r\n바꿈"}}),
              kMark + "게임,한국어 이름\r\nChess,체스\r\nGo,\r\n\"Say \"\"Hi\"\", all\",\"줄\r\n바꿈\"\r\n");
}

TEST(NamesCsv, readsEveryFormItIsWrittenIn)
{
    struct Case {
        const char* what;
        std::string file;
        std::string rows;  // or, for a file that is not such a list, the line
        int errorLine = -1;
    };
    const Case cases[] = {
        {"as written", namesCsv({{"Chess", "체스"}, {"A, \"B\"", "x\ny"}, {"Go", std::nullopt}}),
         "[Chess|체스][A, \"B\"|x\ny][Go|]"},
        {"no mark, LF", "게임,한국어 이름\nChess,체스\nGo,바둑", "[Chess|체스][Go|바둑]"},
        {"tab-separated, CR LF", kMark + "게임\t한국어 이름\r\nA, B\t에이\r\n\"T\tab\"\t\r\n", "[A, B|에이][T\tab|]"},
        {"a spreadsheet's: marked, CR LF, every field quoted",
         kMark + "\"게임\",\"한국어 이름\"\r\n\"Chess\",\"체스\"\r\n\"Go\",\"\"\r\n", "[Chess|체스][Go|\"\"]"},
        {"one field, blank lines", "게임,한국어 이름\n\nChess\n\n", "[Chess|]"},
        {"header only", "게임,한국어 이름\r\n", ""},
        {"not UTF-8", "게임,한국어 이름\nChess,\xC3\x28\n", "", 2},
        {"a quote never closed", "게임,한국어 이름\nChess,체스\n\"Open,x\nmore\n", "", 3},
        {"text after a closing quote", "게임,한국어 이름\n\"A\"B,x\n", "", 2},
        {"a quote inside a plain field", "게임,한국어 이름\nA\"B,x\n", "", 2},
        {"three fields", "게임,한국어 이름\nChess,체스\nA,B,C\n", "", 3},
        {"a first line of one field is a row", "게임\nChess,체스\n", "[게임|][Chess|체스]"},
        {"a first line of three fields", "게임,한국어 이름,x\n", "", 1},
        {"empty", "", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NamesCsvRead r = readNamesCsv(c.file);
        EXPECT_EQ(r.errorLine, c.errorLine);
        EXPECT_EQ(joined(r), c.rows);
    }
}

// Only the export's own header is passed over; any other first line is a
// row, so a file of rows only loses none.
TEST(NamesCsv, firstLineIsTheHeaderOnlyWhenItIsTheExports)
{
    struct Case {
        const char* what;
        std::string file;
        std::string rows;
    };
    const Case cases[] = {
        {"rows only", "Chess,체스\r\nGo,바둑\r\n", "[Chess|체스][Go|바둑]"},
        {"rows only, marked", kMark + "Chess,체스\nGo\n", "[Chess|체스][Go|]"},
        {"rows only, tab-separated", "\"A, B\"\t에이\nGo\t바둑\n", "[A, B|에이][Go|바둑]"},
        {"a row that looks like a header", "Game,Name\nGo,바둑\n", "[Game|Name][Go|바둑]"},
        {"a header's first field only", "게임,이름\n", "[게임|이름]"},
        {"the header, blanks around its fields", kMark + " 게임 ,\t한국어 이름  \r\nGo,바둑\r\n", "[Go|바둑]"},
        {"the header, tab-separated and quoted", "\"게임\"\t\" 한국어 이름\"\nGo\t바둑\n", "[Go|바둑]"},
        {"the header after a blank line", "\n게임,한국어 이름\nGo,바둑\n", "[Go|바둑]"},
        {"the header again later is a row", "게임,한국어 이름\n게임,한국어 이름\n", "[게임|한국어 이름]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NamesCsvRead r = readNamesCsv(c.file);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(joined(r), c.rows);
    }
}

// A field a spreadsheet would run goes out behind a ' and comes back without
// it; any text at all comes back as it went.
TEST(NamesCsv, formulasAreWrittenAsTextAndReadBackWhole)
{
    struct Case {
        std::string value, written;
    };
    const Case cases[] = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=", "'="},
        {"'=x", "''=x"},
        {"''-y", "'''-y"},
        {"'Splosion Man", "'Splosion Man"},
        {"'", "'"},
        {"a=b", "a=b"},
        {" =x", " =x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string file = namesCsv({{c.value, c.value}});
        EXPECT_EQ(file, kMark + kNamesCsvHeader + "\r\n" + c.written + "," + c.written + "\r\n");
        const NamesCsvRead r = readNamesCsv(file);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0].title, c.value);
        EXPECT_EQ(r.rows[0].localName, c.value);
    }
    // A file's own text, not guarded by the export, is taken as it stands.
    EXPECT_EQ(joined(readNamesCsv("=1+1,'Splosion\n'a,''\n")), "[=1+1|'Splosion]['a|'']");
}

// A missing field is written empty, an empty one quoted; each reads back as
// it was.
TEST(NamesCsv, missingAndEmptyFieldsReadApart)
{
    const std::vector<NamesRow> rows = {
        {std::nullopt, "제목 없음"}, {"", "빈 제목"}, {"Go", std::nullopt}, {"Chess", ""}, {std::nullopt, std::nullopt}, {"", ""}};
    const std::string file = namesCsv(rows);
    EXPECT_EQ(file, kMark + kNamesCsvHeader + "\r\n,제목 없음\r\n\"\",빈 제목\r\nGo,\r\nChess,\"\"\r\n,\r\n\"\",\"\"\r\n");
    const NamesCsvRead r = readNamesCsv(file);
    ASSERT_EQ(r.rows.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.rows[i].title, rows[i].title);
        EXPECT_EQ(r.rows[i].localName, rows[i].localName);
    }
}

// A file not UTF-8 is taken as Korean Excel's CP949 and said so; one that is
// neither stops at the line that is not UTF-8.
TEST(NamesCsv, readsCp949)
{
    // "게임,한국어 이름\r\n체스,장기\r\n" as `iconv -f UTF-8 -t CP949` gives it.
    const std::string cp949 = "\xB0\xD4\xC0\xD3,\xC7\xD1\xB1\xB9\xBE\xEE \xC0\xCC\xB8\xA7\r\n\xC3\xBC\xBD\xBA,\xC0\xE5\xB1\xE2\r\n";
    NamesCsvRead r = readNamesCsv(cp949);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.readAsCp949);
    EXPECT_EQ(joined(r), "[체스|장기]");
    EXPECT_FALSE(readNamesCsv("체스,장기\n").readAsCp949);
    r = readNamesCsv("Chess,체스\nGo,\xFF\n");
    EXPECT_EQ(r.errorLine, 2);
    EXPECT_FALSE(r.readAsCp949);
    // Marked as UTF-8, it is read as nothing else.
    EXPECT_EQ(readNamesCsv(kMark + cp949).errorLine, 1);
}
