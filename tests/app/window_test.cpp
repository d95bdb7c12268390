// The program's window: start-up, first-run import, favourites, the fetch
// button and closing, driven for real on the offscreen platform.
#include "data_places.h"
#include "error_box.h"
#include "fb_client.h"
#include "messages.h"
#include "single_instance.h"
#include "window_harness.h"

#include <QClipboard>
#include <QHeaderView>
#include <QScreen>
#include <QtTest>

#include <cstring>
#include <filesystem>
#include <fstream>

using testsupport::FakeTopGames;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
// Expected lines are built with the program's own formatter and message constants, so a change of
// wording in messages.h does not break the comparisons; what is tested is which message appears
// and with which numbers.
QString countLine(int n) { return q(msg::formatMessage(msg::rsgetresultlistn, n)); }

// Each 가 takes three bytes in UTF-8, so syllables(67) is 201 bytes and syllables(66) is 198. The
// import test needs this to land on either side of a byte limit with text that could be cut in the
// middle of a character.
std::string syllables(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "가";
    return s;
}

}  // namespace

// Qt Test runs each private slot as a test; one ending in _data fills the table of rows for the
// slot of the same name. A slot that starts the window declares a Harness first, which gives it
// its own program, current and settings folders. Locals are destroyed in reverse order, so a fake
// service or DialogAnswerer declared after the Harness is gone before the Harness closes the
// window, and by then the message boxes are answered with Ok again.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void layoutAndStartState()
    {
        Harness h;
        auto& w = h.start();
        QCOMPARE(w.windowTitle(), QStringLiteral("Strevo 게임 이름 리스트"));
        QCOMPARE(w.size(), QSize(587, 496));
        QCOMPARE(w.minimumSize(), QSize(400, 390));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(ui(w).btnCopy->text(), QStringLiteral("복사(&C)"));
        QCOMPARE(ui(w).BtnGetList->text(), QStringLiteral("게임 명칭 가져오기"));
        // isVisible() is true only when the parents are shown too, so these checks depend on
        // start() having called show().
        QVERIFY(ui(w).DBEdit2->isVisible() && ui(w).DBEdit2->isReadOnly());
        // The edit fields and the post and rollback buttons are hidden until an edit begins;
        // DBEdit2, the read-only title, is what shows in their place.
        QVERIFY(!ui(w).DBEdit3->isVisible() && !ui(w).DBEdit1->isVisible());
        QVERIFY(!ui(w).BtnPost->isVisible() && !ui(w).BtnRollback->isVisible());
        QVERIFY(!ui(w).DBGrid1->horizontalHeader()->isHidden());  // its titles sort the list
        QCOMPARE(ui(w).DBGrid2->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("이름"));
        QCOMPARE(w.activeGrid(), static_cast<QTableView*>(ui(w).DBGrid1));
        QCOMPARE(ui(w).DBEdit2->geometry(), QRect(40, 33, 465, 23));

        // Growing the window gives all extra height to the game list.
        w.resize(687, 596);
        // The window grew by 100 in both directions. The list now ends at 88 + 269 = 357, so the
        // button row at 365, the favourites at 397 and the log at 521 must have moved down while
        // keeping their own heights.
        QCOMPARE(ui(w).DBGrid1->geometry(), QRect(8, 88, 662, 269));
        QCOMPARE(ui(w).DBGrid2->geometry(), QRect(8, 397, 662, 114));
        QCOMPARE(ui(w).Memo1->geometry(), QRect(8, 521, 662, 59));
        QCOMPARE(ui(w).BtnGetList->geometry(), QRect(6, 365, 227, 25));
        QCOMPARE(ui(w).btnCopy->geometry(), QRect(611, 4, 59, 25));
        // The search field takes the extra width and the copy button moves with the right edge: 40
        // + 566 = 606, five pixels short of the button at 611.
        QCOMPARE(ui(w).Edit1->geometry(), QRect(40, 5, 566, 23));
    }

    // Both older lists lie in the current folder, and only the one with three fields may be read.
    // Of its six rows four survive: a repeated title is dropped even when its description differs,
    // and the empty title counts as a title like the others, so its second row goes too.
    void firstStartImportsOnlyTheThreeFieldFile()
    {
        Harness h;
        writeListFile(h.cwdFile("strevogamelistw.db"), listfiles::oldListWFieldDefs(),
                      {{"Chess", "체스", "ignored"},
                       {"Assassin's Creed", "어쌔신 크리드", ""},
                       {"Chess", "second desc", ""},
                       {"", "no title", ""},
                       {"", "again", ""},
                       {"Go", "", ""}});
        // A decoy: were this list imported as well, the count would be five and FromOld would be
        // among the rows.
        writeListFile(h.cwdFile("strevogamelist.db"), listfiles::oldListFieldDefs(), {{"FromOld", "x"}});
        auto& w = h.start();
        // The counter hears Show events through an event filter that start() installs before the
        // window exists, so a conversion window that was shown and hidden again within start() is
        // still counted.
        QCOMPARE(h.conversionShows(), 1);
        QVERIFY(!h.conv->isVisible());
        QCOMPARE(w.logLines().last(), countLine(4));
        // The test opens its own connection only after the window has let go of the database.
        h.stop();

        auto c = h.connect();
        auto rows = c->executeCommitted("select NAME, DESC, ID from STREVOGDB order by ID").rows;
        QCOMPARE(rows.size(), size_t(4));
        const std::pair<std::string, std::string> want[] = {
            {"Chess", "체스"}, {"Assassin's Creed", "어쌔신 크리드"}, {"", "no title"}, {"Go", ""}};
        for (size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(store::valueText(rows[i][0]), want[i].first);
            QCOMPARE(store::valueText(rows[i][1]), want[i].second);
            QVERIFY(!store::isNull(rows[i][1]));  // empty text, not NULL
            // The IDs run 1 to 4 without a gap, in file order, so a dropped duplicate uses up no
            // ID.
            QCOMPARE(store::valueInt(rows[i][2]), int64_t(i + 1));
        }
    }

    // Installed or told by STREVOLIST_DATA_DIR, every file is in the data
    // folder: the database, the favourites and the older list.
    void dataFolderHoldsEveryFile()
    {
        Harness h;
        QTemporaryDir root;
        const std::string data = root.filePath(QStringLiteral("made/on/start")).toStdString();
        h.settings.dataDir = data;
        // The folder is made here because the older list has to be in it before the first start.
        QDir().mkpath(QString::fromStdString(data));
        writeListFile(data + "/strevogamelist.db", listfiles::oldListFieldDefs(), {{"FromData", "데이터"}});
        // The same file name in the current folder must be ignored once a data folder is set; the
        // grid check below expects FromData alone.
        writeListFile(h.cwdFile("strevogamelist.db"), listfiles::oldListFieldDefs(), {{"FromCwd", "x"}});
        auto& w = h.start();
        const std::string shown = QDir::toNativeSeparators(q(data)).toStdString();
        QCOMPARE(w.logLines().first(), q(msg::formatMessage(msg::rsdatafolder, shown)));
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), QStringList{QStringLiteral("FromData")});
        selectGame(w, 0);
        // Adding a favourite makes the window write its favourites file, which the loop below then
        // looks for in the data folder.
        ui(w).ActionAddBook->trigger();
        h.stop();
        for (const char* name : {"strevogamelistn.fdb", "strevogamefav.db"}) {
            QVERIFY2(std::filesystem::exists(data + "/" + name), name);
            QVERIFY2(!std::filesystem::exists(h.cwdFile(name)), name);
        }
        // databasePath() points beside the program, where the database would go without a data
        // folder.
        QVERIFY(!std::filesystem::exists(h.databasePath()));

        auto& again = h.start();
        // The folder is announced in the log on the first start only. The second start uses the
        // same settings, finds the database and favourites there, and says nothing about it.
        QVERIFY(!again.logLines().join(QLatin1Char('\n')).contains(QStringLiteral("데이터 폴더")));
        QCOMPARE(gridColumn(ui(again).DBGrid2, 0), QStringList{QStringLiteral("FromData")});
    }

    // Calls resolveDataPlaces directly, without a window. An explicit setting comes first;
    // otherwise a program folder that is the install folder, is missing or carries the installer's
    // mark sends everything to the user's data folder, and any other folder keeps the database
    // beside the program.
    void dataPlacesFollowOneRule()
    {
        QTemporaryDir program, user, other, installed;
        const std::string dir = program.path().toStdString();
        // Where the Windows installer put the program: writable, and marked.
        QFile(installed.filePath(QString::fromLatin1(kInstalledMark))).open(QIODevice::WriteOnly);
        const std::string marked = installed.path().toStdString();
        // Neither this folder nor the one named "set" is created by the test. The isDir() check in
        // the loop therefore also proves that resolving the places creates the folder it picks.
        const std::string userData = user.filePath(QStringLiteral("StrevoList")).toStdString();
        // The same folder by another name is still the install folder.
        const std::string link = other.filePath(QStringLiteral("bin")).toStdString();
#ifdef _WIN32
        qInfo("skipped on Windows: case \"the install folder by a link\": a symbolic link needs a privilege there");
#else
        std::filesystem::create_directory_symlink(dir, link);
#endif
        struct Case {
            const char* what;
            std::string programDir, setting, installBin;
            std::string databaseDir, filesDir;
        };
        const std::string set = other.filePath(QStringLiteral("set")).toStdString();
        // The columns are the label, program folder, setting and install folder, then the expected
        // database folder and files folder. An empty files folder means that the other files are
        // named relative to the current folder.
        const Case cases[] = {
            {"a folder of its own", dir, "", "/usr/local/bin", dir, ""},
            {"the install folder", dir, "", dir, userData, userData},
            {"the install folder by a link", link, "", dir, userData, userData},
            {"a folder that is not there", dir + "/gone", "", "/usr/local/bin", userData, userData},
            {"a folder the installer marked", marked, "", "/usr/local/bin", userData, userData},
            {"the setting wins", dir, set, dir, set, set},
        };
        for (const auto& c : cases) {
            // Skips the link case where no link could be made. The second condition keeps the
            // "/gone" case running, since its folder is missing on purpose.
            if (!std::filesystem::exists(c.programDir) && c.programDir == link) continue;
            const DataPlaces p = resolveDataPlaces(c.programDir, c.setting, c.installBin, userData);
            QVERIFY2(p.databaseDir == c.databaseDir, c.what);
            QVERIFY2(p.filesDir == c.filesDir, c.what);
            // dataFolder must be true exactly when a files folder was chosen: false for the first
            // case, true for the other five.
            QVERIFY2(p.dataFolder == !c.filesDir.empty(), c.what);
            if (p.dataFolder) QVERIFY2(QFileInfo(QString::fromStdString(p.databaseDir)).isDir(), c.what);
        }
        // Default-constructed places leave a name as it is, so the file is looked for in the
        // current folder.
        QCOMPARE(DataPlaces{}.file("strevogamefav.db"), std::string("strevogamefav.db"));
    }

    // With no three-field file present, the two-field list is the one imported; column 1 of the
    // grid holds its local name.
    void firstStartWithTheTwoFieldFile()
    {
        Harness h;
        writeListFile(h.cwdFile("strevogamelist.db"), listfiles::oldListFieldDefs(), {{"Old", "옛 이름"}});
        auto& w = h.start();
        QCOMPARE(gridColumn(ui(w).DBGrid1, 1), QStringList{QStringLiteral("옛 이름")});
    }

    // The first start finds nothing to import but still creates the database. Its existence marks
    // the first start as done, so a list that turns up afterwards is ignored.
    void laterStartsNeverImport()
    {
        Harness h;
        h.start();
        h.stop();
        writeListFile(h.cwdFile("strevogamelistw.db"), listfiles::oldListWFieldDefs(), {{"Late", "", ""}});
        auto& w = h.start();
        // The counter belongs to the Harness and is not reset by stop(), so zero covers both
        // starts.
        QCOMPARE(h.conversionShows(), 0);
        QCOMPARE(w.logLines().last(), countLine(0));
    }

    // Text that is too long is treated differently by field: a description of 201 bytes is cut and
    // its row kept, while a row whose title has 201 characters is left out. Either is named in the
    // log, and the rows around them still arrive, which gives three of four.
    void importTakesWhatFitsAndNamesWhatItChanged()
    {
        Harness h;
        const std::string longTitle(201, 't');
        writeListFile(h.cwdFile("strevogamelistw.db"), listfiles::oldListWFieldDefs(),
                      {{"Before", "ok", ""}, {"TooLong", syllables(67), ""}, {longTitle, "x", ""}, {"After", "", ""}});
        auto& w = h.start();
        // The grid is sorted by title, not by file order, so TooLong is the last row; the check
        // after the restart relies on that.
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"After", "Before", "TooLong"}));
        QCOMPARE(w.logLines(), (QStringList{q(msg::formatMessage(msg::rsimportcut, std::string("TooLong"))),
                                            q(msg::formatMessage(msg::rsimportskipped, longTitle)), countLine(3)}));
        h.stop();
        auto& again = h.start();
        QCOMPARE(again.logLines().last(), countLine(3));
        // A cut at 200 bytes would leave two bytes of the 67th syllable behind. The import goes
        // back to 66 syllables, 198 bytes.
        QCOMPARE(gridColumn(ui(again).DBGrid1, 1).last(), q(syllables(66)));  // cut at a whole character
    }

    void damagedOlderListIsReportedAndLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a list file") << QByteArray("garbage, not a list");
        // A well-formed list file with one field too few: reading it succeeds as such, but it does
        // not have the shape of an older list.
        listfiles::MemTable one({{"OnlyField", listfiles::ftString, 300, false}});
        one.open();
        one.append();
        one.setFieldText(0, "title");
        one.post();
        QTemporaryDir dir;
        const std::string file = dir.filePath("one").toStdString();
        one.saveToFile(file);
        std::ifstream in(file, std::ios::binary);
        // The row carries the bytes and not the path, because the temporary folder is deleted when
        // this function returns, before the test itself runs.
        QTest::newRow("one field only") << QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    void damagedOlderListIsReportedAndLeftAlone()
    {
        QFETCH(QByteArray, bytes);
        Harness h;
        // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
        // before the window starts.
        std::ofstream(h.cwdFile("strevogamelistw.db"), std::ios::binary) << bytes.toStdString();
        auto& w = h.start();
        QCOMPARE(w.logLines(), (QStringList{q(msg::formatMessage(msg::rsoldlistunreadable, std::string("strevogamelistw.db"))),
                                            countLine(0)}));
        // The list is rejected before the conversion window would be shown. The log names the
        // file, the database is created empty, and the older list stays byte for byte as it was.
        QCOMPARE(h.conversionShows(), 0);
        h.stop();
        std::ifstream in(h.cwdFile("strevogamelistw.db"), std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), bytes.toStdString());
        QVERIFY(std::filesystem::exists(h.databasePath()));
    }

    void unfinishedFirstStartIsDoneAgain()
    {
        // What a first start killed while the conversion window showed leaves behind.
        Harness h;
        writeListFile(h.cwdFile("strevogamelist.db"), listfiles::oldListFieldDefs(), {{"Chess", "체스"}});
        // The path is the one used while a database is being made; its content here is no
        // database. The start has to discard it, build the database anew and import the list
        // again, leaving nothing at that path.
        std::ofstream(store::creationPath(h.databasePath()), std::ios::binary) << std::string(9000, 'z');
        auto& w = h.start();
        QCOMPARE(h.conversionShows(), 1);
        QCOMPARE(w.logLines().last(), countLine(1));
        QVERIFY(!std::filesystem::exists(store::creationPath(h.databasePath())));
    }

    // Meaningful on a real display with a window manager, where a window is
    // mapped a moment after it is shown; the test run gives it one.
    void conversionNoticeIsOnTheScreenDuringTheImport()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs a real display");
        Harness h;
        std::vector<std::vector<std::string>> rows;
        // Enough rows to keep the import running while the timer below gets its turns.
        for (int i = 0; i < 20000; ++i) rows.push_back({"Title " + std::to_string(i), "이름", ""});
        writeListFile(h.cwdFile("strevogamelistw.db"), listfiles::oldListWFieldDefs(), rows);

        // Looks at the screen itself whenever the running import lets events through.
        QImage lastSeen;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            // The timer is already running when start() creates the conversion window, so the
            // pointer can still be null on an early tick.
            if (!h.conv || !h.conv->noticeUp()) return;
            const QRect text(h.conv->StaticText1->mapToGlobal(QPoint(0, 0)), h.conv->StaticText1->size());
            // Grabbing from the screen, at the label's global position, captures what is really
            // displayed. Rendering the widget to an image would succeed even if the window had not
            // been drawn yet.
            lastSeen = QGuiApplication::primaryScreen()->grabWindow(0, text.x(), text.y(), text.width(), text.height()).toImage();
        });
        look.start(0);
        h.start();
        look.stop();
        QVERIFY(!lastSeen.isNull());
        int dark = 0, light = 0;
        for (int y = 0; y < lastSeen.height(); ++y)
            for (int x = 0; x < lastSeen.width(); ++x) {
                const int grey = qGray(lastSeen.pixel(x, y));
                // Each comparison adds 0 or 1. Greys from 90 to 170, such as the smoothed edges of
                // letters, count as neither dark nor light.
                dark += grey < 90;
                light += grey > 170;
            }
        // Dark letters on a light ground: the notice is drawn, not a black or empty box.
        QVERIFY2(dark > 50 && light > lastSeen.width() * lastSeen.height() / 2,
                 qPrintable(QStringLiteral("dark %1, light %2").arg(dark).arg(light)));
    }

    // The logged count must be that of the whole table, so the table is made much longer than the
    // grid can show.
    void countCoversTheWholeList()
    {
        Harness h;
        h.createDatabase();
        {
            auto c = h.connect();
            store::Transaction tr(*c);
            auto insert = c->prepare(tr, "insert into STREVOGDB (NAME) values (?)");
            // Counting from 100000 keeps all titles the same length, so their order as text is
            // also their numeric order and Title 100000 is the first row.
            for (int i = 0; i < 5000; ++i) insert->execute(tr, {"Title " + std::to_string(100000 + i)});
            tr.commit();
        }
        auto& w = h.start();
        QCOMPARE(w.logLines().last(), countLine(5000));
        QCOMPARE(w.gameList().currentRow(), 0);
        QCOMPARE(ui(w).DBEdit2->text(), QStringLiteral("Title 100000"));
    }

    void missingEngineShowsOneErrorBox()
    {
        Harness h;
        h.settings.fbClient = "/nonexistent/libfbclient.so";
        // Declared before start(), since its constructor empties the record of boxes asked;
        // created later, it could wipe out the one under test.
        DialogAnswerer answers(QMessageBox::Ok);
        auto& w = h.start();
        // The box is not expected by the time start() returns, so the check runs the event loop
        // until it has been recorded. Exactly one box may appear, although neither the list nor
        // the favourites can be opened.
        QTRY_COMPARE(answers.texts().size(), 1);
        QVERIFY(answers.texts()[0].contains(QStringLiteral("/nonexistent/libfbclient.so")));
        QVERIFY(answers.texts()[0].endsWith(QLatin1Char('.')));
        QCOMPARE(ui(w).DBGrid1->model()->rowCount(), 0);
        QVERIFY(!w.favourites().table().isActive());
        QVERIFY(w.logLines().join(QString()).isEmpty());
        QVERIFY(w.close());
    }

    // The full stop is added only where the text does not end in one, so no message gets two.
    void errorTextGetsAFullStop()
    {
        QCOMPARE(errorbox::messageText(QStringLiteral("broken")), QStringLiteral("broken."));
        QCOMPARE(errorbox::messageText(QStringLiteral("done.")), QStringLiteral("done."));
    }

    void favouritesSurviveARestartInOrder()
    {
        Harness h;
        h.createDatabase();
        {
            auto c = h.connect();
            const std::string longDesc(200, 'd');
            store::Transaction tr(*c);
            // The first element spells out its type because the list's element type is deduced
            // from it; the bare braces that follow are converted to that type.
            for (auto [n, d] : {std::pair<std::string, std::string>{"Alpha", "알파"}, {"Beta", longDesc}, {"Gamma", ""}})
                c->execute(tr, "insert into STREVOGDB (NAME, DESC) values (?, ?)", {n, d});
            tr.commit();
        }
        auto& w = h.start();
        // Starting alone writes no favourites file; the first change to the favourites does.
        QVERIFY(!std::filesystem::exists(h.cwdFile("strevogamefav.db")));
        // The game list is sorted, so rows 0, 1 and 2 are Alpha, Beta and Gamma. Favourites keep
        // the order in which they were added: Gamma, Alpha, Beta.
        for (int row : {2, 0, 2, 1}) {  // Gamma twice: kept once
            selectGame(w, row);
            ui(w).ActionAddBook->trigger();
        }
        QCOMPARE(gridColumn(ui(w).DBGrid2, 0), (QStringList{"Gamma", "Alpha", "Beta"}));
        QCOMPARE(ui(w).DBEdit3->text(), QStringLiteral("Beta"));

        // Removing asks first; No keeps it.
        DialogAnswerer answers(QMessageBox::No);
        selectFavourite(w, 1);
        ui(w).ActionDelBook->trigger();
        // value(0) yields an empty string when no box was asked, so a missing question shows up as
        // a failed comparison and not as an index out of range.
        QCOMPARE(answers.texts().value(0), q(msg::formatMessage(msg::rsdeletequery, std::string("Alpha"))));
        QVERIFY(answers.defaultIsYes().value(0) && answers.centredOverMain().value(0));
        QCOMPARE(ui(w).DBGrid2->model()->rowCount(), 3);
        answers.setAnswer(QMessageBox::Yes);
        ui(w).ActionDelBook->trigger();
        QCOMPARE(gridColumn(ui(w).DBGrid2, 0), (QStringList{"Gamma", "Beta"}));
        // Alpha was row 1; after its removal Beta moves up into that row and becomes the current
        // favourite.
        QCOMPARE(ui(w).DBEdit3->text(), QStringLiteral("Beta"));
        h.stop();

        // A row takes 611 bytes however long its text is: Gamma has no description and Beta has
        // 200 characters. The size is 86 + 611 for each row, here 1308, and the other favourites
        // tests count rows on disk the same way.
        QCOMPARE(std::filesystem::file_size(h.cwdFile("strevogamefav.db")), 82u + 2 * 611u + 4u);
        auto& again = h.start();
        QCOMPARE(gridColumn(ui(again).DBGrid2, 0), (QStringList{"Gamma", "Beta"}));
        QCOMPARE(gridColumn(ui(again).DBGrid2, 1), (QStringList{"", QString(200, QLatin1Char('d'))}));
    }

    // A favourite holds its own title and local name, taken when it was added. Changing the game
    // afterwards, adding the same title again or deleting the game leaves the favourite as it was.
    void favouriteKeepsItsCopyOfTheTitle()
    {
        Harness h;
        h.seed({{"Chess", "장기"}});
        auto& w = h.start();
        ui(w).ActionAddBook->trigger();
        selectGame(w, 0);
        ui(w).MenuItem3->trigger();
        ui(w).DBEdit1->setText(QStringLiteral("체스"));
        // setText() does not emit textEdited, so the signal is sent by hand to let the window
        // treat the new text as typed.
        emit ui(w).DBEdit1->textEdited(QStringLiteral("체스"));
        ui(w).BtnPost->click();
        ui(w).ActionAddBook->trigger();
        QCOMPARE(gridColumn(ui(w).DBGrid2, 1), QStringList{QStringLiteral("장기")});
        DialogAnswerer answers(QMessageBox::Yes);
        ui(w).DBGrid1->setFocus();
        ui(w).ActionGameDelete->trigger();
        QCOMPARE(w.gameList().rowCount(), 0);
        QCOMPARE(ui(w).DBGrid2->model()->rowCount(), 1);
        // An empty game list gives no favourite, and says so each time.
        ui(w).ActionAddBook->trigger();
        ui(w).ActionAddBook->trigger();
        QCOMPARE(gridColumn(ui(w).DBGrid2, 0), (QStringList{"Chess"}));
        // Only the last two lines are compared, because the earlier steps of the test have logged
        // lines of their own.
        QCOMPARE(w.logLines().mid(w.logLines().size() - 2),
                 (QStringList{q(msg::rsnofavouritetitle), q(msg::rsnofavouritetitle)}));
    }

    void damagedFavouritesAreSetAsideOnce_data()
    {
        using listfiles::FieldDef;
        using listfiles::ftString;
        // Builds a list file with one row in a folder that is deleted on return, and hands back
        // its bytes. The damaged rows can then be made in memory.
        auto file = [](const std::vector<FieldDef>& defs) {
            QTemporaryDir dir;
            const std::string name = dir.filePath("f").toStdString();
            writeListFile(name, defs, {std::vector<std::string>(defs.size(), "Kept")});
            std::ifstream in(name, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string good = file(listfiles::favouritesFieldDefs());
        // Overwrites four bytes of a copy of the good file, leaving the rest intact, so that each
        // row has a single bad value in its header. The row's name says which value the offset
        // hits.
        auto patched = [&](size_t at, int32_t v) {
            std::string b = good;
            std::memcpy(&b[at], &v, 4);
            return QByteArray::fromStdString(b);
        };
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a list file") << QByteArray("not a list file");
        QTest::newRow("absurd definition count") << patched(4, 0x7fffffff);
        QTest::newRow("negative name length") << patched(8, -5);
        QTest::newRow("huge name length") << patched(8, 0x7ffffff0);
        QTest::newRow("unsupported type code") << patched(33, 17);
        QTest::newRow("other field names")
            << QByteArray::fromStdString(file({{"A", ftString, 300, false}, {"B", ftString, 300, false}}));
        // The one field has a favourites name, so it is the number of fields that gives this file
        // away and not the name.
        QTest::newRow("one field only") << QByteArray::fromStdString(file({{"MemDataset2Field1", ftString, 300, false}}));
    }
    // An unreadable favourites file is renamed, not deleted or overwritten: the log names the new
    // file, the list starts empty, and the first new favourite writes a fresh file under the usual
    // name.
    void damagedFavouritesAreSetAsideOnce()
    {
        QFETCH(QByteArray, bytes);
        Harness h;
        h.seed({{"Chess", "체스"}});
        std::ofstream(h.cwdFile("strevogamefav.db"), std::ios::binary) << bytes.toStdString();
        DialogAnswerer answers(QMessageBox::Ok);
        auto& w = h.start();
        const QString moved = q(msg::formatMessage(msg::rsfavouritesmoved, std::string("strevogamefav.db.unreadable")));
        QCOMPARE(w.logLines(), (QStringList{moved, countLine(1)}));
        QCOMPARE(ui(w).DBGrid2->model()->rowCount(), 0);
        ui(w).ActionAddBook->trigger();
        QCOMPARE(gridColumn(ui(w).DBGrid2, 0), QStringList{"Chess"});
        h.stop();

        std::ifstream aside(h.cwdFile("strevogamefav.db.unreadable"), std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(aside), {}), bytes.toStdString());
        QCOMPARE(std::filesystem::file_size(h.cwdFile("strevogamefav.db")), 82u + 611u + 4u);
        auto& again = h.start();
        QCOMPARE(gridColumn(ui(again).DBGrid2, 1), QStringList{QStringLiteral("체스")});
        // The replacement file is readable, so the second start logs no further move and makes no
        // second copy under another name.
        QCOMPARE(again.logLines(), QStringList{countLine(1)});
        h.stop();
        QVERIFY(!std::filesystem::exists(h.cwdFile("strevogamefav.db.unreadable.2")));
        // The whole matter is reported in the log; no message box was asked in either start.
        QCOMPARE(answers.texts(), QStringList());
    }

    // The file size shows how many rows are on disk after each step: 697 bytes for one favourite
    // and 1308 for two.
    void favouritesAreSavedAtEveryChange()
    {
        Harness h;
        h.seed({{"Chess", ""}, {"Go", ""}});
        auto& w = h.start();
        const std::string fav = h.cwdFile("strevogamefav.db");
        ui(w).ActionAddBook->trigger();
        QCOMPARE(std::filesystem::file_size(fav), 82u + 611u + 4u);
        selectGame(w, 1);
        ui(w).ActionAddBook->trigger();
        QCOMPARE(std::filesystem::file_size(fav), 82u + 2 * 611u + 4u);
        DialogAnswerer answers(QMessageBox::Yes);
        // The favourite just added is the current one, so this removes Go and leaves Chess. Go can
        // therefore be added again below.
        ui(w).ActionDelBook->trigger();
        QCOMPARE(std::filesystem::file_size(fav), 82u + 611u + 4u);

        // A file that cannot be written: the box names it and says why, the
        // list stays, and the next change writes everything.
        const std::string blocker = fav + ".blocked";
        std::filesystem::rename(fav, blocker);
        // A folder now has the file's name, and the entry inside it keeps it from being replaced
        // as an empty folder might be.
        std::filesystem::create_directories(fav + "/inside");
        selectGame(w, 1);
        ui(w).ActionAddBook->trigger();
        // The first name is from the delete question above, which the same answerer recorded. The
        // error box may come a moment later, hence the wait.
        QTRY_COMPARE(answers.names(), (QStringList{"confirmDialog", "errorBox"}));
        QVERIFY2(answers.texts()[1].contains(q(fav)), qPrintable(answers.texts()[1]));
#ifdef _WIN32
        const QString why = QStringLiteral("(5)");  // access denied: Windows replaces no folder
#else
        const QString why = QStringLiteral("Is a directory");
#endif
        QVERIFY2(answers.texts()[1].contains(why), qPrintable(answers.texts()[1]));
        QCOMPARE(gridColumn(ui(w).DBGrid2, 0), (QStringList{"Chess", "Go"}));
        std::filesystem::remove_all(fav);
        selectFavourite(w, 0);
        ui(w).ActionDelBook->trigger();
        // Chess has been removed and Go, whose own save failed, is still in the list. One row on
        // disk shows that each save writes the whole list and not just the latest change.
        QCOMPARE(std::filesystem::file_size(fav), 82u + 611u + 4u);

        // Changes still unwritten at the end are not lost without a word.
        std::filesystem::rename(fav, blocker);
        std::filesystem::create_directories(fav + "/inside");
        selectGame(w, 0);
        ui(w).ActionAddBook->trigger();
        h.stop();
        // After the second delete question come two error boxes: one for the add that could not be
        // saved, one for the last attempt as the window closes.
        QCOMPARE(answers.names(), (QStringList{"confirmDialog", "errorBox", "confirmDialog", "errorBox", "errorBox"}));
        QVERIFY(answers.texts()[4].contains(q(fav)));
    }

    void terminationDropsTheEditAndEnds()
    {
        Harness h;
        h.seed({{"Chess", "체스"}});
        auto& w = h.start();
        ui(w).MenuItem3->trigger();
        QTest::keyClicks(ui(w).DBEdit1, "typed");
        // An open edit would make an ordinary close be refused. terminate() must get past that by
        // dropping the edit, so the typed text never reaches the database, while the favourites
        // are still written.
        QVERIFY(w.IsBusy());
        w.terminate();
        QVERIFY(!w.isVisible());
        h.stop();
        auto c = h.connect();
        QCOMPARE(store::valueText(c->executeCommitted("select DESC from STREVOGDB").rows.at(0).at(0)), std::string("체스"));
        QVERIFY(std::filesystem::exists(h.cwdFile("strevogamefav.db")));
    }

    void terminationDuringADownloadStopsAfterThePageInHand_data()
    {
        QTest::addColumn<bool>("midPage");
        QTest::newRow("while a page is merged") << true;
        QTest::newRow("while a page is awaited") << false;
    }
    void terminationDuringADownloadStopsAfterThePageInHand()
    {
        QFETCH(bool, midPage);
        Harness h;
        // Pages are keyed by their offset. The total of 300 promises more after the first page, so
        // a download that ends there was stopped and did not simply run out.
        FakeTopGames api({{0, FakeTopGames::json(R"({"_total": 300, "top": [{"name": "One"}, {"name": "Two"}]})")},
                          {100, FakeTopGames::json(R"({"_total": 300, "top": [{"name": "Three"}]})")}});
        api.hold(100);
        pointAt(api, h.settings);
        auto& w = h.start();
        const QString offset0 = q(msg::formatMessage(msg::rshttpoffset, 0));
        if (midPage) {
            // The signal arrives while the first page is merged; the window hears of it afterwards.
            w.setStopCheck([&w] { return w.downloadCounters().NewNames >= 1; });
            ui(w).BtnGetList->click();
            w.terminate();
        } else {
            // Set up before the click, because click() does not return until the download has
            // ended. The reply for offset 100 is held back, so the log shows the first offset
            // while the second page is being awaited.
            whenLogShows(w, offset0, [&w] { w.terminate(); });
            ui(w).BtnGetList->click();
        }
        QTRY_VERIFY(!w.isVisible());
        // Both ways of stopping must leave the same log: the first page complete, nothing from the
        // second, then the stop and the result line.
        QCOMPARE(w.logLines(), (QStringList{countLine(0), q(msg::rsgetlist), q(std::string(msg::rsnewgametitle) + "One"),
                                            q(std::string(msg::rsnewgametitle) + "Two"), offset0,
                                            q(msg::rsdownloadstopped),
                                            q(msg::formatMessage(msg::rslistresult, 2, 2))}));
    }

    // An error box answered "end the program" while a page is awaited: the
    // download stops and ends before the window can go.
    void quittingDuringADownloadStopsItFirst()
    {
        Harness h;
        FakeTopGames stalled([](int) { return FakeTopGames::json("{}"); });
        stalled.hold(0);
        pointAt(stalled, h.settings);
        auto& w = h.start();
        // holding() tells that a request has arrived and its reply is being kept back, so the exit
        // comes while the window is waiting for the page.
        whenTrue(&w, [&] { return stalled.holding(); }, [] { QCoreApplication::exit(0); });
        ui(w).BtnGetList->click();
        QCOMPARE(w.logLines().mid(1), (QStringList{q(msg::rsgetlist), q(msg::rsdownloadstopped),
                                                   q(msg::formatMessage(msg::rslistresult, 0, 0))}));
        QVERIFY(!w.IsBusy());
        // The test goes on with event loops that run again.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        // After exit() Qt's nested event loops return at once until exec() has been run again. The
        // quit queued above ends this run immediately.
        QCoreApplication::exec();
    }

    // A page answered with an error status ends the download. The log gives the status, and no
    // offset line appears because no page was merged.
    void aRefusedPageSaysWhy()
    {
        Harness h;
        FakeTopGames api([](int) { return FakeTopGames::Reply{testsupport::TlsServer::answer(503, "{}")}; });
        pointAt(api, h.settings);
        auto& w = h.start();
        ui(w).BtnGetList->click();
        QCOMPARE(w.logLines().mid(1), (QStringList{q(msg::rsgetlist), q(msg::rshttp),
                                                   q(msg::formatMessage(msg::rshttpstatus, 503)),
                                                   q(msg::formatMessage(msg::rslistresult, 0, 0))}));
    }

    void startUpFailuresSayWhatHappenedOverTheWindow_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("technical");
        QTest::newRow("engine library missing") << QString::fromUtf8(msg::rsenginemissing) << "/nonexistent/libfbclient.so";
        QTest::newRow("database file damaged") << QString::fromUtf8(msg::rsdatabaseunreadable) << "strevogamelistn.fdb";
        QTest::newRow("data folder unusable") << QString::fromUtf8(msg::rsdatabasenotcreated) << "no/such/folder";
        // A server that does not answer is not a damaged file, even when the
        // path after its name was left out.
        QTest::newRow("server refuses, no path") << QString::fromUtf8(msg::rsserverlost) << "127.0.0.1/1:";
        QTest::newRow("server refuses") << QString::fromUtf8(msg::rsserverlost) << "127.0.0.1/1:/srv/list.fdb";
        QTest::newRow("another program's database") << QString::fromUtf8(msg::rsnotalist) << "orders.fdb";
    }
    // The technical column does two jobs: it selects which failure is set up, and in most rows it
    // is the detail the box must contain.
    void startUpFailuresSayWhatHappenedOverTheWindow()
    {
        QFETCH(QString, sentence);
        QFETCH(QString, technical);
        Harness h;
        if (technical.startsWith(QLatin1String("/nonexistent"))) {
            h.settings.fbClient = technical.toStdString();
        } else if (technical == QLatin1String("strevogamelistn.fdb")) {
            // A file of the right name whose content is no database; the engine has to reject it
            // when the window connects.
            std::ofstream(h.databasePath(), std::ios::binary) << std::string(8192, 'A');
        } else if (technical.startsWith(QLatin1String("127.0.0.1"))) {
            h.settings.database = technical.toStdString();
            technical = sentence == QString::fromUtf8(msg::rsserverlost) ? QString() : technical;
        } else if (technical == QLatin1String("orders.fdb")) {
            // This connection lives only inside the branch, so it is closed before the window
            // opens the same file.
            store::Connection c;
            h.login().setUp(c);
            h.settings.database = h.cwdFile("orders.fdb");
            c.createDatabase(h.settings.database, store::kDatabasePageSize, c.user(), c.password());
            c.setDatabase(h.settings.database);
            c.connect();
            c.executeCommitted("create table ORDERS (ID integer)");
            // What the box must name is the table that was looked for and not found, not the path
            // of the file.
            technical = QStringLiteral("STREVOGDB");
        } else {
            // Beneath a plain file: the folder cannot be made.
            std::ofstream(h.cwdFile("plain"));
            h.settings.dataDir = h.cwdFile("plain") + "/no/such/folder";
        }
        DialogAnswerer answers(QMessageBox::Ok);
        auto& w = h.start();
        QTRY_COMPARE(answers.texts().size(), 1);
        // The box opens with the plain sentence on a line of its own; the technical detail follows
        // beneath it.
        QVERIFY2(answers.texts()[0].startsWith(sentence + QLatin1Char('\n')), qPrintable(answers.texts()[0]));
#ifdef _WIN32
        // The Windows engine names a file in capitals, with backslashes.
        const bool named = answers.texts()[0].contains(technical, Qt::CaseInsensitive) ||
                           answers.texts()[0].contains(QDir::toNativeSeparators(technical), Qt::CaseInsensitive);
#else
        const bool named = answers.texts()[0].contains(technical);
#endif
        QVERIFY2(named, qPrintable(answers.texts()[0]));
        QVERIFY(answers.centredOverMain()[0]);
        QCOMPARE(ui(w).DBGrid1->model()->rowCount(), 0);
        QVERIFY(w.close());
        if (sentence == QString::fromUtf8(msg::rsnotalist)) {
            // The window's connection has to be gone before the test opens the database itself.
            h.stop();
            store::Connection c;
            h.login().setUp(c);
            c.setDatabase(h.settings.database);
            c.connect();
            // Not one table added to it.
            QCOMPARE(store::valueInt(c.executeCommitted("select count(*) from rdb$relations where rdb$system_flag = 0")
                                         .rows[0][0]),
                     int64_t{1});
        }
    }

    void downloadThroughTheWindowRefusesToClose()
    {
        Harness h;
        const std::string pages[] = {
            R"({"_total": 200, "top": [{"game": {"name": "Zelda"}}, {"game": {"name": "Among Us"}}]})",
            R"({"_total": 200, "top": [{"game": {"name": "Chess"}}]})"};
        FakeTopGames api({{0, FakeTopGames::json(pages[0])}, {100, FakeTopGames::json(pages[1])}});
        // Holding the second page keeps the download waiting until the callback below releases it,
        // which leaves time to try closing the window.
        api.hold(100);
        pointAt(api, h.settings);
        auto& w = h.start();

        // While a page is awaited the window takes events: closing is refused then.
        bool closedDuringDownload = true;
        // Both flags start with the value that fails the test, so a callback that never ran cannot
        // pass unnoticed.
        bool busyDuringDownload = false;
        whenLogShows(w, q(msg::formatMessage(msg::rshttpoffset, 0)), [&] {
            busyDuringDownload = w.IsBusy();
            // Close is tried before release(), so the refusal must be logged ahead of Chess, the
            // first title of the second page.
            closedDuringDownload = w.close();
            api.release();
        });
        QApplication::setActiveWindow(&w);
        // Returns once the download is over. The callback runs inside the click, from the event
        // loop that turns while a page is awaited.
        QTest::mouseClick(ui(w).BtnGetList, Qt::LeftButton);
        QVERIFY(busyDuringDownload);
        QVERIFY(!closedDuringDownload);
        QVERIFY(w.isVisible());
        QVERIFY(ui(w).BtnGetList->isEnabled());

        const QStringList log = w.logLines();
        const QStringList want{countLine(0),
                               q(msg::rsgetlist),
                               q(std::string(msg::rsnewgametitle) + "Zelda"),
                               q(std::string(msg::rsnewgametitle) + "Among Us"),
                               q(msg::formatMessage(msg::rshttpoffset, 0)),
                               q(msg::rsclosewhiledownloading),  // the refused close says why
                               q(std::string(msg::rsnewgametitle) + "Chess"),
                               q(msg::formatMessage(msg::rshttpoffset, 100)),
                               q(msg::formatMessage(msg::rslistresult, 3, 3))};
        QCOMPARE(log, want);
        // The log lists titles as they arrived; the reopened grid has them sorted, so Among Us
        // comes first.
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), (QStringList{"Among Us", "Chess", "Zelda"}));
        // What follows the current row follows the reopened list's first row at once.
        QCOMPARE(w.gameList().currentRow(), 0);
        QCOMPARE(w.activeGrid(), static_cast<QTableView*>(ui(w).DBGrid1));
        QVERIFY(ui(w).DBEdit2->isVisible());
        QCOMPARE(ui(w).DBEdit2->text(), QStringLiteral("Among Us"));
        ui(w).btnCopy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Among Us"));
        QVERIFY(w.close());
    }

    // What makes a second start find the first: one database, one name, however it is spelt.
    void oneDatabaseHasOneIdentity_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("makeBetween");  // the file a names is made after a's identity is taken
        QTest::addColumn<bool>("same");
        // The default port is 3050, so leaving it out and writing it must give the same identity;
        // 3051 in a later row must not.
        QTest::newRow("host in any case, default port") << "Server:/db/x.fdb" << "server/3050:/db/x.fdb" << false << true;
        // In the URL form the first slash after the host is a separator and the second begins the
        // path, so this is /db/x.fdb on the server.
        QTest::newRow("URL form") << "inet://server//db/x.fdb" << "server:/db/x.fdb" << false << true;
        QTest::newRow("URL form with a port") << "inet://server:3051//db/x.fdb" << "server/3051:/db/x.fdb" << false << true;
        QTest::newRow("another port") << "server/3051:/db/x.fdb" << "server:/db/x.fdb" << false << false;
        QTest::newRow("another server path") << "server:/db/y.fdb" << "server:/db/x.fdb" << false << false;
        QTest::newRow("through a linked folder") << "DIR/a.fdb" << "LINK/a.fdb" << false << true;
        QTest::newRow("not made yet, through a linked folder") << "DIR/new.fdb" << "LINK/new.fdb" << false << true;
        QTest::newRow("a link to the file") << "DIR/a.fdb" << "DIR/b.fdb" << false << true;
        QTest::newRow("before and after it is made") << "DIR/late.fdb" << "DIR/late.fdb" << true << true;
        QTest::newRow("another file") << "DIR/a.fdb" << "DIR/c.fdb" << false << false;
    }
    // DIR and LINK in the rows stand for a real folder and a symbolic link to it. Rows that name a
    // server contain neither and go through unchanged.
    void oneDatabaseHasOneIdentity()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, makeBetween);
        QFETCH(bool, same);
#ifdef _WIN32
        // QFile::link makes a shortcut there, which no program follows.
        if (a.contains(QLatin1String("LINK")) || b.contains(QLatin1String("LINK")) || b == QLatin1String("DIR/b.fdb"))
            QSKIP("skipped on Windows: a symbolic link needs a privilege there");
#endif
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("dir")), link = tmp.filePath(QStringLiteral("link"));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::link(dir, link));
        std::ofstream((dir + "/a.fdb").toStdString()) << "a";
        std::ofstream((dir + "/c.fdb").toStdString()) << "c";
        // b.fdb is a link to a.fdb, so the two names must share an identity, while c.fdb is a file
        // of its own.
        QVERIFY(QFile::link(dir + "/a.fdb", dir + "/b.fdb"));
        // The string is taken by value because replace() changes it in place; the row's own text
        // stays as it was.
        auto place = [&](QString s) { return s.replace(QLatin1String("DIR"), dir).replace(QLatin1String("LINK"), link).toStdString(); };
        // Taken before the file may be created on the next line. An identity that depended on the
        // file's existence would differ between the two calls for late.fdb.
        const QString first = SingleInstance::identity(place(a));
        if (makeBetween) std::ofstream(place(a)) << "late";
        QCOMPARE(first == SingleInstance::identity(place(b)), same);
    }

    void closingIsRefusedWhileEditing()
    {
        Harness h;
        auto& w = h.start();
        ui(w).MenuItem3->trigger();  // edit on an empty list starts a new row
        QVERIFY(w.IsBusy());
        // Each refused close says why, once.
        QVERIFY(!w.close());
        QVERIFY(!w.close());
        // mid(1) leaves out the count line from the start. Two refused closes give exactly two
        // equal lines.
        QCOMPARE(w.logLines().mid(1), QStringList(2, q(msg::rsclosewhileediting)));
        ui(w).BtnRollback->click();
        QVERIFY(w.close());
        // Still three lines: the count and the two refusals. The close that succeeds after the
        // rollback adds none.
        QCOMPARE(w.logLines().size(), 3);
        h.stop();
        // Closing writes the favourites file even when the list is empty and was not changed.
        QVERIFY(std::filesystem::exists(h.cwdFile("strevogamefav.db")));
    }
};

// Provides main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
