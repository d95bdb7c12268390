// Commands, keys, states, copy and web search, driven through the real window
// by keys, focus and menus on the offscreen platform.
#include "fb_server.h"
#include "file_chooser.h"
#include "messages.h"
#include "names_csv.h"
#include "now_playing.h"
#include "tcp_relay.h"
#include "web_search.h"
#include "window_harness.h"

#include <QClipboard>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTableWidget>

#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using testsupport::FakeTopGames;

namespace {

// The program's texts are UTF-8 std::string and Qt's are UTF-16; fromStdString decodes UTF-8, so
// the Korean messages and titles compare as the widgets show them.
QString q(const std::string& s) { return QString::fromStdString(s); }
// The expected log line for a search without a result, built by the program's own formatter, so a
// reworded message does not break the tests that compare with it.
QString notFound(const std::string& typed) { return q(msg::formatMessage(msg::rsnotfound, typed)); }
// The log line for a page of a download, by the page's offset. The download tests also wait for
// it: with the page at offset 100 held back, the line for offset 0 marks the moment when the first
// page is in and the second is awaited.
QString offsetLine(int offset) { return q(msg::formatMessage(msg::rshttpoffset, offset)); }

// Types any text, one key event a character, as the keyboard would.
void typeText(QWidget* w, const QString& text)
{
    // The text travels in the event itself beside Key_unknown, so Hangul, which has no key code
    // here, still reaches the box. One event goes out per UTF-16 unit: a text in decomposed form
    // arrives jamo by jamo, and a character outside the basic plane would arrive as two halves.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent returns after the widget has handled the event, so the characters keep their
        // order and the box holds the whole text when typeText returns.
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Closes whatever popup menu is open once the event loop gets to it.
void closeMenuSoon(QString* title = nullptr)
{
    // Must be called before the menu is opened: a popup that runs its own event loop does not
    // return to the test until it is closed, and this timer fires inside that loop. With no popup
    // open after 50 ms nothing happens and title keeps its value. The string behind title has to
    // live until then.
    QTimer::singleShot(50, [title] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            if (title) *title = menu->objectName();
            menu->close();
        }
    });
}

// A window over a game list with a few rows and one favourite.
struct Fixture {
    // Declared first, so it is destroyed last, after the list of opened addresses. The window
    // belongs to the harness; w below is just a pointer to it.
    Harness h;
    // The addresses the web search would have opened, in order, gathered here in place of starting
    // a browser.
    std::vector<std::string> opened;
    TFormStrevoGameList* w = nullptr;

    // The order matters: configure changes the settings before the database is made and the window
    // started, so the window starts with them. Without rows both lists stay empty, with no
    // favourite and no row chosen.
    explicit Fixture(bool withRows = true, const std::function<void(Settings&)>& configure = {})
    {
        if (configure) configure(h.settings);
        h.createDatabase();
        if (withRows) {
            // A connection and transaction of this block's own. Both are gone, and the rows
            // committed, before the window starts and reads the list.
            auto c = h.connect();
            store::Transaction tr(*c);
            // The titles are in the order the list shows them, so the tests can name rows by
            // number: 0 is Chess, 1 is Go, 2 is Space Race 2. A row added here in another place
            // would shift the numbers used throughout.
            for (auto [n, d] : {std::pair<const char*, const char*>{"Chess", "체스"}, {"Go", "바둑"},
                                {"Space Race 2", "우주"}})
                c->execute(tr, "insert into STREVOGDB (NAME, DESC) values (?, ?)", {std::string(n), std::string(d)});
            tr.commit();
        }
        // Set before the window starts. The function keeps a pointer to this fixture, which is why
        // the destructor has to take it out again.
        websearch::setOpener([this](const std::string& a) { opened.push_back(a); });
        w = &h.start();
        QApplication::setActiveWindow(w);
        if (withRows) {
            // The favourite is made from row 1 and the current row put back to 0, so a test begins
            // on Chess in the game list with Go as the single favourite.
            selectGame(*w, 1);
            ui(*w).ActionAddBook->trigger();  // favourite: Go
            selectGame(*w, 0);
        }
        ui(*w).DBGrid1->setFocus(Qt::MouseFocusReason);
    }
    // The opener is shared by the whole program and would otherwise go on pointing at a destroyed
    // fixture.
    ~Fixture() { websearch::setOpener({}); }

    // Taken before a step as a mark: the log lines from that index on are those the step added,
    // whatever the start of the window had logged.
    int logSize() const { return w->logLines().size(); }
};

}  // namespace

// Qt Test runs the private slots as tests, save those ending in _data, which give the rows for the
// slot of the same name. A test builds its own fixture or harness, so none relies on what another
// left in a list or a log.
class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    // The texts are chosen by the rows they hit: "o" is in Go alone, "a" in Space Race 2 alone,
    // and "zzz" in no row. The list therefore tells which text was searched last.
    void searchFromTheBoxAndF3()
    {
        Fixture f;
        auto& w = *f.w;
        ui(w).Edit1->setFocus();
        QTest::keyClicks(ui(w).Edit1, "o");
        QCOMPARE(w.gameList().rowCount(), 3);  // typing searches only once it pauses
        QTest::keyClick(ui(w).Edit1, Qt::Key_Return);
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Go"}));
        QCOMPARE(ui(w).Edit1->text(), QStringLiteral("o"));  // Enter consumed

        // F3 in the box does nothing; in the game list it repeats the search.
        ui(w).Edit1->setText(QStringLiteral("a"));
        QTest::keyClick(ui(w).Edit1, Qt::Key_F3);
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Go"}));
        ui(w).DBGrid1->setFocus();
        // The first F3 changes the list from Go to Space Race 2, the second repeats the search
        // over the result already shown. Both have to end on the first row, whatever row was asked
        // for before the key.
        for (int i = 0; i < 2; ++i) {
            selectGame(w, 1);
            QTest::keyClick(ui(w).DBGrid1, Qt::Key_F3);
            QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Space Race 2"}));
            QCOMPARE(w.gameList().currentRow(), 0);
        }

        // A search without a result adds exactly one line to the log and empties the list; the
        // rows of the search before do not stay.
        const int before = f.logSize();
        ui(w).Edit1->setText(QStringLiteral("zzz"));
        ui(w).MenuItem2->trigger();
        QCOMPARE(w.logLines().mid(before), QStringList{notFound("zzz")});
        QCOMPARE(ui(w).DBGrid1->model()->rowCount(), 0);
    }

    // As the user types: once typing pauses, the list shows what Enter shows
    // for the text so far (rows, order, current row), without a log line.
    void resultsAsYouTypeAreWhatEnterShows()
    {
        Fixture f;
        auto& w = *f.w;
        // The same word in decomposed form: its three syllables become six jamo code points. One
        // row is stored this way, and the word is typed both ways below, so composed and
        // decomposed text meet in the search.
        const QString kakaoNfd = QStringLiteral("카카오").normalized(QString::NormalizationForm_D);
        auto& c = w.gameStore().connection();
        c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess 960', '체스 960')");
        c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Kakao', ?)", {kakaoNfd.toStdString()});
        c.executeCommitted("insert into STREVOGDB (NAME) values ('Semester')");
        // The reference way of searching: the text set at once and Enter pressed. What it shows is
        // recorded and later compared with what typing the same text gives.
        auto enter = [&](const QString& text) {
            ui(w).Edit1->setText(text);
            QTest::keyClick(ui(w).Edit1, Qt::Key_Return);
        };
        // Mixed case, the signs % and _ that an SQL pattern treats specially, initial consonants,
        // both forms of one word, a text with no result and no text at all. The test does not say
        // which rows are right for them, just that Enter and typing agree.
        const QString texts[] = {"s", "S%E", "e_s", "ㅊㅅ", "ㅋㅋㅇ", QStringLiteral("카카오"), kakaoNfd, "zzz", ""};
        for (const QString& text : texts) {
            enter(text);
            const QStringList rows = gridColumn(ui(w).DBGrid1, 0) + gridColumn(ui(w).DBGrid1, 1);
            const int current = w.gameList().currentRow();
            // Without another result in between, the rows from Enter would still be on show and
            // the comparison would pass before the typed search had run. "zzz" has an empty result
            // itself, so for it the whole list is shown in between.
            enter(text == "zzz" ? QString() : QStringLiteral("zzz"));  // something else shown first
            ui(w).Edit1->clear();
            const int before = f.logSize();
            ui(w).Edit1->setFocus();
            // An empty text cannot be typed, so a letter is typed and taken back: the box ends
            // empty by way of key events, as it would for a user.
            if (text.isEmpty()) {
                QTest::keyClicks(ui(w).Edit1, "x");
                QTest::keyClick(ui(w).Edit1, Qt::Key_Backspace);
            } else {
                typeText(ui(w).Edit1, text);
            }
            // The typed search starts after a pause and runs beside the window, so the result is
            // waited for, up to ten seconds. Titles and local names are joined into one list,
            // which compares both columns at once.
            QTRY_COMPARE_WITH_TIMEOUT(gridColumn(ui(w).DBGrid1, 0) + gridColumn(ui(w).DBGrid1, 1), rows, 10000);
            QCOMPARE(w.gameList().currentRow(), current);
            // Holds for "zzz" too: where Enter reports that nothing was found, typing stays
            // silent.
            QCOMPARE(f.logSize(), before);
        }
    }

    // A result a later key made out of date is never shown: the search for
    // the first key is held until the second key was typed.
    void aNewerKeyWinsOverAnOlderResult()
    {
        Fixture f;
        auto& w = *f.w;
        std::promise<void> release;
        std::shared_future<void> held = release.get_future().share();
        std::atomic<int> searches{0};
        // The hook runs off the window's thread, since the window goes on taking keys while the
        // hook waits; hence the atomic counter. Just the first search is held; the second finds
        // the counter at 1 and passes straight through.
        w.typedSearch().setBeforeSearch([&searches, held] {
            if (searches++ == 0) held.wait();
        });
        // The row count at each reset of the list's model. It catches a result that is on show for
        // a moment and then replaced, which a look at the final list would miss.
        QList<int> shown;
        connect(ui(w).DBGrid1->model(), &QAbstractItemModel::modelReset, &w,
                [&] { shown << ui(w).DBGrid1->model()->rowCount(); });
        ui(w).Edit1->setFocus();
        QTest::keyClicks(ui(w).Edit1, "c");  // Chess and Space Race 2
        // The second key has to come while the first search is already running. Typed within the
        // same pause, both letters would make a single search for "ch" and there would be no older
        // result to drop.
        QTRY_VERIFY(w.typedSearch().running());
        QTest::keyClicks(ui(w).Edit1, "h");  // Chess alone
        QTest::qWait(TypedSearch::kPauseMs + 50);  // its pause ends while the first search is held
        release.set_value();
        QTRY_COMPARE(gridColumn(ui(w).DBGrid1, 0), QStringList{"Chess"});
        // One search for "c" and one for "ch"; the older one did run, so its result existed and
        // was put aside.
        QCOMPARE(searches.load(), 2);
        // The outdated result has two rows and the right one has one, so a 2 among the counts
        // means the older result was shown.
        QVERIFY2(!shown.contains(2), qPrintable(QString::number(shown.size())));
        // The hook refers to locals of this test, so it is taken out before they go.
        w.typedSearch().setBeforeSearch({});
    }

    // A command between two keys settles the first key's search; the one for
    // the second key runs on beside the window, which takes its next step
    // meanwhile, and its result is shown. It is held until that step, and the
    // limit only ends a window stuck waiting for it.
    void aCommandBetweenKeysLeavesTheNextSearchRunning()
    {
        Fixture f;
        auto& w = *f.w;
        std::promise<void> release;
        std::shared_future<void> held = release.get_future().share();
        std::atomic<int> searches{0};
        std::atomic<bool> letGo{false};
        // The counter is 1 at the second search, so the one for "ch" is held. letGo becomes true
        // when the release came, and false when the 30 seconds ran out, which is what tells the
        // two endings apart afterwards.
        w.typedSearch().setBeforeSearch([&searches, &letGo, held] {
            if (searches++ == 1) letGo = held.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        });
        ui(w).Edit1->setFocus();
        QTest::keyClicks(ui(w).Edit1, "c");
        w.findChild<QAction*>(QStringLiteral("ActionCopyLocalName"))->trigger();
        QTest::keyClicks(ui(w).Edit1, "h");
        // The release comes from the window's own event loop. Were the window blocked until the
        // search ended, this timer could not fire, the hold would run into its limit and letGo
        // would stay false, although the list would still be right in the end.
        QTimer::singleShot(0, &w, [&] { release.set_value(); });
        QTRY_COMPARE(gridColumn(ui(w).DBGrid1, 0), QStringList{"Chess"});
        QVERIFY(letGo);
        QCOMPARE(searches.load(), 2);
        w.typedSearch().setBeforeSearch({});
    }

    // The local names are found by the first consonants of their syllables: ㅂㄷ stands for 바둑, the
    // local name of Go, and ㅇ ㅈ for 우주, that of Space Race 2, the blank between them
    // notwithstanding. Copy then gives the title of the row found, not the local name.
    void initialConsonantSearchWithEnterAndF3ThenCopy()
    {
        Fixture f;
        auto& w = *f.w;
        ui(w).Edit1->setFocus();
        // Korean text arrives from the input method as committed text.
        QInputMethodEvent typed;
        // A commit string is how an input method hands over finished text. No key press carries
        // it, so the box has to take its text from this event as well as from keys.
        typed.setCommitString(QStringLiteral("ㅂㄷ"));
        QApplication::sendEvent(ui(w).Edit1, &typed);
        QTest::keyClick(ui(w).Edit1, Qt::Key_Return);
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Go"}));
        ui(w).DBGrid1->setFocus();
        ui(w).btnCopy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Go"));

        ui(w).Edit1->setText(QStringLiteral("ㅇ ㅈ"));
        QTest::keyClick(ui(w).DBGrid1, Qt::Key_F3);
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Space Race 2"}));
        ui(w).btnCopy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Space Race 2"));

        // F3 reports a search without a result as Enter does: one line with the text as typed, and
        // an empty list.
        const int before = f.logSize();
        ui(w).Edit1->setText(QStringLiteral("ㅎㅎ"));
        QTest::keyClick(ui(w).DBGrid1, Qt::Key_F3);
        QCOMPARE(w.logLines().mid(before), QStringList{notFound("ㅎㅎ")});
        QCOMPARE(ui(w).DBGrid1->model()->rowCount(), 0);
    }

    // The list on a server of the test's own, shared with another program.
    void aSharedListShowsOthersWorkAndSaysWhatWentWrong()
    {
        if (!testsupport::FbServer::available()) QSKIP("no Firebird server program here");
        testsupport::FbServer fb;
        Harness h;
        h.settings.database = fb.database("window.fdb");
        h.settings.dbPassword = fb.password();
        auto& w = h.start();  // the first start makes it there
        QCOMPARE(w.logLines().last(), q(msg::formatMessage(msg::rsgetresultlistn, 0)));
        // Stands for the other program: a second connection with a login of its own. Its
        // statements are committed at once, so the window can see them at its next read.
        store::Connection other;
        fb.logIn(other);
        other.setDatabase(h.settings.database);
        other.connect();
        other.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");

        ui(w).MenuItem2->trigger();  // find next: the other program's title is there
        QCOMPARE(gridColumn(ui(w).DBGrid1, 1), QStringList{QStringLiteral("체스")});

        selectGame(w, 0);
        ui(w).MenuItem3->trigger();
        ui(w).DBEdit1->selectAll();
        typeText(ui(w).DBEdit1, QStringLiteral("여기서"));
        // Changes the row between the start of the edit and its save. The save then has to notice
        // that the stored local name is no longer the one the edit began with.
        other.executeCommitted("update STREVOGDB set DESC = '저기서' where NAME = 'Chess'");
        DialogAnswerer answers;
        QTest::keyClick(ui(w).DBEdit1, Qt::Key_Return);
        // Exactly one box, which begins with the program's sentence followed by a new line. The
        // text typed is neither stored over the other program's change nor lost.
        QCOMPARE(answers.texts().size(), 1);
        QVERIFY2(answers.texts()[0].startsWith(q(msg::rschangedelsewhere) + QLatin1Char('\n')),
                 qPrintable(answers.texts()[0]));
        QVERIFY(w.IsBusy());  // still editing, with what was typed
        QCOMPARE(ui(w).DBEdit1->text(), QStringLiteral("여기서"));

        // Cancelled while the server is away: the window browses again.
        fb.stop();
        // The server is already stopped here, so leaving the edit must not depend on an answer
        // from it.
        ui(w).BtnRollback->click();
        QVERIFY(!w.IsBusy());
        QVERIFY(ui(w).Edit1->isVisible() && ui(w).BtnGetList->isEnabled());

        // The failed search gives four lines. Just the last two are looked at: the program's
        // sentence that the server is lost, then a detail line that must not be empty, as its
        // wording is not the program's.
        const int before = w.logLines().size();
        ui(w).MenuItem2->trigger();
        const QStringList said = w.logLines().mid(before);
        QCOMPARE(said.size(), 4);
        QCOMPARE(said[2], q(std::string("> ") + msg::rsserverlost));
        QVERIFY(!said[3].isEmpty());  // the engine's own words
        fb.start();
        // No restart of the window is needed: the same command works once the server is back. The
        // row shows the other program's 저기서, which also proves that 여기서 was never stored.
        ui(w).MenuItem2->trigger();  // attached again
        QCOMPARE(gridColumn(ui(w).DBGrid1, 1), QStringList{QStringLiteral("저기서")});
        QVERIFY(w.close());
    }

    // A server whose PC vanished (no answer, no reset): the window does not
    // wait in the call. It goes on while the call runs, takes a cancel or a
    // close, and a call with no answer within the limit fails with its
    // sentence, the edit kept as typed; the next save attaches again.
    void aSilentServerNeitherFreezesTheWindowNorLosesTheEdit()
    {
        if (!testsupport::FbServer::available()) QSKIP("no Firebird server program here");
        testsupport::FbServer fb;
        // The window reaches the server through this relay, which can fall silent with the
        // connection still open. Stopping the server, as the test before does, would end the
        // connection and be noticed at once.
        testsupport::TcpRelay relay(fb.port());
        {
            // The database is made and filled over the direct way to the server. The connection
            // ends with the block, before the window starts.
            store::Connection c;
            fb.logIn(c);
            store::OpenServerDatabase(c, fb.database("silent.fdb"));
            c.connect();
            c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
        }
        Harness h;
        h.settings.database = fb.databaseVia(relay.port(), "silent.fdb");
        h.settings.dbPassword = fb.password();
        auto& w = h.start();
        DialogAnswerer answers;
        // Opens the edit of the first row and types a new local name, without saving. The relay is
        // still passing data at this point; it is held afterwards, so that it is the save that
        // meets the silence.
        auto edit = [&] {
            selectGame(w, 0);
            ui(w).MenuItem3->trigger();
            ui(w).DBEdit1->selectAll();
            typeText(ui(w).DBEdit1, QStringLiteral("서양 장기"));
        };

        // Escape while the save waits: the call ends, the edit is dropped, nothing is stored.
        edit();
        relay.hold();
        bool ranDuringTheWait = false;
        // Set before the key that saves, because that key press does not return until the save has
        // ended. The timer therefore fires inside the wait, which is itself the proof that the
        // window still runs.
        QTimer::singleShot(50, &w, [&] {
            ranDuringTheWait = w.IsBusy();
            QTest::keyClick(ui(w).DBEdit1, Qt::Key_Escape);
        });
        QTest::keyClick(ui(w).DBEdit1, Qt::Key_Return);
        QVERIFY(ranDuringTheWait);
        // A cancel by the user is no failure: no box is shown, and the window browses again.
        QVERIFY2(answers.texts().isEmpty(), qPrintable(answers.texts().join('|')));
        QVERIFY(!w.IsBusy());
        relay.resume();
        ui(w).MenuItem2->trigger();  // attached again
        // The stored local name is the old one, so the save that was broken off left nothing
        // behind.
        QCOMPARE(gridColumn(ui(w).DBGrid1, 1), QStringList{QStringLiteral("체스")});

        // No answer at all: the limit ends the call, the box says why, the edit stays.
        edit();
        relay.hold();
        QTest::keyClick(ui(w).DBEdit1, Qt::Key_Return);
        // The key press returned by itself, with nobody cancelling: the limit ended the call. It
        // counts as a failure, so there is one box, and the edit stays open with its text for
        // another try.
        QCOMPARE(answers.texts().size(), 1);
        QVERIFY2(answers.texts()[0].startsWith(q(msg::rsserverlost) + QLatin1Char('\n')), qPrintable(answers.texts()[0]));
        QVERIFY(w.IsBusy());
        QCOMPARE(ui(w).DBEdit1->text(), QStringLiteral("서양 장기"));
        relay.resume();
        // The same key again, with the relay passing data: the save attaches anew and stores what
        // had been kept in the box.
        QTest::keyClick(ui(w).DBEdit1, Qt::Key_Return);
        QVERIFY(!w.IsBusy());
        QCOMPARE(gridColumn(ui(w).DBGrid1, 1), QStringList{QStringLiteral("서양 장기")});

        // Closed while a search waits: the window closes once the call has ended.
        relay.hold();
        // The close arrives while the search waits inside the call. The window's disappearance is
        // waited for, since it may follow only after that call has returned.
        QTimer::singleShot(50, &w, [&] { w.close(); });
        ui(w).MenuItem2->trigger();
        QTRY_VERIFY(!w.isVisible());
        relay.resume();
    }

    void emptySearchOnAnEmptyTable()
    {
        Fixture f(false);
        auto& w = *f.w;
        ui(w).Edit1->setFocus();
        QTest::keyClick(ui(w).Edit1, Qt::Key_Return);
        // Written out in full and not built by notFound, so the wording itself is checked: the two
        // blanks in a row are where the empty search text stands.
        QCOMPARE(w.logLines().last(), QStringLiteral(">  를 찾을 수 없습니다."));
    }

    // The key is sent to the favourites and then to the log, two widgets that could handle keys
    // themselves. The shortcut must reach the search box from both.
    void ctrlFFocusesTheSearchBoxFromAnywhere()
    {
        Fixture f;
        auto& w = *f.w;
        ui(w).DBGrid2->setFocus();
        QTest::keyClick(ui(w).DBGrid2, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(ui(w).Edit1->hasFocus());
        ui(w).Memo1->setFocus();
        QTest::keyClick(ui(w).Memo1, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(ui(w).Edit1->hasFocus());
    }

    // Every state of the window and what it shows, as a table.
    void statesShowWhatTheyShould()
    {
        // The rows below fill these fields by position, so a field put in or moved changes the
        // meaning of the values after it. fetchEnabled serves twice: the window has to be busy
        // exactly when the download button is off.
        struct Expect {
            const char* state;
            bool fetchEnabled, edit1, copy, dbEdit2, dbEdit2ReadOnly, dbEdit3, dbEdit1, post;
            bool favouritesActive;
            bool commands;  // search, F3, find, edit, add, delete and copy are offered
        };
        // Read by position: the button to fetch is on, the search box, copy and the title box
        // show, the title box is read-only, the favourites' title box, the local name box and the
        // save buttons are hidden, the game list is active, and the commands are offered.
        const Expect browseGame{"browse, game list", true, true, true, true, true, false, false, false, false, true};
        const Expect browseFav{"browse, favourites", true, true, true, false, true, true, false, false, true, true};
        // Edit and add differ in a single value: the title box is read-only while a row is edited
        // and open for typing while one is added.
        const Expect edit{"edit", false, false, false, true, true, false, true, true, false, false};
        const Expect add{"add", false, false, false, true, false, false, true, true, false, false};
        const Expect downloading{"download", false, true, true, true, true, false, false, false, false, false};

        // A failing check leaves this function and not the test that called it. The failure is
        // recorded with the state's name as its text, and the test goes on to the next state.
        auto check = [](TFormStrevoGameList& w, const Expect& e) {
            const QString s = QLatin1String(e.state);
            QVERIFY2(ui(w).BtnGetList->isEnabled() == e.fetchEnabled, qPrintable(s));
            QVERIFY2(w.IsBusy() == !e.fetchEnabled, qPrintable(s));
            QVERIFY2(ui(w).Edit1->isVisible() == e.edit1, qPrintable(s));
            QVERIFY2(ui(w).btnCopy->isVisible() == e.copy, qPrintable(s));
            QVERIFY2(ui(w).DBEdit2->isVisible() == e.dbEdit2, qPrintable(s));
            QVERIFY2(ui(w).DBEdit2->isReadOnly() == e.dbEdit2ReadOnly, qPrintable(s));
            QVERIFY2(ui(w).DBEdit3->isVisible() == e.dbEdit3, qPrintable(s));
            QVERIFY2(ui(w).DBEdit1->isVisible() == e.dbEdit1, qPrintable(s));
            QVERIFY2(ui(w).BtnPost->isVisible() == e.post && ui(w).BtnRollback->isVisible() == e.post, qPrintable(s));
            QVERIFY2((w.activeGrid() == ui(w).DBGrid2) == e.favouritesActive, qPrintable(s));
            QVERIFY2(ui(w).BtnGetList->isEnabled() == e.fetchEnabled, qPrintable(s));
            // A command that would refuse is greyed; the others are offered.
            for (QAction* a : {ui(w).MenuItem1, ui(w).MenuItem2, ui(w).MenuItem3, ui(w).MenuItem8, ui(w).ActionKeyFind,
                               ui(w).ActionAddGame, ui(w).ActionGameDelete})
                QVERIFY2(a->isEnabled() == e.commands, qPrintable(s + QLatin1Char(' ') + a->objectName()));
            QVERIFY2(ui(w).btnCopy->isEnabled() == e.commands, qPrintable(s));
            // These stay enabled in the five states, busy or not. They need something to act on,
            // which the fixture provides: a current row and one favourite.
            for (QAction* a : {ui(w).ActionSearchWeb, ui(w).ActionAddBook, ui(w).ActionDelBook})
                QVERIFY2(a->isEnabled(), qPrintable(s + QLatin1Char(' ') + a->objectName()));
        };

        // The service claims 200 titles and sends empty pages, so there are two pages to ask for
        // and the list does not change. It is made before the fixture and so outlives the window
        // that talks to it.
        FakeTopGames api([](int) { return FakeTopGames::json(R"({"_total": 200, "top": []})"); });
        // The page at offset 100 is kept back, which makes the download stand still after its
        // first page for as long as the checks need.
        api.hold(100);
        Fixture f(true, [&](Settings& s) { pointAt(api, s); });
        auto& w = *f.w;
        check(w, browseGame);
        ui(w).DBGrid2->setFocus(Qt::MouseFocusReason);
        check(w, browseFav);
        ui(w).DBGrid1->setFocus(Qt::MouseFocusReason);
        check(w, browseGame);

        ui(w).MenuItem3->trigger();
        check(w, edit);
        QVERIFY(ui(w).DBEdit1->hasFocus());
        QTest::keyClick(ui(w).DBEdit1, Qt::Key_Escape);
        check(w, browseGame);

        // Adding starts with both boxes empty, although Chess with its local name was on show just
        // before.
        ui(w).ActionAddGame->trigger();
        check(w, add);
        QVERIFY(ui(w).DBEdit2->hasFocus());
        QCOMPARE(ui(w).DBEdit2->text(), QString());
        QCOMPARE(ui(w).DBEdit1->text(), QString());
        ui(w).Memo1->setFocus(Qt::MouseFocusReason);  // entering the log cancels
        check(w, browseGame);
        // The row begun by the add command is gone again after the cancel; no empty title is left
        // in the list.
        QCOMPARE(w.gameList().rowCount(), 3);

        bool checked = false;
        // Registered before the click, as the click returns only when the download has ended. The
        // function has to release the held page itself, or the click would not come back.
        whenLogShows(w, offsetLine(0), [&] {
            check(w, downloading);
            checked = true;
            api.release();
        });
        ui(w).BtnGetList->click();
        // Guards against a pass by default: if the log line had not come, the state during the
        // download would not have been looked at.
        QVERIFY(checked);
        check(w, browseGame);
    }

    // The last row is edited, so a list that jumped to its start after the save would show. The
    // title box and the row's own local name are both read, and both must belong to Space Race 2.
    void editSavesWithEnterAndKeepsTheRow()
    {
        Fixture f;
        auto& w = *f.w;
        selectGame(w, 2);
        ui(w).MenuItem3->trigger();
        ui(w).DBEdit1->selectAll();
        typeText(ui(w).DBEdit1, QStringLiteral("스페이스"));
        QTest::keyClick(ui(w).DBEdit1, Qt::Key_Return);
        QVERIFY(!w.IsBusy());
        QCOMPARE(ui(w).DBEdit2->text(), QStringLiteral("Space Race 2"));
        QCOMPARE(w.gameList().descText(), std::string("스페이스"));
    }

    void addATitleWithTabAndEnter()
    {
        Fixture f;
        auto& w = *f.w;
        ui(w).ActionAddGame->trigger();
        QTest::keyClicks(ui(w).DBEdit2, "Bridge");
        QTest::keyClick(ui(w).DBEdit2, Qt::Key_Return);  // does nothing in the title box
        QVERIFY(w.IsBusy());
        QTest::keyClick(ui(w).DBEdit2, Qt::Key_Tab);
        QVERIFY(ui(w).DBEdit1->hasFocus());
        typeText(ui(w).DBEdit1, QStringLiteral("브리지"));
        QTest::keyClick(ui(w).DBEdit1, Qt::Key_Return);
        QVERIFY(!w.IsBusy());
        // The new title stands at its place in the order, before Chess, and is the current row.
        // The fixture's row numbers are therefore one higher from here on.
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Bridge", "Chess", "Go", "Space Race 2"}));
        QCOMPARE(w.gameList().nameText(), std::string("Bridge"));
        // Read from the table with the window's own connection and transaction, so the check is on
        // what the table holds and not on what the list shows.
        store::GameStore& games = w.gameStore();
        QCOMPARE(store::valueText(games.connection()
                                      .execute(games.transaction(), "select DESC from STREVOGDB where NAME='Bridge'")
                                      .rows.at(0)
                                      .at(0)),
                 std::string("브리지"));
    }

    // Both typed texts are stored, whichever box was filled first and however it is saved.
    void addStoresBothTypedTexts_data()
    {
        // Two yes-or-no columns make four rows: the order in which the boxes are filled, and the
        // way of saving.
        QTest::addColumn<bool>("localNameFirst");
        QTest::addColumn<bool>("saveWithButton");
        QTest::newRow("title first, Enter") << false << false;
        QTest::newRow("title first, button") << false << true;
        QTest::newRow("local name first, Enter") << true << false;
        QTest::newRow("local name first, button") << true << true;
    }
    void addStoresBothTypedTexts()
    {
        QFETCH(bool, localNameFirst);
        QFETCH(bool, saveWithButton);
        Fixture f;
        auto& w = *f.w;
        ui(w).ActionAddGame->trigger();
        // Focus moves to the box before the text is sent. In the order with the local name first,
        // the title box is entered while text typed in the other box is still unsaved, and that
        // text must survive the move.
        auto typeTitle = [&] { ui(w).DBEdit2->setFocus(Qt::MouseFocusReason); typeText(ui(w).DBEdit2, QStringLiteral("Bridge")); };
        auto typeLocal = [&] { ui(w).DBEdit1->setFocus(Qt::MouseFocusReason); typeText(ui(w).DBEdit1, QStringLiteral("브리지")); };
        if (localNameFirst) { typeLocal(); typeTitle(); } else { typeTitle(); typeLocal(); }
        // Enter goes to the local name box even when the title was typed last, since Enter in the
        // title box does not save.
        if (saveWithButton) QTest::mouseClick(ui(w).BtnPost, Qt::LeftButton);
        else QTest::keyClick(ui(w).DBEdit1, Qt::Key_Return);
        QVERIFY(!w.IsBusy());
        store::GameStore& games = w.gameStore();
        const auto rows =
            games.connection().execute(games.transaction(), "select NAME, DESC from STREVOGDB where NAME='Bridge'").rows;
        // One row holds both texts. A save that stored the title and the local name apart would
        // fail here or at the next check.
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(store::valueText(rows[0][1]), std::string("브리지"));
        QCOMPARE(ui(w).DBEdit1->text(), QStringLiteral("브리지"));
    }

    // With no row to edit, the edit command makes a new one. The title box stays read-only, so the
    // row can get a local name and nothing else.
    void editOnAnEmptyListStoresOnlyALocalName()
    {
        Fixture f(false);
        auto& w = *f.w;
        ui(w).MenuItem3->trigger();
        QVERIFY(ui(w).DBEdit2->isReadOnly());
        typeText(ui(w).DBEdit1, QStringLiteral("이름만"));
        ui(w).BtnPost->click();
        QCOMPARE(gridColumn(ui(w).DBGrid1, 1), QStringList{QStringLiteral("이름만")});
        // The title has no value at all, which is not the same as an empty text: the row is stored
        // with NULL for its name.
        QVERIFY(!w.gameList().row(0).name);
    }

    // Tab on the cancel button both cancels and moves on. The text typed is dropped, the game list
    // has the focus, and Chess keeps its local name.
    void tabFromCancelCancelsAndLandsInTheGameList()
    {
        Fixture f;
        auto& w = *f.w;
        ui(w).MenuItem3->trigger();
        QTest::keyClicks(ui(w).DBEdit1, "lost");
        ui(w).BtnRollback->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ui(w).BtnRollback, Qt::Key_Tab);
        QVERIFY(ui(w).DBGrid1->hasFocus());
        QVERIFY(!w.IsBusy());
        QCOMPARE(w.gameList().descText(), std::string("체스"));
    }

    void tooLongLocalNameKeepsTheEdit()
    {
        Fixture f;
        auto& w = *f.w;
        DialogAnswerer answers(QMessageBox::Ok);
        ui(w).MenuItem3->trigger();
        ui(w).DBEdit1->selectAll();
        // The character is the syllable 가, three bytes in UTF-8. 66 of them would make 198 bytes
        // and 67 make 201, though the box counts just 67 characters: the limit is on bytes, not on
        // what the user sees.
        typeText(ui(w).DBEdit1, QString(67, QChar(0xAC00)));  // 201 bytes
        ui(w).BtnPost->click();
        QCOMPARE(answers.names(), QStringList{QStringLiteral("errorBox")});
        QVERIFY(answers.texts()[0].startsWith(QString::fromUtf8(msg::rstextoverlong) + QLatin1Char('\n')));
        QVERIFY(w.IsBusy());
        QVERIFY(ui(w).DBEdit1->isVisible());
        QCOMPARE(ui(w).DBEdit1->text(), QString(67, QChar(0xAC00)));
        // An open edit with unsaved text refuses the close. The cancel that follows ends the edit,
        // so the fixture can be taken down.
        QVERIFY(!w.close());
        ui(w).BtnRollback->click();
        QVERIFY(!w.IsBusy());
    }

    void rightClickOnTheFavouritesCancelsTheEdit()
    {
        Fixture f;
        auto& w = *f.w;
        ui(w).MenuItem3->trigger();
        QTest::keyClicks(ui(w).DBEdit1, "typed");
        QString menu;
        // Armed before the signal, as the menu may hold the test until it is closed. The name it
        // reports shows that it was the favourites' menu that opened.
        closeMenuSoon(&menu);
        emit ui(w).DBGrid2->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(menu, QStringLiteral("PopupMenu2"));
        QVERIFY(!w.IsBusy());
        // The right click also makes the favourites the active list, so the title box that belongs
        // to them is the one on show.
        QCOMPARE(w.activeGrid(), static_cast<QTableView*>(ui(w).DBGrid2));
        QVERIFY(ui(w).DBEdit3->isVisible());
        QCOMPARE(w.gameList().descText(), std::string("체스"));
    }

    void deleteAsksAndOnlyYesDeletes()
    {
        Fixture f;
        auto& w = *f.w;
        // The boxes are answered by this object and their texts kept. It starts with No, so the
        // first delete must ask and then leave the three rows alone.
        DialogAnswerer answers(QMessageBox::No);
        ui(w).ActionGameDelete->trigger();
        QCOMPARE(answers.texts(), QStringList{q(msg::formatMessage(msg::rsdeletequery, std::string("Chess")))});
        QVERIFY(answers.defaultIsYes()[0] && answers.centredOverMain()[0]);
        QCOMPARE(w.gameList().rowCount(), 3);
        answers.setAnswer(QMessageBox::Yes);
        // The last row is deleted, which leaves no row after it to move to: the current row
        // becomes the one before, Go.
        selectGame(w, 2);
        ui(w).ActionGameDelete->trigger();
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Chess", "Go"}));
        QCOMPARE(w.gameList().nameText(), std::string("Go"));

        // A second window on an empty list. The command asks nothing there, because there is no
        // title to name in the question.
        Fixture empty(false);
        DialogAnswerer none(QMessageBox::Yes);
        ui(*empty.w).ActionGameDelete->trigger();
        QVERIFY(none.texts().isEmpty());
    }

    // Hiding asks as delete asks; the title leaves the list and comes back,
    // with its local name, from the hidden titles' window.
    void hideAndShowAgain()
    {
        Fixture f;
        auto& w = *f.w;
        DialogAnswerer answers(QMessageBox::No);
        // By its key first and through its action further down, so both ways lead to the same
        // question.
        QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(answers.texts(), QStringList{q(msg::formatMessage(msg::rshidequery, std::string("Chess")))});
        QVERIFY(answers.defaultIsYes()[0]);
        QCOMPARE(w.gameList().rowCount(), 3);
        answers.setAnswer(QMessageBox::Yes);
        w.findChild<QAction*>(QStringLiteral("ActionHideGame"))->trigger();
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Go", "Space Race 2"}));
        QCOMPARE(w.logLines().last(), q(msg::formatMessage(msg::rshidden, std::string("Chess"))));

        // The window lists it with its local name; 다시 보이기 puts it back.
        QStringList listed;
        // The hidden titles' window is modal: the trigger further down returns only once it is
        // closed. What happens inside is therefore set up beforehand and runs from that window's
        // event loop, ending with its own reject.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<HiddenGamesDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("숨긴 게임"));
            // Part of the title in small letters finds Chess, so case does not count in this box
            // either.
            QTest::keyClicks(dialog->searchBox(), "ch");
            QTRY_VERIFY(!dialog->searching());  // the search runs off the window's thread
            QCOMPARE(dialog->list()->rowCount(), 1);
            for (int c = 0; c < 2; ++c) listed << dialog->list()->item(0, c)->text();
            dialog->list()->selectRow(0);
            dialog->showAgainButton()->click();
            // After the title is shown again the window searches anew; its list is empty because
            // the one hidden title is no longer hidden.
            QTRY_VERIFY(!dialog->searching());
            QCOMPARE(dialog->list()->rowCount(), 0);
            dialog->reject();
        });
        w.findChild<QAction*>(QStringLiteral("MenuItemHidden"))->trigger();
        // Compared out here, after the window has closed. listed would be empty if the function
        // above had not come as far as reading the row.
        QCOMPARE(listed, (QStringList{"Chess", "체스"}));
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Chess", "Go", "Space Race 2"}));
        QCOMPARE(gridColumn(ui(w).DBGrid1, 1), (QStringList{"체스", "바둑", "우주"}));
        QCOMPARE(w.logLines().last(), q(msg::formatMessage(msg::rsshownagain, std::string("Chess"))));
    }

    // 다시 보이기 clicked before the search for a key typed just before has
    // answered: the list is the one searched after the command.
    void showingAgainDuringASearchListsWhatIsLeft()
    {
        Fixture f;
        auto& w = *f.w;
        DialogAnswerer answers(QMessageBox::Yes);
        w.findChild<QAction*>(QStringLiteral("ActionHideGame"))->trigger();  // Chess
        // Starts at -1, which no row count can be, so a function that stopped early is not taken
        // for an empty list.
        int left = -1;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<HiddenGamesDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Closes the window on every way out, also when one of the checks leaves the function
            // early. Otherwise the modal window would stay open and the trigger below would not
            // return.
            const auto close = qScopeGuard([dialog] { dialog->reject(); });
            QTRY_COMPARE(dialog->list()->rowCount(), 1);
            dialog->list()->selectRow(0);
            // No waiting between the key and the click: the search for "c" has not answered yet
            // when the command runs. Its result would still list Chess, so showing it afterwards
            // would leave one row instead of none.
            QTest::keyClicks(dialog->searchBox(), "c");
            dialog->showAgainButton()->click();
            QTRY_VERIFY(!dialog->searching());
            left = dialog->list()->rowCount();
        });
        w.findChild<QAction*>(QStringLiteral("MenuItemHidden"))->trigger();
        QCOMPARE(left, 0);
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Chess", "Go", "Space Race 2"}));
    }

    // On a shared list whose server holds the search: keys and the input
    // method's text typed meanwhile all reach the box, the result is for the
    // text as it ends, and Escape closes the window at once.
    void theHiddenTitlesWindowDoesNotWaitOnTheServer()
    {
        if (!testsupport::FbServer::available()) QSKIP("no Firebird server program here");
        testsupport::FbServer fb;
        testsupport::TcpRelay relay(fb.port());
        {
            store::Connection c;
            fb.logIn(c);
            store::OpenServerDatabase(c, fb.database("hidden.fdb"));
            c.connect();
            for (const char* row : {"('Checkers', '체커')", "('Chess', '체스')", "('Go', '바둑')"})
                c.executeCommitted(std::string("insert into STREVOGDB (NAME, DESC) values ") + row);
        }
        Harness h;
        h.settings.database = fb.databaseVia(relay.port(), "hidden.fdb");
        h.settings.dbPassword = fb.password();
        auto& w = h.start();
        DialogAnswerer answers(QMessageBox::Yes);
        // Row 0 twice hides two titles: Checkers first, then Chess, which has moved up to its
        // place. Go remains.
        for (int i = 0; i < 2; ++i) {
            selectGame(w, 0);
            w.findChild<QAction*>(QStringLiteral("ActionHideGame"))->trigger();
        }
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), QStringList{"Go"});

        QString typed;
        QStringList listed;
        bool closedAtOnce = false;
        // A function of its own because a failed check leaves just this function. The caller can
        // then still let the relay go and close the window.
        const auto check = [&](HiddenGamesDialog* d) {
            QTRY_COMPARE(d->list()->rowCount(), 2);
            relay.hold();
            // Set before the key whose search is to be stuck. It takes the "x" back and hands in
            // 체스 as an input method would, then lets the server answer; the box must hold 체스
            // alone, with neither the "x" nor a lost character.
            QTimer::singleShot(20, d, [&, d] {
                QTest::keyClick(d->searchBox(), Qt::Key_Backspace);
                QInputMethodEvent korean;
                korean.setCommitString(QStringLiteral("체스"));
                QApplication::sendEvent(d->searchBox(), &korean);
                typed = d->searchBox()->text();
                relay.resume();
            });
            QTest::keyClicks(d->searchBox(), "x");  // its search waits on the server
            QTRY_VERIFY(!typed.isNull());
            // The list goes from two rows to one: the result belongs to 체스, the text at the end,
            // and not to the "x" that was being searched when the server fell silent.
            QTRY_COMPARE(d->list()->rowCount(), 1);
            for (int c = 0; c < 2; ++c) listed << d->list()->item(0, c)->text();

            relay.hold();
            // The relay is held again and is not released in this function, so the window closes
            // with its search still unanswered. Visibility is read right after the key, which is
            // what "at once" means here.
            QTimer::singleShot(20, d, [&, d] {
                QTest::keyClick(d->searchBox(), Qt::Key_Escape);
                closedAtOnce = !d->isVisible();
            });
            QTest::keyClicks(d->searchBox(), "g");
            QTRY_VERIFY(closedAtOnce || !d->isVisible());
        };
        // Waits until the hidden titles' window is the active modal one, as it does not exist yet
        // when this is set up.
        whenTrue(
            &w, [] { return qobject_cast<HiddenGamesDialog*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
                auto* d = qobject_cast<HiddenGamesDialog*>(QApplication::activeModalWidget());
                check(d);
                relay.resume();
                if (d->isVisible()) d->reject();
            });
        w.findChild<QAction*>(QStringLiteral("MenuItemHidden"))->trigger();
        relay.resume();
        QCOMPARE(typed, QStringLiteral("체스"));
        QCOMPARE(listed, (QStringList{"Chess", "체스"}));
        QVERIFY(closedAtOnce);
        // Two questions, one for each title hidden. A box about a lost server or a failed search
        // would add to the list of names.
        QCOMPARE(answers.names(), QStringList(2, QStringLiteral("confirmDialog")));
        ui(w).MenuItem2->trigger();  // the list goes on, attached again
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), QStringList{"Go"});
    }

    // The list out to a CSV file and a spreadsheet's file in, through the
    // toolkit's file dialogs (answered here).
    void exportAndImportASpreadsheetFile()
    {
        Fixture f;
        auto& w = *f.w;
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("목록.csv"));
        QString suggested;
        // Takes the place of the file dialog: it notes the name the program suggests and answers
        // with the test's path. The function refers to locals, so it is taken out at the end of
        // the test.
        filechooser::answerWith([&](const QString& s) {
            suggested = s;
            return out;
        });
        w.findChild<QAction*>(QStringLiteral("MenuItemExport"))->trigger();
        QVERIFY(suggested.endsWith(QStringLiteral("/strevolist.csv")));
        // Compared byte for byte with the program's own writer for the three rows, so the order of
        // the rows and the encoding count too.
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().toStdString(),
                 listfiles::namesCsv({{"Chess", "체스"}, {"Go", "바둑"}, {"Space Race 2", "우주"}}));
        QCOMPARE(w.logLines().last(), q(msg::formatMessage(msg::rsexported, 3, out.toStdString())));

        const QString in = dir.filePath(QStringLiteral("in.csv"));
        // The same path is used again, so the file is cut to nothing before writing, and it is
        // closed before the import so that the bytes are there to be read.
        const auto importFile = [&](const std::string& bytes) {
            QFile file(in);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
            file.close();
            filechooser::answerWith([&](const QString&) { return in; });
            w.findChild<QAction*>(QStringLiteral("MenuItemImport"))->trigger();
        };
        // As a spreadsheet program saves it: marked, CR LF, every field quoted.
        selectGame(w, 2);
        // Starts with the UTF-8 byte order mark. Go is already in the list with another local name
        // and Tetris is new, so the result counts one title added and one that differs, and the
        // difference gets a line of its own with both names.
        importFile("\xEF\xBB\xBF\"게임\",\"한국어 이름\"\r\n\"Go\",\"바둑 2\"\r\n\"Tetris\",\"테트리스\"\r\n");
        const QStringList lines = w.logLines();
        QCOMPARE(lines.mid(lines.size() - 2),
                 (QStringList{q(msg::formatMessage(msg::rsimportdiffers, std::string("Go"), std::string("바둑"),
                                                   std::string("바둑 2"))),
                              q(msg::formatMessage(msg::rsimportresult, 1, 0, 1, 0))}));
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Chess", "Go", "Space Race 2", "Tetris"}));
        // The last row was chosen before the import; afterwards the list stands on its first row.
        QCOMPARE(w.gameList().currentRow(), 0);

        // Not such a list: nothing changes, and the line says where.
        importFile("게임,한국어 이름\nNew,새\nA,B,C\n");
        QCOMPARE(w.logLines().last(), q(msg::formatMessage(msg::rsnamesfileunreadable, 3, in.toStdString())));
        QCOMPARE(w.gameList().rowCount(), 4);
        // Too big: refused before it is read.
        {
            QFile big(in);
            // One byte over the limit, made by stretching the file, so its contents do not matter.
            // The message then gives 0 for the line, as there is none to point at.
            QVERIFY(big.open(QIODevice::ReadWrite) && big.resize(listfiles::kNamesCsvMaxBytes + 1));
        }
        filechooser::answerWith([&](const QString&) { return in; });
        w.findChild<QAction*>(QStringLiteral("MenuItemImport"))->trigger();
        QCOMPARE(w.logLines().last(), q(msg::formatMessage(msg::rsnamesfileunreadable, 0, in.toStdString())));
        filechooser::answerWith({});
    }

    // A sheet without a header as Korean Excel saves it (CP949, made here by
    // iconv) comes in whole, a row without a title with it; the list's own
    // file then taken in again changes nothing.
    void importAKoreanExcelFileAndTheListAgain()
    {
        Fixture f;
        auto& w = *f.w;
        QTemporaryDir dir;
        const QString excel = dir.filePath(QStringLiteral("엑셀.csv"));
        {
            // "Tetris,테트리스" and ",제목 없음" in CP949, as Korean Excel saves them.
            QFile file(excel);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Tetris,\xC5\xD7\xC6\xAE\xB8\xAE\xBD\xBA\r\n,\xC1\xA6\xB8\xF1 \xBE\xF8\xC0\xBD\r\n");
        }
        const auto importFile = [&](const QString& file) {
            filechooser::answerWith([&](const QString&) { return file; });
            w.findChild<QAction*>(QStringLiteral("MenuItemImport"))->trigger();
        };
        importFile(excel);
        QStringList lines = w.logLines();
        // The line about the encoding comes before the result. Both rows are counted as added, the
        // one without a title as well.
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{q(msg::formatMessage(msg::rsreadcp949, excel.toStdString())),
                                                          q(msg::formatMessage(msg::rsimportresult, 2, 0, 0, 0))}));
        // The row without a title is shown with an empty one and stands first. Its local name in
        // the other column proves that the bytes were read as CP949.
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"", "Chess", "Go", "Space Race 2", "Tetris"}));
        QCOMPARE(gridColumn(ui(w).DBGrid1, 1), (QStringList{"제목 없음", "체스", "바둑", "우주", "테트리스"}));

        // Neither UTF-8 nor CP949: refused at its line, no word of CP949.
        const QString neither = dir.filePath(QStringLiteral("neither.csv"));
        {
            QFile file(neither);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Chess,\xFF\r\n");
        }
        const int before = w.logLines().size();
        importFile(neither);
        // The single new line is the refusal. A remark about CP949 would be a second line and fail
        // the comparison.
        QCOMPARE(w.logLines().mid(before), QStringList{q(msg::formatMessage(msg::rsnamesfileunreadable, 1, neither.toStdString()))});

        const QString out = dir.filePath(QStringLiteral("목록.csv"));
        filechooser::answerWith([&](const QString&) { return out; });
        w.findChild<QAction*>(QStringLiteral("MenuItemExport"))->trigger();
        // The way out and in again loses nothing: the five rows are recognised, the one without a
        // title among them, so nothing is added and nothing differs.
        importFile(out);
        QCOMPARE(w.logLines().last(), q(msg::formatMessage(msg::rsimportresult, 0, 0, 0, 0)));
        QCOMPARE(gridColumn(ui(w).DBGrid1, 1), (QStringList{"제목 없음", "체스", "바둑", "우주", "테트리스"}));
        filechooser::answerWith({});
    }

    // On a shared list a file goes in piece by piece: one that fails keeps
    // the pieces before it, and the log says how far it came.
    void anImportThatFailsOnASharedListSaysHowFarItCame()
    {
        if (!testsupport::FbServer::available()) QSKIP("no Firebird server program here");
        testsupport::FbServer fb;
        Harness h;
        h.settings.database = fb.database("import.fdb");
        h.settings.dbPassword = fb.password();
        auto& w = h.start();
        store::Connection other;
        fb.logIn(other);
        other.setDatabase(h.settings.database);
        other.connect();
        // A way to fail in the middle: the trigger lets the rows in until it meets the title Row
        // 120, and then raises an error inside the insert.
        other.executeCommitted("create exception NOT_NOW 'not now'");
        other.executeCommitted("create trigger REFUSE for STREVOGDB before insert as begin"
                               " if (new.NAME = 'Row 120') then exception NOT_NOW; end");
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.csv"));
        std::string bytes = "게임,한국어 이름\n";
        // 150 titles with empty local names, numbered from 0. Row 120 is in the second hundred, so
        // the rows up to Row 99 go in and are committed, and the piece with Row 120 is undone as a
        // whole.
        for (int i = 0; i < 150; ++i) bytes += "Row " + std::to_string(i) + ",\n";
        QFile file(in);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.close();
        filechooser::answerWith([&](const QString&) { return in; });
        DialogAnswerer answers;
        w.findChild<QAction*>(QStringLiteral("MenuItemImport"))->trigger();
        filechooser::answerWith({});
        QVERIFY2(w.logLines().contains(q(msg::formatMessage(msg::rsimportstopped, 100))),
                 qPrintable(w.logLines().join(QLatin1Char('\n'))));
        // Counted over the other connection, which sees committed rows. It finds 100, not the 120
        // that came before the failing row.
        QCOMPARE(store::valueInt(other.executeCommitted("select count(*) from STREVOGDB").rows[0][0]), int64_t{100});
        QVERIFY(w.close());
    }

    // During a download: the list commands and copy refuse, web search and
    // the favourites commands work.
    void duringADownload()
    {
        // Both pages bring the same title, Zelda. It must be added once, which gives the four rows
        // checked at the end.
        FakeTopGames api(
            [](int) { return FakeTopGames::json(R"({"_total": 200, "top": [{"game": {"name": "Zelda"}}]})"); });
        api.hold(100);
        Fixture f(true, [&](Settings& s) { pointAt(api, s); });
        auto& w = *f.w;
        // A marker: if a refused copy ran during the download, or anything touched the clipboard
        // after the callback, this text would be gone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));

        QStringList logDuring;
        int favouritesDuring = 0;
        QString cellCopied, titleShown;
        // While the second page is held back: the window takes every command.
        whenLogShows(w, offsetLine(0), [&] {
            // The list grows during the download, so the log is measured from here: none of the
            // commands below may add a line to it.
            const int before = w.logLines().size();
            // The commands allowed now act on the row the user highlights.
            selectGame(w, 2);
            titleShown = ui(w).DBEdit2->text();
            ui(w).Edit1->setText(QStringLiteral("Go"));
            QTest::keyClick(ui(w).Edit1, Qt::Key_Return);
            ui(w).MenuItem2->trigger();
            ui(w).ActionKeyFind->trigger();
            ui(w).MenuItem3->trigger();
            ui(w).ActionAddGame->trigger();
            ui(w).ActionGameDelete->trigger();
            ui(w).btnCopy->click();
            ui(w).ActionSearchWeb->trigger();
            ui(w).ActionAddBook->trigger();
            // Counted at once, while the page is still held: the favourite is added then, not when
            // the download ends.
            favouritesDuring = ui(w).DBGrid2->model()->rowCount();
            // The favourites' Ctrl+C: the grid's own cell copy still works, the command does not.
            ui(w).DBGrid2->setFocus(Qt::MouseFocusReason);
            // The cell with the local name of Go. Outside a download this key ends with the title
            // on the clipboard; here the grid's copy of the cell stays, which is how the two are
            // told apart.
            ui(w).DBGrid2->setCurrentIndex(ui(w).DBGrid2->model()->index(0, 1));
            QTest::keyClick(ui(w).DBGrid2, Qt::Key_C, Qt::ControlModifier);
            cellCopied = QGuiApplication::clipboard()->text();
            // The marker goes back, so that the check after the download shows that the end of the
            // download leaves the clipboard alone.
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
            logDuring = w.logLines().mid(before);
            api.release();
        });
        ui(w).BtnGetList->click();
        QVERIFY(logDuring.isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(titleShown, QStringLiteral("Space Race 2"));
        // One address, for the row chosen during the download and not for Chess, which was current
        // when it began.
        QCOMPARE(f.opened, std::vector<std::string>{"https://search.test/search?q=Space%20Race%202"});
        QCOMPARE(favouritesDuring, 2);
        QCOMPARE(gridColumn(ui(w).DBGrid2, 0), (QStringList{"Go", "Space Race 2"}));
        QCOMPARE(cellCopied, QStringLiteral("바둑"));
        QVERIFY(!w.IsBusy());
        QCOMPARE(w.gameList().rowCount(), 4);
    }

    // A long list, its first row highlighted, a download between its pages:
    // the favourite added is that row, with its local name, whatever the
    // download's first page brought; no command stores an empty one.
    void aFavouriteAddedDuringADownloadIsTheHighlightedRow()
    {
        // The first page has a title that sorts before the whole numbered list and one that the
        // list already holds. Aardvark would shift the rows by one if the list were read anew in
        // the middle.
        FakeTopGames api([](int offset) {
            return FakeTopGames::json(offset == 0 ? R"({"_total": 200, "top": [{"game": {"name": "Aardvark"}},
                                                     {"game": {"name": "Title 007"}}]})"
                                                  : R"({"_total": 200, "top": []})");
        });
        api.hold(100);
        Harness h;
        pointAt(api, h.settings);
        std::vector<std::pair<std::string, std::string>> rows;
        // Numbered with three digits, so the order by name is the order by number. The longest
        // name has nine characters and fits the buffer with its end mark.
        for (int i = 0; i < 250; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Title %03d", i);
            rows.emplace_back(name, "이름 " + std::to_string(i));
        }
        h.seed(rows);
        // A row added without a title comes first.
        h.connect()->executeCommitted("insert into STREVOGDB (NAME, DESC) values (NULL, NULL)");
        auto& w = h.start();
        QApplication::setActiveWindow(&w);
        ui(w).DBGrid1->setFocus(Qt::MouseFocusReason);
        QCOMPARE(w.gameList().currentRow(), 0);
        QStringList said;
        whenLogShows(w, offsetLine(0), [&] {
            // From the list's own menu, as a right click opens it.
            whenTrue(&w, [&] { return ui(w).PopupMenu1->isVisible(); }, [&] {
                const int before = w.logLines().size();
                // Row 0 has no title: the command says so in one line and adds nothing. Row 1 is
                // Title 000, which is added without a line, so said holds a single entry.
                ui(w).ActionAddBook->trigger();  // the row without a title
                selectGame(w, 1);
                ui(w).ActionAddBook->trigger();
                said = w.logLines().mid(before);
                ui(w).PopupMenu1->close();
                api.release();
            });
            // The event goes to the grid's viewport, at the middle of its first cell, with the
            // matching screen position. The wait for the menu was set up before it, as the menu's
            // own loop may run inside this call.
            QWidget* grid = ui(w).DBGrid1->viewport();
            const QPoint at = ui(w).DBGrid1->visualRect(ui(w).DBGrid1->model()->index(0, 0)).center();
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at, grid->mapToGlobal(at));
            QApplication::sendEvent(grid, &menu);
        });
        ui(w).BtnGetList->click();
        QVERIFY(!w.IsBusy());
        QCOMPARE(said, QStringList{q(msg::rsnofavouritetitle)});
        // One favourite, with its own local name: neither Aardvark from the first page nor a
        // neighbour of the highlighted row.
        QCOMPARE(gridColumn(ui(w).DBGrid2, 0), QStringList{"Title 000"});
        QCOMPARE(gridColumn(ui(w).DBGrid2, 1), QStringList{q("이름 0")});
    }

    // Delete and remove are offered exactly while their list has a row, from the moment it has one.
    void deleteAndRemoveFollowTheirLists()
    {
        Fixture f(false);
        auto& w = *f.w;
        DialogAnswerer answers(QMessageBox::Yes);
        // The pair is delete, then remove. It goes from neither, to delete alone once a title is
        // added, to both with a favourite, and back the same way as the lists empty.
        auto offered = [&] { return std::pair{ui(w).ActionGameDelete->isEnabled(), ui(w).ActionDelBook->isEnabled()}; };
        QCOMPARE(offered(), std::pair(false, false));
        ui(w).ActionAddGame->trigger();
        typeText(ui(w).DBEdit2, QStringLiteral("Chess"));
        ui(w).BtnPost->click();
        QCOMPARE(offered(), std::pair(true, false));
        ui(w).ActionAddBook->trigger();
        QCOMPARE(offered(), std::pair(true, true));
        ui(w).ActionDelBook->trigger();
        QCOMPARE(offered(), std::pair(true, false));
        ui(w).ActionGameDelete->trigger();
        QCOMPARE(offered(), std::pair(false, false));
        // One question for removing the favourite and one for deleting the title; adding them
        // asked nothing.
        QCOMPARE(answers.texts().size(), 2);
    }

    // Titles come from the network: a box shows one as it is spelt, never as markup.
    void boxesShowTitlesAsPlainText()
    {
        Harness h;
        // Both texts would look different if a label took them for markup: the title would turn
        // bold without its tags, and the local name would become a picture.
        h.seed({{"<b>Bold</b>", "<img src=x>"}});
        auto& w = h.start();
        ui(w).ActionAddBook->trigger();
        messagebox::answerAll(QMessageBox::NoButton);  // the real boxes, answered by hand below
        QStringList shown;
        // Has to be armed before each command, because a real box keeps the command from
        // returning. It reads the label Qt gives its message boxes and then presses No, so the row
        // and the favourite both stay.
        auto answerNo = [&] {
            whenTrue(&w, [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                // A label that is not set to plain text is noted with a mark in front, so the
                // comparison fails even where its text is the same.
                shown << (label->textFormat() == Qt::PlainText ? label->text() : QStringLiteral("rich: ") + label->text());
                box->button(QMessageBox::No)->click();
            });
        };
        answerNo();
        ui(w).ActionGameDelete->trigger();
        answerNo();
        ui(w).ActionDelBook->trigger();
        // Goes back to automatic answers before the window is taken down, so a later box would not
        // wait for somebody to press a button.
        messagebox::answerAll(QMessageBox::Ok);
        const QString question = q(msg::formatMessage(msg::rsdeletequery, std::string("<b>Bold</b>")));
        // Deleting the title and removing the favourite ask with the same sentence, so the same
        // text is expected twice.
        QCOMPARE(shown, (QStringList{question, question}));
        QCOMPARE(w.gameList().rowCount(), 1);
    }

    // A page the service holds back: the window paints and takes commands meanwhile, and stops on request.
    void stalledFirstPageKeepsTheWindowAlive()
    {
        FakeTopGames stalled([](int) { return FakeTopGames::json("{}"); });
        // The very first page is kept back, so there is no total yet and no title has come in.
        stalled.hold(0);
        Fixture f(true, [&](Settings& s) { pointAt(stalled, s); });
        auto& w = *f.w;
        // Counts the paint events that pass by and lets them through, as false means not handled:
        // the log still paints itself.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        bool checked = false;
        whenTrue(&w, [&] { return stalled.holding(); }, [&] {  // the page is being awaited
            auto* bar = w.findChild<QProgressBar*>("DownloadProgress");
            auto* stop = w.findChild<QPushButton*>("BtnStop");
            QVERIFY(bar->isVisible() && stop->isVisible());
            QCOMPARE(bar->maximum(), 0);  // busy: no total yet
            QCOMPARE(stop->text(), QStringLiteral("중지"));
            QCOMPARE(stop->geometry().right(), ui(w).Memo1->geometry().right());  // at the right edge
            ui(w).ActionSearchWeb->trigger();
            QCOMPARE(f.opened.size(), size_t(1));  // at once, not when the page ends
            ui(w).Memo1->viewport()->installEventFilter(&counter);
            // Asks for a repaint, which Qt delivers from the event loop. A window stuck waiting
            // for the page would never come to it, and the counter would stay at 0.
            ui(w).Memo1->viewport()->update();
            QTRY_VERIFY(counter.paints > 0);
            QVERIFY(w.IsBusy());
            checked = true;
            stop->click();
        });
        ui(w).BtnGetList->click();
        QVERIFY(checked);
        // The first log line is from the start of the window and is skipped. A stop before any
        // page gives no page line, and the closing line counts nothing.
        QCOMPARE(w.logLines().mid(1), (QStringList{q(msg::rsgetlist), q(msg::rsdownloadstopped),
                                                   q(msg::formatMessage(msg::rslistresult, 0, 0))}));
        QVERIFY(!w.IsBusy());
        QVERIFY(!w.findChild<QProgressBar*>("DownloadProgress")->isVisible());
        QVERIFY(!w.findChild<QPushButton*>("BtnStop")->isVisible());
    }

    void escapeStopsALaterPageAndProgressCounts()
    {
        // 300 titles at 100 a page make three pages. With the second held back, the bar stands at
        // 1 of 3 and shows that as its text.
        FakeTopGames api([](int) { return FakeTopGames::json(R"({"_total": 300, "top": [{"name": "Bridge"}]})"); });
        api.hold(100);
        Fixture f(true, [&](Settings& s) { pointAt(api, s); });
        auto& w = *f.w;
        QString shown;
        whenLogShows(w, offsetLine(0), [&] {
            auto* bar = w.findChild<QProgressBar*>("DownloadProgress");
            shown = QStringLiteral("%1 %2 %3").arg(bar->value()).arg(bar->maximum()).arg(bar->text());
            // Sent to the window itself and not to a box or a button: Escape stops the download
            // from anywhere, as the stop button does.
            QTest::keyClick(&w, Qt::Key_Escape);
        });
        ui(w).BtnGetList->click();
        QCOMPARE(shown, QStringLiteral("1 3 1 / 3"));
        // The page that was read is kept and counted: its new title has a line before the page's
        // own, then come the stop and a result of one. The held page leaves no trace.
        QCOMPARE(w.logLines().mid(1), (QStringList{q(msg::rsgetlist), q(std::string(msg::rsnewgametitle) + "Bridge"),
                                                   offsetLine(0), q(msg::rsdownloadstopped),
                                                   q(msg::formatMessage(msg::rslistresult, 1, 1))}));
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Bridge", "Chess", "Go", "Space Race 2"}));
        QCOMPARE(ui(w).DBEdit2->text(), QStringLiteral("Bridge"));
    }

    void copyTakesTheActiveListsTitle()
    {
        Fixture f;
        auto& w = *f.w;
        auto* clip = QGuiApplication::clipboard();
        selectGame(w, 2);

        ui(w).btnCopy->click();
        QCOMPARE(clip->text(), QStringLiteral("Space Race 2"));

        // The favourites' Ctrl+C: the grid copies its cell, then the game name wins.
        ui(w).DBGrid2->setFocus(Qt::MouseFocusReason);
        // This cell holds 바둑, the local name. Expecting Go afterwards proves that the command ran
        // after the grid's own copy and replaced it.
        ui(w).DBGrid2->setCurrentIndex(ui(w).DBGrid2->model()->index(0, 1));
        QTest::keyClick(ui(w).DBGrid2, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clip->text(), QStringLiteral("Go"));

        // The game list's Ctrl+C is only the grid's own: the current cell.
        ui(w).DBGrid1->setFocus(Qt::MouseFocusReason);
        ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(2, 1));
        QTest::keyClick(ui(w).DBGrid1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clip->text(), QStringLiteral("우주"));

        // Alt+C, from the game list and from the search box.
        clip->clear();
        QTest::keyClick(ui(w).DBGrid1, Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(clip->text(), QStringLiteral("Space Race 2"));  // the button's access key clicks a moment later
        ui(w).Edit1->setFocus();
        ui(w).Edit1->setText(QStringLiteral("sel"));
        ui(w).Edit1->selectAll();
        QTest::keyClick(ui(w).Edit1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clip->text(), QStringLiteral("sel"));  // the box's own copy
        clip->clear();
        QTest::keyClick(ui(w).Edit1, Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(clip->text(), QStringLiteral("Space Race 2"));

        // The search box has the focus here, but the active list is still the game list, and copy
        // takes its title from there.
        ui(w).MenuItem8->trigger();  // still the game list: the box is not a grid
        QCOMPARE(clip->text(), QStringLiteral("Space Race 2"));
    }

    // The local name, from either list, by its key and from both menus; an
    // empty one copies nothing and says so; refused while editing, as copy.
    void copyLocalNameFromEitherList()
    {
        Fixture f;
        auto& w = *f.w;
        auto* clip = QGuiApplication::clipboard();
        selectGame(w, 2);
        QTest::keyClick(ui(w).DBGrid1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(clip->text(), QStringLiteral("우주"));

        ui(w).DBGrid2->setFocus(Qt::MouseFocusReason);
        selectFavourite(w, 0);
        clip->clear();
        ui(w).ActionCopyLocalName->trigger();  // as from the favourites' menu
        QCOMPARE(clip->text(), QStringLiteral("바둑"));
        QVERIFY(ui(w).PopupMenu2->actions().contains(ui(w).ActionCopyLocalName));

        // A title without one.
        ui(w).DBGrid1->setFocus(Qt::MouseFocusReason);
        ui(w).ActionAddGame->trigger();
        typeText(ui(w).DBEdit2, QStringLiteral("Tetris"));
        // Saved with the local name left empty, which is allowed. Tetris becomes the current row,
        // so the next key acts on it.
        QTest::keyClick(ui(w).DBEdit1, Qt::Key_Return);
        // An empty local name must not empty the clipboard: the old text stays, and the log names
        // the title that has no local name.
        clip->setText(QStringLiteral("old"));
        const int before = f.logSize();
        QTest::keyClick(ui(w).DBGrid1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(clip->text(), QStringLiteral("old"));
        QCOMPARE(w.logLines().mid(before), QStringList{q(msg::formatMessage(msg::rsnolocalname, "Tetris"))});

        // While a row is edited, nothing.
        ui(w).MenuItem3->trigger();
        ui(w).ActionCopyLocalName->trigger();
        QCOMPARE(clip->text(), QStringLiteral("old"));
        // Still the one line from before the edit: the refusal during an edit says nothing at all.
        QCOMPARE(f.logSize(), before + 1);
        ui(w).BtnRollback->click();
    }

    // The current row into the broadcast file, from either list, by Ctrl+B
    // and the menus, during an edit too; the settings' form and path; a
    // file that cannot be written says why and changes nothing else.
    void broadcastFileHoldsTheChosenRow()
    {
        // A file that cannot be opened gives "(none)", which keeps a missing file apart from one
        // that is there but empty.
        const auto held = [](const QString& file) {
            QFile r(file);
            return r.open(QIODevice::ReadOnly) ? QString::fromUtf8(r.readAll()) : QStringLiteral("(none)");
        };
        // The log names the text shown and the file it went to, the path written with the system's
        // own separators.
        const auto line = [](const char* text, const QString& file) {
            return q(msg::formatMessage(msg::rsbroadcast,
                                        std::string(text) + " (" + QDir::toNativeSeparators(file).toStdString() + ")"));
        };
        {
            Fixture f;
            auto& w = *f.w;
            // With no path set, the file lies in the data folder under this name.
            const QString file = f.h.programDir.filePath(QStringLiteral("now-playing.txt"));
            selectGame(w, 2);
            QTest::keyClick(ui(w).DBGrid1, Qt::Key_B, Qt::ControlModifier);
            QCOMPARE(held(file), QStringLiteral("우주"));
            QCOMPARE(w.logLines().last(), line("우주", file));

            ui(w).DBGrid2->setFocus(Qt::MouseFocusReason);
            selectFavourite(w, 0);
            QVERIFY(ui(w).PopupMenu2->actions().contains(ui(w).ActionBroadcast));
            ui(w).ActionBroadcast->trigger();
            QCOMPARE(held(file), QStringLiteral("바둑"));

            // A title without a local name shows the title; an edit does not stop it.
            ui(w).DBGrid1->setFocus(Qt::MouseFocusReason);
            ui(w).ActionAddGame->trigger();
            typeText(ui(w).DBEdit2, QStringLiteral("Tetris"));
            QTest::keyClick(ui(w).DBEdit1, Qt::Key_Return);
            ui(w).MenuItem3->trigger();
            // The key is pressed inside the box being edited, whose local name is empty, so the
            // title is written. The edit remains open until the cancel below.
            QTest::keyClick(ui(w).DBEdit1, Qt::Key_B, Qt::ControlModifier);
            QCOMPARE(held(file), QStringLiteral("Tetris"));
            QCOMPARE(w.logLines().last(), line("Tetris", file));
            ui(w).BtnRollback->click();
        }
        {
            Fixture f(true, [](Settings& s) {
                // %t is the title, %k the local name and %% a single percent sign; %x has no
                // meaning and stays as written. For Chess this gives "Chess - 체스 (100%, %x)".
                s.file.broadcastForm = "%t - %k (100%%, %x)";
                s.file.broadcastPath = "live/now.txt";  // from the data folder
            });
            auto& w = *f.w;
            const QString file = f.h.programDir.filePath(QStringLiteral("live/now.txt"));
            selectGame(w, 0);
            // The folder live does not exist and is not made by the program, so the first try
            // fails with one line that names the file. The same key works as soon as the folder is
            // there.
            const int before = f.logSize();
            QTest::keyClick(ui(w).DBGrid1, Qt::Key_B, Qt::ControlModifier);
            QCOMPARE(f.logSize(), before + 1);
            const QString failed = w.logLines().last();
            QVERIFY2(failed.startsWith(q(msg::formatMessage(msg::rsbroadcastfailed, ""))), qPrintable(failed));
            QVERIFY2(failed.contains(QStringLiteral("now.txt")), qPrintable(failed));
            QVERIFY(!QFileInfo::exists(file));
            QCOMPARE(w.gameList().currentRow(), 0);

            QVERIFY(QDir(f.h.programDir.path()).mkdir(QStringLiteral("live")));
            QTest::keyClick(ui(w).DBGrid1, Qt::Key_B, Qt::ControlModifier);
            QCOMPARE(held(file), QStringLiteral("Chess - 체스 (100%, %x)"));
            QCOMPARE(w.logLines().last(), line("Chess - 체스 (100%, %x)", file));
        }
    }

    // A reader polling the file while it is written 200 times sees one whole
    // text or the other, never a part.
    void broadcastFileIsNeverSeenHalfWritten()
    {
        QTemporaryDir dir;
        const std::string file = dir.filePath(QStringLiteral("now-playing.txt")).toStdString();
        std::string longText;
        // 3000 syllables of three bytes make 9000 bytes, against two for the other text. A file
        // caught half written would equal neither.
        for (int i = 0; i < 3000; ++i) longText += "가";
        const std::string texts[] = {"Go", longText};
        std::string error;
        // Written once before the reader starts, so there is a whole text to find from its first
        // look.
        QVERIFY(nowplaying::write(file, texts[0], error));
        std::atomic<bool> done{false};
        std::atomic<int> reads{0}, torn{0};
        std::thread reader([&] {
            while (!done) {
                QFile r(QString::fromStdString(file));
                if (!r.open(QIODevice::ReadOnly)) continue;  // between a replace's steps on some systems
                const QByteArray got = r.readAll();
                r.close();
                ++reads;
                if (got != QByteArray::fromStdString(texts[0]) && got != QByteArray::fromStdString(texts[1])) ++torn;
#ifdef _WIN32
                // There a reader that has the file open holds back its replace;
                // a broadcasting program reads now and then, not without a pause.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
            }
        });
        int failed = 0;
        // The two texts take turns, so each write changes the whole contents and gives the reader
        // a fresh chance to see a mixture.
        for (int i = 0; i < 200; ++i)
            if (!nowplaying::write(file, texts[i % 2], error)) ++failed;
        done = true;
        // The reader is joined before its counts are judged, so no read is still under way, and
        // before the variables it refers to go.
        reader.join();
        QCOMPARE(failed, 0);
        QCOMPARE(torn.load(), 0);
        // Without a single successful read, zero torn texts would prove nothing.
        QVERIFY(reads > 0);
    }

    // Copy on an empty list puts an empty text on the clipboard, where the old one is gone, and
    // the web search opens the search page with nothing after q=. Neither command refuses.
    void copyAndSearchOnAnEmptyList()
    {
        Fixture f(false);
        auto& w = *f.w;
        QGuiApplication::clipboard()->setText(QStringLiteral("old"));
        ui(w).btnCopy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        ui(w).ActionSearchWeb->trigger();
        QCOMPARE(f.opened, std::vector<std::string>{"https://search.test/search?q="});
    }

    void webSearchEncodesEveryByteByTheTable()
    {
        struct Case {
            std::string title, encoded;
        };
        const Case cases[] = {
            {"Space Race 2", "Space%20Race%202"},
            {"R&D: Lab-7", "R%26D%3A%20Lab-7"},
            {"가나다", "%EA%B0%80%EB%82%98%EB%8B%A4"},
            {"100%", "100%25"},
            {"!$'()*,-._~", "!$'()*,-._~"},
            {"a+b/c?d=e#f\"g", "a%2Bb%2Fc%3Fd%3De%23f%22g"},
        };
        // Whole titles first. The Korean one shows that the encoding goes by UTF-8 bytes: three
        // syllables become nine encoded bytes.
        for (const auto& c : cases) QCOMPARE(websearch::encodeUrlElement(c.title), c.encoded);

        // Every byte value, range by range as the address rules list them.
        struct Range {
            int from, to;
            bool encoded;
        };
        // The ranges have to follow one another without a gap from 0x00 to 0xFF. The loop checks
        // that each begins where the one before ended, so a mistake in the table itself shows as
        // well.
        const Range table[] = {{0x00, 0x1F, true},  {0x20, 0x20, true},  {0x21, 0x21, false}, {0x22, 0x23, true},
                               {0x24, 0x24, false}, {0x25, 0x26, true},  {0x27, 0x2A, false}, {0x2B, 0x2B, true},
                               {0x2C, 0x2E, false}, {0x2F, 0x2F, true},  {0x30, 0x39, false}, {0x3A, 0x40, true},
                               {0x41, 0x5A, false}, {0x5B, 0x5E, true},  {0x5F, 0x5F, false}, {0x60, 0x60, true},
                               {0x61, 0x7A, false}, {0x7B, 0x7D, true},  {0x7E, 0x7E, false}, {0x7F, 0xFF, true}};
        int encoded = 0;
        int next = 0;
        for (const Range& r : table) {
            QCOMPARE(r.from, next);  // the table covers every byte once
            for (int b = r.from; b <= r.to; ++b) {
                // A text of one byte, the zero byte included, which is why the length is given.
                // Bytes from 0x80 on are encoded one by one although alone they are not valid
                // UTF-8.
                const std::string in(1, static_cast<char>(b));
                const std::string out = websearch::encodeUrlElement(in);
                if (!r.encoded) {
                    QCOMPARE(out, in);
                    continue;
                }
                ++encoded;
                QCOMPARE(out.size(), size_t(3));
                QCOMPARE(out[0], '%');
                const QByteArray digits = QByteArray::fromStdString(out.substr(1));
                // The digits must be capital letters where they are letters: 0x2F has to give %2F
                // and not %2f. Reading them back as hexadecimal must return the byte.
                QCOMPARE(digits, digits.toUpper());
                QCOMPARE(digits.toInt(nullptr, 16), b);
            }
            next = r.to + 1;
        }
        QCOMPARE(next, 256);
        // The sum of the encoded ranges: 54 bytes below 0x7F and the 129 from there to 0xFF. The
        // other 73 pass unchanged.
        QCOMPARE(encoded, 183);
        QCOMPARE(websearch::searchAddress("www.google.com", "R&D: Lab-7"),
                 std::string("https://www.google.com/search?q=R%26D%3A%20Lab-7"));
    }

    void webSearchFromBothMenus()
    {
        Fixture f;
        auto& w = *f.w;
        selectGame(w, 2);
        closeMenuSoon();
        // Opening a list's menu makes that list the active one, so the same command takes Space
        // Race 2 the first time and Go the second. The menu is closed by the timer before the
        // action is triggered.
        emit ui(w).DBGrid1->customContextMenuRequested(QPoint(5, 5));
        ui(w).ActionSearchWeb->trigger();
        closeMenuSoon();
        emit ui(w).DBGrid2->customContextMenuRequested(QPoint(5, 5));
        ui(w).ActionSearchWeb->trigger();
        QCOMPARE(f.opened, (std::vector<std::string>{"https://search.test/search?q=Space%20Race%202",
                                                     "https://search.test/search?q=Go"}));
    }

    void tabWalksTheFavouritesCellByCellThenLeaves()
    {
        Fixture f;
        auto& w = *f.w;
        selectGame(w, 0);
        // Added after Go, so the favourites read Go, Chess in the order they were made and not by
        // name. Four cells make three steps inside the grid, and the fourth Tab leaves it.
        ui(w).ActionAddBook->trigger();  // two favourites: Go, Chess
        ui(w).DBGrid2->setFocus(Qt::MouseFocusReason);
        ui(w).DBGrid2->setCurrentIndex(ui(w).DBGrid2->model()->index(0, 0));
        QTest::keyClick(ui(w).DBGrid2, Qt::Key_Tab);
        QCOMPARE(ui(w).DBGrid2->currentIndex(), ui(w).DBGrid2->model()->index(0, 1));
        QTest::keyClick(ui(w).DBGrid2, Qt::Key_Tab);
        QCOMPARE(ui(w).DBGrid2->currentIndex(), ui(w).DBGrid2->model()->index(1, 0));
        QTest::keyClick(ui(w).DBGrid2, Qt::Key_Tab);
        QVERIFY(ui(w).DBGrid2->hasFocus());
        QTest::keyClick(ui(w).DBGrid2, Qt::Key_Tab);  // from the last cell
        QVERIFY(ui(w).Memo1->hasFocus());

        // The game list's Tab goes straight on to the next control.
        ui(w).DBGrid1->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(ui(w).DBGrid1, Qt::Key_Tab);
        QVERIFY(ui(w).BtnGetList->hasFocus());
    }

    void menusHoldTheirItemsInOrder()
    {
        Fixture f;
        auto& w = *f.w;
        // One text per entry: the caption, a bar and the shortcut, with nothing after the bar
        // where there is none, and a dash for a separator. An entry moved, renamed or given
        // another key changes the list.
        auto captions = [](QMenu* m) {
            QStringList out;
            for (QAction* a : m->actions())
                out << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') + a->shortcut().toString());
            return out;
        };
        QCOMPARE(captions(ui(w).PopupMenu1),
                 (QStringList{"복사|Alt+C", "한국어 이름 복사|Ctrl+Shift+C", "다음 찾기|F3", "이름 편집|", "찾기|Ctrl+F",
                              "즐찾 추가|", "웹 검색|", "방송 화면에 표시|Ctrl+B", "추이 보기|F4", "-", "게임 추가|", "게임 항목 지우기|", "게임 숨기기|Ctrl+H", "숨긴 게임...|",
                              "목록 내보내기...|", "목록 불러오기...|", "-",
                              "설정...|Ctrl+,"}));
        // Copy shows Ctrl+C here and Alt+C in the game list's menu, in line with the copy test: in
        // the game list Ctrl+C belongs to the grid and copies the current cell.
        QCOMPARE(captions(ui(w).PopupMenu2),
                 (QStringList{"복사|Ctrl+C", "한국어 이름 복사|Ctrl+Shift+C", "웹 검색|", "방송 화면에 표시|Ctrl+B", "-",
                              "즐찾 제거|"}));
    }
};

// Supplies main with the application object the widgets need. The class is declared in a source
// file, so the code moc makes for it is included after it.
QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
