#include "names_csv.h"

#include <gtest/gtest.h>

using namespace listfiles;

namespace {

std::string joined(const NamesCsvRead& r)
{
    std::string out;
    for (const NamesRow& row : r.rows) out += "[" + row.title + "|" + row.localName + "]";
    return out;
}

const std::string kMark = "\xEF\xBB\xBF";

}  // namespace

TEST(NamesCsv, writesWhatSpreadsheetsRead)
{
    EXPECT_EQ(namesCsv({{"Chess", "체스"}, {"Go", ""}, {"Say \"Hi\", all", "줄\r\n바꿈"}}),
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
        {"as written", namesCsv({{"Chess", "체스"}, {"A, \"B\"", "x\ny"}, {"Go", ""}}),
         "[Chess|체스][A, \"B\"|x\ny][Go|]"},
        {"no mark, LF", "게임,한국어 이름\nChess,체스\nGo,바둑", "[Chess|체스][Go|바둑]"},
        {"tab-separated, CR LF", kMark + "게임\t한국어 이름\r\nA, B\t에이\r\n\"T\tab\"\t\r\n", "[A, B|에이][T\tab|]"},
        {"a spreadsheet's: marked, CR LF, every field quoted",
         kMark + "\"게임\",\"한국어 이름\"\r\n\"Chess\",\"체스\"\r\n\"Go\",\"\"\r\n", "[Chess|체스][Go|]"},
        {"one field, blank lines", "게임,한국어 이름\n\nChess\n\n", "[Chess|]"},
        {"header only", "게임,한국어 이름\r\n", ""},
        {"not UTF-8", "게임,한국어 이름\nChess,\xC3\x28\n", "", 2},
        {"a quote never closed", "게임,한국어 이름\nChess,체스\n\"Open,x\nmore\n", "", 3},
        {"text after a closing quote", "게임,한국어 이름\n\"A\"B,x\n", "", 2},
        {"a quote inside a plain field", "게임,한국어 이름\nA\"B,x\n", "", 2},
        {"three fields", "게임,한국어 이름\nChess,체스\nA,B,C\n", "", 3},
        {"a header of one field", "게임\nChess,체스\n", "", 1},
        {"a header of three fields", "게임,한국어 이름,x\n", "", 1},
        {"empty", "", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NamesCsvRead r = readNamesCsv(c.file);
        EXPECT_EQ(r.errorLine, c.errorLine);
        EXPECT_EQ(joined(r), c.rows);
    }
}
