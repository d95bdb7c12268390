/*
 * Checks the store's game list against a real test database: sort order, searches, edits, cancels,
 * deletes and what gets committed. The fixture owns one connection that the store works over, and
 * the tests put rows in through the store's own transaction, so the store sees them at once.
 * Results are read back in two ways: from the list held in memory, with its cursor, and through a
 * second connection that sees only what was committed. An edit follows a fixed order: open the
 * list or search, move the cursor, begin the edit or append, set the fields, then post or cancel.
 */
#include "game_store.h"
#include "sql_text.h"
#include "test_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace store;

namespace {

// Googletest builds a new fixture object for every test, so no cursor, open list or pending edit
// passes from one test to the next. Within a test, though, the cases of a loop share one table,
// and later cases may count on rows that earlier ones left.
class GameStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store was already constructed over this connection while it was still closed. Only
        // the connection is opened here, not the list, so a test must call OpenGameList or
        // SearchGames before it reads rows.
        db.conn.connect();
    }

    // Inserts rows directly; an empty optional desc stays NULL.
    void seed(std::initializer_list<std::pair<std::string, std::optional<std::string>>> rows)
    {
        // No ID is given, so the database assigns the keys in the order of the list passed in.
        // Tests that speak of the newest key rely on that order. Value() stores NULL, which
        // differs from an empty string.
        for (const auto& [name, desc] : rows)
            db.conn.execute(games.transaction(), "insert into STREVOGDB (NAME, DESC) values (?, ?)",
                            {name, desc ? Value(*desc) : Value()});
        // The commit makes the rows visible to committed(), while the retained transaction stays
        // usable for the statements that follow.
        games.transaction().commitRetaining();
    }

    std::vector<std::string> shownNames() const
    {
        std::vector<std::string> out;
        const GameQuery& q = games.mainQuery();
        // A NULL name comes out as "", so a row without a name appears as an empty string in the
        // expected lists.
        for (int i = 0; i < q.rowCount(); ++i) out.push_back(std::string(q.row(i).name.value_or("")));
        return out;
    }

    // Another connection to the same database, like another program's.
    std::unique_ptr<Connection> otherConnection()
    {
        auto other = std::make_unique<Connection>();
        // The login must be set before connect().
        db.login.setUp(*other);
        other->setDatabase(db.path());
        other->connect();
        return other;
    }

    // What another connection sees: only committed rows.
    std::string committed(const std::string& sql)
    {
        // The connection is a temporary that is gone once this statement ends. A new one is opened
        // for each call, so it sees whatever was committed up to that moment and no older
        // snapshot.
        auto r = otherConnection()->executeCommitted(sql);
        return r.rows.empty() ? "(no row)" : valueText(r.rows[0][0]);
    }

    // Declared before games because members are built in this order and destroyed in reverse: the
    // store takes db.conn in its constructor and must not outlive it.
    testsupport::TestDb db;
    GameStore games{db.conn};
};

}  // namespace

TEST_F(GameStoreTest, fullListIsInByteOrderAndCounted)
{
    seed({{"가나", {}}, {"alpha", {}}, {"Zulu", {}}, {"beta", {}}, {"Alpha", {}}});
    games.OpenGameList();
    // In UTF-8 byte order, capitals (Z is 0x5A) come before small letters (a is 0x61), and Hangul
    // comes last because its first byte is above 0x7F.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha", "Zulu", "alpha", "beta", "가나"}));
    games.mainQuery().moveTo(3);
    EXPECT_EQ(games.CountGameRows(), 5);
    // Counting also moves the cursor: it stood on row 3 and is back on the first row.
    EXPECT_EQ(games.mainQuery().currentRow(), 0);
}

// The list is sorted on our side: its order must be the engine's own.
TEST_F(GameStoreTest, fullListOrderIsTheEnginesOrder)
{
    // These names differ where sort rules tend to part: trailing blanks, a control character below
    // the blank, an empty name and a byte that is not valid UTF-8. If a comparison pads the
    // shorter text with blanks, "abc" and "abc " tie and "abc\x01" sorts before "abc"; a plain
    // byte comparison would put it after.
    const char* names[] = {"abc", "abc ", "ab", "abc\x01", "abd", "", " ", "\x01", "A", "가", "abc\xff", "ab c"};
    for (const char* n : names) db.conn.execute(games.transaction(), "insert into STREVOGDB (NAME) values (?)", {std::string(n)});
    db.conn.execute(games.transaction(), "insert into STREVOGDB (DESC) values ('no name')");
    std::vector<std::string> engine;
    // ID settles ties between names the engine holds equal. Without it their order would be
    // undefined and the comparison below could fail at random.
    for (auto& row : db.conn.execute(games.transaction(), "select NAME from STREVOGDB order by NAME, ID").rows)
        engine.push_back(isNull(row[0]) ? "(null)" : valueText(row[0]));
    games.OpenGameList();
    std::vector<std::string> ours;
    for (int i = 0; i < games.mainQuery().rowCount(); ++i) {
        // shownNames() is not used here because it would turn NULL into "", and this test has to
        // tell the nameless row from the one with an empty name.
        ours.push_back(std::string(games.mainQuery().row(i).name.value_or("(null)")));
    }
    EXPECT_EQ(ours, engine);
}

TEST_F(GameStoreTest, searchMatchesAsTheDatabaseDoes)
{
    seed({{"Space Race 2", {}},
          {"STARCRAFT", std::string("스타")},
          {"Chess", std::string("MOON base")},
          {"Café", {}},
          {"CAFÉ", {}},
          {"Assassin's Creed", {}},
          {"Path\\\\Name", {}},
          {"back\\slash", {}},
          {"100% Orange", {}},
          {"R2D2", {}}});
    struct Case {
        std::string typed;  // as in the search box
        std::vector<std::string> found;
    };
    // The typed texts are C++ literals, so "h\\n" is h, one backslash, n. It misses the stored
    // Path\\Name, which has two, while "h\\\\n" finds it. "k\\%h" reads as k, a backslash, any
    // run, h, and so matches back\slash with "slas" as the run. The expected names stand in byte
    // order, which puts CAFÉ before Café.
    const Case cases[] = {
        {"space", {"Space Race 2"}},
        {"craft", {"STARCRAFT"}},
        {"moon", {"Chess"}},                              // through DESC
        {"스타", {"STARCRAFT"}},
        {"é", {"Café"}},                                 // accented letters are not folded
        {"2", {"R2D2", "Space Race 2"}},
        {"0%o", {"100% Orange"}},                         // % matches any run
        {"r_d", {"R2D2"}},                                // _ matches one character
        {"n's c", {"Assassin's Creed"}},                  // a quote is an ordinary character
        {"back\\slash", {"back\\slash"}},                 // a backslash finds a backslash
        {"h\\n", {}},                                      // but not two
        {"h\\\\n", {"Path\\\\Name"}},
        {"k\\%h", {"back\\slash"}},                        // and the wildcards keep their meaning
        {"nothing like this", {}},
        {std::string(40000, 'x'), {}},                   // longer than any column: nothing
        {std::string(40000, '%'), {"100% Orange", "Assassin's Creed", "CAFÉ", "Café", "Chess", "Path\\\\Name",
                                   "R2D2", "STARCRAFT", "Space Race 2", "back\\slash"}},
    };
    for (const auto& c : cases) {
        // SearchGames expects backslashes already escaped. The escaping makes a typed backslash
        // stand for itself instead of taking away the meaning of a wildcard after it.
        const auto result = games.SearchGames(EscapeBackslashes(c.typed));
        EXPECT_EQ(shownNames(), c.found) << c.typed.substr(0, 20);
        EXPECT_EQ(result.rows, static_cast<int>(c.found.size()));
        EXPECT_FALSE(result.failed) << "finding nothing is not a failure";
        // The cursor is on the first match, or at -1 when the result has no rows.
        EXPECT_EQ(games.mainQuery().currentRow(), c.found.empty() ? -1 : 0);
    }

    EXPECT_TRUE(games.SearchGames("").found());
    EXPECT_EQ(games.mainQuery().rowCount(), 10);
}

// Korean users search by initial consonants, and Hangul may be stored as
// conjoining letters (NFD) as well as precomposed.
TEST_F(GameStoreTest, initialConsonantsAndNormalFormsMatch)
{
    const std::string nfdKakaoTalk = u8"\u110F\u1161\u110F\u1161\u110B\u1169\u1110\u1169\u11A8";  // 카카오톡
    // As conjoining letters, 칵 is the two letters of 카 followed by a final, so its bytes begin
    // with those of 카. That is why the conjoining form of 카 also finds "NFD Kak" below, while the
    // precomposed 카 does not.
    const std::string nfdKak = u8"\u110F\u1161\u11A8";                                           // 칵
    seed({{"KakaoTalk", std::string("카카오톡")},
          {"Kakao", std::string("카카오")},
          {"Ka", std::string("카")},
          {"Red Dead Redemption", std::string("레드 데드 리뎀션")},
          {"Kkachi", std::string("까치")},
          {"Gak", std::string("각")},
          {"StarCraft II", std::string("스타크래프트 2")},
          {"Lineage M", std::string("리니지 M")},
          {"Letters", std::string("ㅋㅋ ㄳ")},
          {"NFD Talk", nfdKakaoTalk},
          {"NFD Kak", nfdKak},
          {"리그 오브 레전드", {}},
          {"Plain", std::string("no hangul")},
          {"Kakao", std::string("두 번째 카카오")}});  // the same name again
    db.conn.execute(games.transaction(), "insert into STREVOGDB (DESC) values ('카카오 이름 없음')");
    games.transaction().commitRetaining();
    struct Case {
        std::string typed;
        std::vector<std::string> found;
    };
    // "ㅅㅌ크%2" runs through 스타크래프트 2 as 스 for ㅅ, 타 for ㅌ, 크 itself, then 래프트 and the blank as the
    // run, then 2. "ㄹㄷㄷ" matches 레드 데 across the blank. A consonant stands for a syllable that
    // begins with it or for the same letter stored alone, which is how "ㅋㅋ" finds "Letters".
    const Case cases[] = {
        {"ㅋㅋㅇㅌ", {"KakaoTalk", "NFD Talk"}},
        {"카ㅋ", {"", "Kakao", "Kakao", "KakaoTalk", "NFD Talk"}},  // no name first, equal names by key
        {"ㄹㄷㄷ", {"Red Dead Redemption"}},
        {"ㄹㄷ ㄷ", {"Red Dead Redemption"}},                          // blanks never count
        {"ㅋㅋ", {"", "Kakao", "Kakao", "KakaoTalk", "Letters", "NFD Talk"}},  // not 카 alone; the letters
        {"ㄱ", {"Gak", "리그 오브 레전드"}},                           // 각 and 그, not 까; a final is no initial
        {"ㄲ", {"Kkachi"}},
        {"ㄳ", {"Letters"}},                                           // a compound letter: only itself
        {"ㄹㄱㅇㅂ", {"리그 오브 레전드"}},                            // through NAME
        {"ㅅㅌ크%2", {"StarCraft II"}},                                // consonants, a syllable, a run
        {"ㅅ_ㅋ", {"StarCraft II"}},                                   // "_" is one character
        {"ㄹㄴㅈm", {"Lineage M"}},                                    // a-z in either case
        {"ㅎㅎㅎ", {}},
        {"카카오", {"", "Kakao", "Kakao", "KakaoTalk", "NFD Talk"}},   // precomposed finds conjoining
        {nfdKakaoTalk, {"KakaoTalk", "NFD Talk"}},                     // and the other way round
        {"칵", {"NFD Kak"}},
        {"카", {"", "Ka", "Kakao", "Kakao", "KakaoTalk", "NFD Talk"}},  // 카 is not inside 칵
        {u8"\u110F\u1161", {"", "Ka", "Kakao", "Kakao", "KakaoTalk", "NFD Kak", "NFD Talk"}},  // as before, and more
        {"talk", {"KakaoTalk", "NFD Talk"}},
    };
    // The rows holding Hangul read for the search, and kept from the whole list.
    for (const bool fromFullList : {false, true}) {
        if (fromFullList) games.OpenGameList();
        for (const auto& c : cases) {
            const auto result = games.SearchGames(EscapeBackslashes(c.typed));
            EXPECT_EQ(shownNames(), c.found) << c.typed << (fromFullList ? " (kept)" : "");
            EXPECT_EQ(result.rows, static_cast<int>(c.found.size())) << c.typed;
            EXPECT_FALSE(result.failed) << result.error;
            EXPECT_EQ(games.mainQuery().currentRow(), c.found.empty() ? -1 : 0);
        }
    }
}

// The rows a consonant search looks through are kept between searches; every
// change to the table must still show in the next one.
TEST_F(GameStoreTest, consonantSearchSeesEveryChange)
{
    seed({{"KakaoTalk", std::string("카카오톡")}, {"Other", std::string("다른 것")}});
    // Runs a fresh search every time, so it also replaces the shown list and resets the cursor.
    // The moveTo calls below count rows in the result of the latest found().
    auto found = [&] {
        games.SearchGames("ㅋㅋ");
        return shownNames();
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(found(), Names{"KakaoTalk"});
    games.InsertGameWithDesc("Kakao", "카카오");
    games.CommitChanges();
    EXPECT_EQ(found(), (Names{"Kakao", "KakaoTalk"}));
    // Written with plain SQL, past the store's own insert and edit methods, so the kept rows have
    // to be found out of date without being told. 코코아 has the initials ㅋㅋㅇ and now matches.
    db.conn.execute(games.transaction(), "update STREVOGDB set DESC='코코아' where NAME='Other'");
    games.transaction().commitRetaining();
    EXPECT_EQ(found(), (Names{"Kakao", "KakaoTalk", "Other"}));
    db.conn.execute(games.transaction(), "update STREVOGDB set NAME='Changed' where NAME='Kakao'");
    games.transaction().commitRetaining();
    EXPECT_EQ(found(), (Names{"Changed", "KakaoTalk", "Other"}));
    db.conn.execute(games.transaction(), "delete from STREVOGDB where NAME='KakaoTalk'");
    games.transaction().commitRetaining();
    EXPECT_EQ(found(), (Names{"Changed", "Other"}));

    // Saving an edit shows the search again, with the edited row current.
    games.mainQuery().moveTo(1);
    games.BeginEditGame();
    // 카카 still matches ㅋㅋ, so the edited row stays in the refreshed result and can remain current.
    games.mainQuery().setDesc("카카");
    games.PostGame();
    EXPECT_EQ(shownNames(), (Names{"Changed", "Other"}));
    EXPECT_EQ(games.mainQuery().currentRow(), 1);
    EXPECT_EQ(games.mainQuery().descText(), "카카");

    // Changes not yet committed count as well, and so do several in one
    // transaction: a row inserted, searched for, then edited and deleted.
    games.InsertGameWithDesc("Cocoa", "코코아");
    EXPECT_EQ(found(), (Names{"Changed", "Cocoa", "Other"}));
    games.mainQuery().moveTo(1);
    games.BeginEditGame();
    // Row 1 is Cocoa here. The new text has no ㅋ, so the row drops out of the next search, and row
    // 1 is then Other.
    games.mainQuery().setDesc("다른 것");
    games.PostGame();
    EXPECT_EQ(found(), (Names{"Changed", "Other"}));
    games.mainQuery().moveTo(1);
    games.BeginEditGame();
    games.mainQuery().setDesc("카카오 다시");
    games.PostGame();
    games.BeginAppendGame();
    games.mainQuery().setName("New");
    // 큰 코 matches ㅋㅋ because the blank between the two syllables does not count.
    games.mainQuery().setDesc("큰 코");
    games.PostGame();
    EXPECT_EQ(found(), (Names{"Changed", "New", "Other"}));
    games.mainQuery().moveTo(0);
    games.DeleteGame();
    EXPECT_EQ(found(), (Names{"New", "Other"}));
    games.OpenGameList();
    // Cocoa still held 다른 것, and the full list has just been read with that text. The change comes
    // after that read, so answering from those rows would miss Cocoa.
    db.conn.execute(games.transaction(), "update STREVOGDB set DESC='코코' where NAME='Cocoa'");
    EXPECT_EQ(found(), (Names{"Cocoa", "New", "Other"}));

    // Another connection's commit stays out of this snapshot, for the
    // engine's search and the consonant search alike.
    {
        auto other = otherConnection();
        other->executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Outside', '카카오 밖')");
    }
    EXPECT_EQ(games.SearchGames("outside").rows, 0);
    EXPECT_EQ(found(), (Names{"Cocoa", "New", "Other"}));
}

TEST_F(GameStoreTest, failedSearchSaysSoAndClosesTheList)
{
    games.OpenGameList();
    db.conn.disconnect();  // the connection is lost
    // A search reports failure in its result rather than by throwing, unlike PostGame and the
    // insert methods.
    const auto result = games.SearchGames("x");
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(result.found());
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(games.mainQuery().isOpen());
}

TEST_F(GameStoreTest, lookupIsExactAndInsertsWaitForTheCommit)
{
    seed({{"Chess", std::string("장기")}});
    EXPECT_TRUE(games.FindGameByName("Chess"));
    EXPECT_FALSE(games.FindGameByName("chess"));
    // A name longer than the column can hold is simply not found; it raises no error.
    EXPECT_FALSE(games.FindGameByName(std::string(300, 'C')));

    games.InsertGameName("Assassin's Creed");
    games.InsertGameWithDesc("", "");
    EXPECT_TRUE(games.FindGameByName("Assassin's Creed"));
    // The lookup above already finds the new name because it runs in the inserting transaction.
    // Outside it, only the seeded row exists until CommitChanges.
    EXPECT_EQ(committed("select count(*) from STREVOGDB"), "1");
    games.CommitChanges();
    EXPECT_EQ(committed("select count(*) from STREVOGDB"), "3");
    EXPECT_EQ(committed("select count(*) from STREVOGDB where NAME = '' and DESC = ''"), "1");
    // InsertGameName leaves DESC NULL, whereas InsertGameWithDesc with "" stored an empty string.
    EXPECT_EQ(committed("select count(*) from STREVOGDB where DESC is null"), "1");

    EXPECT_THROW(games.InsertGameName(std::string(201, 'x')), DbError);
}

// The in-memory names of a download must answer as the engine's lookup does.
TEST_F(GameStoreTest, nameCacheAnswersAsTheEngine)
{
    seed({{"abc", {}}, {"trail  ", {}}, {"Chess", {}}, {" lead", {}}, {"", {}}, {"게임", {}}});
    db.conn.execute(games.transaction(), "insert into STREVOGDB (DESC) values ('no name')");
    const std::string probes[] = {"abc", "abc ", "abc  \t", "ABC", "trail", "trail    ", "lead", " lead", "",
                                  "  ", "게임", "게임 ", "Chess", "chess", std::string(300, ' '), "new", "new"};
    std::vector<bool> engine, cached;
    // The engine's answers are collected before the cache begins, and nothing is inserted in this
    // pass, so both "new" probes come out false.
    for (const auto& p : probes) engine.push_back(games.FindGameByName(p));
    games.merge().beginNameCache();
    for (const auto& p : probes) {
        cached.push_back(games.FindGameByName(p));
        // Inserting while the cache is active shows that it learns of the store's own inserts: the
        // second "new" must be found.
        if (p == "new" && !cached.back()) games.InsertGameName(p);
    }
    games.merge().endNameCache();
    engine.back() = true;  // the second "new" comes after its insert
    EXPECT_EQ(cached, engine);
}

TEST_F(GameStoreTest, postingAnEditKeepsTheRowCurrent)
{
    seed({{"A", {}}, {"B", {}}, {"C", {}}});
    games.OpenGameList();
    games.mainQuery().moveTo(1);
    games.BeginEditGame();
    games.mainQuery().setDesc("비");
    games.PostGame();
    EXPECT_EQ(games.mainQuery().state(), QueryState::Browse);
    EXPECT_EQ(games.mainQuery().nameText(), "B");
    EXPECT_EQ(games.mainQuery().descText(), "비");
    // No CommitChanges is called: PostGame commits by itself.
    EXPECT_EQ(committed("select DESC from STREVOGDB where NAME = 'B'"), "비");
}

TEST_F(GameStoreTest, anEditThatLeavesTheSearchHandsTheCursorToTheNewestShownRow)
{
    seed({{"Banana", {}}, {"Orange", {}}, {"Mango", {}}});  // Mango has the newest key
    struct Case {
        std::string edited, renamed, expectedCurrent;
    };
    // The cases build on each other. Renaming Orange (key 2) leaves Banana (1) and Mango (3) in
    // the search, so Mango becomes current. Renaming Mango then leaves only Banana.
    const Case cases[] = {
        {"Orange", "Lemon", "Mango"},
        {"Mango", "Kiwi", "Banana"},  // the newest row left too: where the refresh put it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edited);
        ASSERT_TRUE(games.SearchGames("an").found());
        const auto names = shownNames();
        // Turns the name into its row number. The edited title must be in the current result, or
        // the index would point one past the last row.
        games.mainQuery().moveTo(static_cast<int>(std::find(names.begin(), names.end(), c.edited) - names.begin()));
        games.BeginEditGame();
        games.mainQuery().setName(c.renamed);
        games.PostGame();
        EXPECT_EQ(games.mainQuery().nameText(), c.expectedCurrent);
    }
}

TEST_F(GameStoreTest, postingANewRowFindsItByItsNewKey)
{
    seed({{"Apple", {}}, {"Mango", {}}, {"Zebra", {}}});
    struct Case {
        const char* what;
        std::string search;  // empty: the full list
        std::string title;
        std::string expectedCurrent;
    };
    // Rows pile up from case to case. "an" finds Mango at first, and Banana too once the second
    // case has added it, which is why Banana is the first row in the third.
    const Case cases[] = {
        {"full list", "", "Kiwi", "Kiwi"},
        {"search that matches the new row", "an", "Banana", "Banana"},
        {"search that does not match it", "an", "Cherry", "Banana"},  // first row of the result
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(games.SearchGames(c.search).found());
        games.BeginAppendGame();
        EXPECT_EQ(games.mainQuery().state(), QueryState::Insert);
        games.mainQuery().setName(c.title);
        games.mainQuery().setDesc("새");
        games.PostGame();
        EXPECT_EQ(games.mainQuery().nameText(), c.expectedCurrent);
        EXPECT_EQ(committed("select count(*) from STREVOGDB where NAME = '" + c.title + "'"), "1");
    }
    // Three seeded rows and three posted ones make 6, so each post used exactly one key.
    EXPECT_EQ(committed("select ID from STREVOGDB where NAME = 'Cherry'"), "6");
}

TEST_F(GameStoreTest, failedSaveKeepsTheEditWithItsText)
{
    seed({{"A", {}}});
    games.OpenGameList();
    games.BeginEditGame();
    const std::string tooLong(201, 'x');
    games.mainQuery().setDesc(tooLong);
    EXPECT_THROW(games.PostGame(), DbError);
    EXPECT_EQ(games.mainQuery().state(), QueryState::Edit);
    EXPECT_EQ(games.mainQuery().descText(), tooLong);
    // No new BeginEditGame is needed: the failed post left the row in Edit state, so the text can
    // be corrected and posted again.
    games.mainQuery().setDesc("ok");
    games.PostGame();
    EXPECT_EQ(committed("select DESC from STREVOGDB"), "ok");
}

TEST_F(GameStoreTest, saveThatChangesNoRowFails)
{
    seed({{"A", {}}});
    games.OpenGameList();
    // The open list still holds A in memory, so the edit can begin; the missing row comes to light
    // only when PostGame updates the table.
    db.conn.execute(games.transaction(), "delete from STREVOGDB");  // gone behind the list's back
    games.BeginEditGame();
    games.mainQuery().setDesc("x");
    try {
        games.PostGame();
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "0 record(s) updated. Only one record should have been updated.");
    }
}

TEST_F(GameStoreTest, editOnAnEmptyListStartsANewRow)
{
    games.OpenGameList();
    // An open list without rows has nothing to edit, so the call starts an insert. A list that was
    // never opened throws instead.
    games.BeginEditGame();
    EXPECT_EQ(games.mainQuery().state(), QueryState::Insert);
    games.mainQuery().setDesc("이름만");
    games.PostGame();
    EXPECT_EQ(games.mainQuery().rowCount(), 1);
    // The name was never set and is stored as NULL. Joining NULL to text gives NULL in SQL, so
    // coalesce is needed to make it readable.
    EXPECT_EQ(committed("select coalesce(NAME, 'null') || '/' || DESC from STREVOGDB"), "null/이름만");
}

TEST_F(GameStoreTest, cancelRestoresAndChangesNothing)
{
    seed({{"A", std::string("old")}, {"B", {}}});
    games.OpenGameList();
    games.BeginEditGame();
    games.mainQuery().setDesc("typed");
    games.CancelGame();
    EXPECT_EQ(games.mainQuery().descText(), "old");
    EXPECT_EQ(games.mainQuery().currentRow(), 0);

    games.mainQuery().moveTo(1);
    games.BeginAppendGame();
    games.mainQuery().setName("new");
    // The appended row is part of the list before it is posted, hence 3 rows; cancelling removes
    // it and returns the cursor to B, where it stood.
    EXPECT_EQ(games.mainQuery().rowCount(), 3);
    games.CancelGame();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(games.mainQuery().currentRow(), 1);
    // Puts the count and the text into one value: "1old" means one row named A that still holds
    // "old".
    EXPECT_EQ(committed("select count(*) || DESC from STREVOGDB where NAME = 'A' group by DESC"), "1old");
}

TEST_F(GameStoreTest, deleteMovesToTheFollowerOrTheNewLast)
{
    seed({{"A", {}}, {"B", {}}, {"C", {}}});
    games.OpenGameList();
    // Deleting C, the last row, moves the cursor back to B. Deleting A at row 0 moves it on to its
    // follower, again B. Deleting B empties the list and leaves the cursor at -1.
    games.mainQuery().moveTo(2);
    games.DeleteGame();
    EXPECT_EQ(games.mainQuery().nameText(), "B");
    games.mainQuery().moveTo(0);
    games.DeleteGame();
    EXPECT_EQ(games.mainQuery().nameText(), "B");
    games.DeleteGame();
    EXPECT_EQ(games.mainQuery().rowCount(), 0);
    EXPECT_EQ(games.mainQuery().currentRow(), -1);
    EXPECT_EQ(committed("select count(*) from STREVOGDB"), "0");
}

TEST_F(GameStoreTest, operationsOnAListThatNeverOpenedFail)
{
    // The connection is open here, so the errors come from the list not being open.
    EXPECT_THROW(games.BeginEditGame(), DbError);
    EXPECT_THROW(games.BeginAppendGame(), DbError);
    EXPECT_THROW(games.CountGameRows(), DbError);
}
