// The settings window and its file, through the real window: the web search
// engines, the file written private and read at the next start, the
// environment over the file, a damaged file, and the connection test against
// the tests' own Firebird server.
#include "fb_server.h"
#include "messages.h"
#include "settings_dialog.h"
#include "settings_file.h"
#include "tcp_relay.h"
#include "web_search.h"
#include "window_harness.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QSettings>
#include <QSpinBox>

#include <QtTest>

#include <sys/stat.h>

namespace {

// Literals and file names in this test are UTF-8 and often Korean, so both overloads decode as
// UTF-8. The `QLatin1String` used elsewhere is meant for object names, engine ids and addresses in
// plain ASCII.
QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(const char* s) { return QString::fromUtf8(s); }

// Chosen for what a search address must escape: Hangul, blanks and an ampersand. It turns into
// `%EB%B0%94%EB%91%91%20%26%20Go%202`; an ampersand left bare would end the query parameter after
// the first word.
const char* const kTitle = "바둑 & Go 2";

// Finds a child by object name and type together, at any depth, so a renamed field or one of
// another widget class counts as missing. It throws instead of returning null; `withSettings`
// catches that, because the exception would otherwise leave through Qt's event loop.
template <class T>
T* field(QWidget& d, const char* name)
{
    T* found = d.findChild<T*>(QLatin1String(name));
    if (!found) throw std::runtime_error(std::string("no field named ") + name);
    return found;
}

// Looks the engine up by the id stored as item data, not by the label shown, so the tests don't
// depend on the wording of the list. An id that isn't there gives -1, which clears the choice.
void chooseEngine(QWidget& d, const char* id)
{
    auto* engines = field<QComboBox>(d, "SearchEngine");
    engines->setCurrentIndex(engines->findData(QLatin1String(id)));
}

void clickOk(QWidget& d) { field<QDialogButtonBox>(d, "SettingsButtons")->button(QDialogButtonBox::Ok)->click(); }

// Tries a label first, then a line edit, so callers needn't know which of the two shows the text.
// If neither has the name, `field` throws.
QString textOf(QWidget& d, const char* name)
{
    if (auto* l = d.findChild<QLabel*>(QLatin1String(name))) return l->text();
    return field<QLineEdit>(d, name)->text();
}

// Opens the settings window, from the game list's menu or by Ctrl+, and hands
// it to act; whatever act leaves open is cancelled.
bool withSettings(TFormStrevoGameList& w, const std::function<void(QDialog&)>& act, bool byKey = false)
{
    // Tells that the window came up and `act` was called, not that `act` got to its end: a throw
    // inside becomes a warning. Tests therefore check the values `act` stored as well.
    bool ran = false;
    // The watcher has to be set before the window is opened below. The window is modal, so the
    // triggering call comes back after it is closed, and by then `ran` and whatever `act` wrote
    // can be read.
    whenTrue(
        &w, [] { return qobject_cast<SettingsDialog*>(QApplication::activeModalWidget()) != nullptr; },
        [&ran, act] {
            auto* d = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
            try {
                act(*d);
            } catch (const std::exception& e) {
                qWarning("%s", e.what());
            }
            ran = true;
            // Without this a window that refused its input, or that `act` merely read from, would
            // stay modal and hold up the test.
            if (d->isVisible()) d->reject();
        });
    if (byKey) QTest::keyClick(ui(w).Edit1, Qt::Key_Comma, Qt::ControlModifier);
    else w.findChild<QAction*>(QStringLiteral("MenuItemSettings"))->trigger();
    return ran;
}

// A window over a list of one title, recording what web search opens.
struct Fixture {
    Harness h;
    std::vector<std::string> opened;

    // The opener is one for the whole process and the lambda keeps `this`. So the destructor takes
    // it back before the members go, and a Fixture must stay at the address where it was made.
    Fixture() { websearch::setOpener([this](const std::string& a) { opened.push_back(a); }); }
    ~Fixture() { websearch::setOpener({}); }

    TFormStrevoGameList& start()
    {
        // Seeds the list just when there is no database file yet, so a database a test has put
        // there beforehand is kept.
        if (!QFile::exists(q(h.databasePath()))) h.seed({{kTitle, "바둑"}});
        auto& w = h.start();
        QApplication::setActiveWindow(&w);
        selectGame(w, 0);
        ui(w).DBGrid1->setFocus(Qt::MouseFocusReason);
        return w;
    }
    std::string searched(TFormStrevoGameList& w)
    {
        // Emptied first, so that an address from an earlier search can't pass for the result of
        // this one. A search that opens nothing gives an empty string.
        opened.clear();
        ui(w).ActionSearchWeb->trigger();
        return opened.empty() ? std::string() : opened.back();
    }
    QByteArray fileBytes() const
    {
        QFile f(q(h.settings.filePath));
        // A missing file and an empty one both give an empty array; a test that must tell them
        // apart asks `QFile::exists` or reads the keys.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Sets variables for the harness to read, and takes them away again.
struct Environment {
    // Keeps the pointers, not copies of the names, so `set` needs names that outlive this object,
    // as string literals do.
    std::vector<const char*> names;
    void set(const char* name, const char* value)
    {
        qputenv(name, value);
        names.push_back(name);
    }
    ~Environment()
    {
        for (const char* n : names) qunsetenv(n);
    }
};

}  // namespace

// The class has no fields, so tests hand nothing to each other. A failed `QVERIFY` or `QCOMPARE`
// returns just from the function it stands in; inside an `act` lambda the test itself would go on.
// That is why the lambdas collect values and the checks follow after `withSettings`.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void eachEngineSearchesForTheTitle_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");
        const QString t = QStringLiteral("%EB%B0%94%EB%91%91%20%26%20Go%202");
        QTest::newRow("Google") << "google" << "" << "https://search.test/search?q=" + t;
        QTest::newRow("네이버") << "naver" << "" << "https://search.naver.com/search.naver?query=" + t;
        QTest::newRow("다음") << "daum" << "" << "https://search.daum.net/search?q=" + t;
        QTest::newRow("나무위키") << "namuwiki" << "" << "https://namu.wiki/Search?q=" + t;
        // The place for the title is in the middle here: `%s` gives way to the escaped title,
        // while `lang=ko` before it and `x=1` after it must come through unchanged.
        QTest::newRow("직접 입력") << "custom" << "https://find.example/?lang=ko&q=%s&x=1"
                                  << "https://find.example/?lang=ko&q=" + t + "&x=1";
        // Typed without a scheme: the safe one.
        QTest::newRow("직접 입력, 주소만") << "custom" << "find.example/?lang=ko&q=%s"
                                       << "https://find.example/?lang=ko&q=" + t;
    }

    // The engine counts at once, without a new start.
    void eachEngineSearchesForTheTitle()
    {
        QFETCH(QString, engine);
        QFETCH(QString, address);
        QFETCH(QString, opened);
        Fixture f;
        auto& w = f.start();
        const bool ran = withSettings(w, [&](QDialog& d) {
            chooseEngine(d, engine.toLatin1().constData());
            // The built-in engines have an empty address in their rows, and for them the address
            // field is left as the window filled it.
            if (!address.isEmpty()) field<QLineEdit>(d, "SearchAddress")->setText(address);
            clickOk(d);
        });
        QVERIFY(ran);
        QCOMPARE(q(f.searched(w)), opened);
    }

    void anAddressWithoutPlaceOrWebSchemeIsRefused()
    {
        Fixture f;
        auto& w = f.start();
        QStringList said;
        QList<bool> stayedOpen;
        const bool ran = withSettings(w, [&](QDialog& d) {
            chooseEngine(d, "custom");
            // One address without `%s`, then two that have it but use a scheme other than http or
            // https, so each of the two rules is met on its own.
            for (const char* bad : {"https://find.example/?q=", "ftp://find.example/?q=%s", "file:///tmp/%s"}) {
                field<QLineEdit>(d, "SearchAddress")->setText(QLatin1String(bad));
                clickOk(d);
                // Read right after the click, before `withSettings` cancels the window; later it
                // would be closed in either case.
                stayedOpen << d.isVisible();
                said << textOf(d, "SettingsProblem");
            }
        });
        QVERIFY(ran);
        QCOMPARE(stayedOpen, (QList<bool>{true, true, true}));
        // `QStringList(3, x)` is a list of three equal strings: the same message is expected for
        // each of the three addresses.
        QCOMPARE(said, QStringList(3, q(msg::rsbadsearchaddress)));
        QVERIFY(!QFile::exists(q(f.h.settings.filePath)));
        // A refused address must not change the running program either: the search still goes to
        // the engine in use before.
        QCOMPARE(q(f.searched(w)), QStringLiteral("https://search.test/search?q=%EB%B0%94%EB%91%91%20%26%20Go%202"));
    }

    // Saved private, the engine at once, the shared list at the next start.
    void savedSettingsArePrivateAndTheNextStartUsesThem()
    {
        if (!testsupport::FbServer::available()) QSKIP("no Firebird server program here");
        // Declared before the Fixture and so destroyed after it: the server is still running when
        // the window that is connected to it goes away.
        testsupport::FbServer fb;
        Fixture f;
        std::vector<QUrl> foldersOpened;
        SettingsDialog::setFolderOpener([&](const QUrl& u) { foldersOpened.push_back(u); });
        auto& w = f.start();
        // Both start as the opposite of what is expected, so the check below fails if `act` stops
        // early and never sets them.
        bool noteBefore = true, noteAfter = false;
        QString folder, noteText;
        const bool ran = withSettings(w, [&](QDialog& d) {
            folder = textOf(d, "DataFolder");
            field<QPushButton>(d, "BtnOpenFolder")->click();
            chooseEngine(d, "naver");
            // Read after the engine was changed but before the database fields are: a new engine
            // alone must not bring up the note about the next start, while the database fields
            // must.
            noteBefore = field<QLabel>(d, "NextStartNote")->isVisibleTo(&d);
            field<QLineEdit>(d, "DbServer")->setText(QStringLiteral("127.0.0.1"));
            field<QSpinBox>(d, "DbPort")->setValue(fb.port());
            field<QLineEdit>(d, "DbPath")->setText(q(fb.file("crew.fdb")));
            field<QLineEdit>(d, "DbPassword")->setText(q(fb.password()));
            noteAfter = field<QLabel>(d, "NextStartNote")->isVisibleTo(&d);
            noteText = textOf(d, "NextStartNote");
            clickOk(d);
        }, true);
        // The opener refers to a local vector, so it is taken back before the first check, since a
        // failing check leaves the test at once.
        SettingsDialog::setFolderOpener({});
        QVERIFY(ran);
        QCOMPARE(folder, q(f.h.programDir.path().toStdString()));
        QCOMPARE(foldersOpened, std::vector<QUrl>{QUrl::fromLocalFile(folder)});
        QVERIFY(!noteBefore && noteAfter);
        QCOMPARE(noteText, q(msg::rsnextstart));

#ifdef _WIN32
        qInfo("skipped on Windows: the file's mode: there the user's own folder (%%APPDATA%%) keeps it private");
#else
        // The mask drops the file type bits and keeps the permissions; 0600 lets the owner read
        // and write, and nobody else.
        struct stat st {};
        QCOMPARE(::stat(f.h.settings.filePath.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
#endif
        // `rfind` with position 0 tries the very beginning and nothing further, so this asks
        // whether the address starts with the given text.
        QVERIFY(f.searched(w).rfind("https://search.naver.com/", 0) == 0);
        QCOMPARE(w.logLines().size(), 1);  // still the local list, and nothing said of the password
        QVERIFY(!w.logLines().join('\n').contains(q(fb.password())));

        f.h.stop();
        auto& again = f.h.start();  // makes the list on the server
        // The local list holds one title, so a count of 0 shows that the second start opened the
        // new list on the server and not the local one.
        QCOMPARE(again.logLines(), QStringList{q(msg::formatMessage(msg::rsgetresultlistn, 0))});
        QVERIFY(fb.hasFile("crew.fdb"));
        QVERIFY(f.searched(again).rfind("https://search.naver.com/", 0) == 0);
        QString server;
        int port = 0;
        bool note = true;
        // Reads without clicking OK, and `withSettings` cancels the window. The note must be gone,
        // since the running program now uses the very database that the fields show.
        QVERIFY(withSettings(again, [&](QDialog& d) {
            server = textOf(d, "DbServer");
            port = field<QSpinBox>(d, "DbPort")->value();
            note = field<QLabel>(d, "NextStartNote")->isVisibleTo(&d);
        }));
        QCOMPARE(server, QStringLiteral("127.0.0.1"));
        QCOMPARE(port, fb.port());
        QVERIFY(!note);
    }

    // The broadcast file's form and path count at once; its folder opens.
    void theBroadcastFileFollowsTheSettingsAtOnce()
    {
        Fixture f;
        std::vector<QUrl> foldersOpened;
        SettingsDialog::setFolderOpener([&](const QUrl& u) { foldersOpened.push_back(u); });
        auto& w = f.start();
        const QString folder = f.h.cwd.path();
        const QString file = QDir(folder).filePath(QStringLiteral("show.txt"));
        QString placeholder;
        QVERIFY(withSettings(w, [&](QDialog& d) {
            // The folder button is clicked twice, with the path field still empty and then with a
            // path typed but not yet saved. The first click must open the program's folder, where
            // the usual file would be, the second the folder of the typed path.
            placeholder = field<QLineEdit>(d, "BroadcastPath")->placeholderText();
            field<QPushButton>(d, "BtnOpenBroadcastFolder")->click();
            field<QLineEdit>(d, "BroadcastForm")->setText(QStringLiteral("지금: %t"));
            field<QLineEdit>(d, "BroadcastPath")->setText(file);
            field<QPushButton>(d, "BtnOpenBroadcastFolder")->click();
            clickOk(d);
        }));
        SettingsDialog::setFolderOpener({});
        const QString usual = QDir(f.h.programDir.path()).filePath(QStringLiteral("now-playing.txt"));
        QCOMPARE(placeholder, QDir::toNativeSeparators(usual));
        QCOMPARE(foldersOpened, (std::vector<QUrl>{QUrl::fromLocalFile(f.h.programDir.path()), QUrl::fromLocalFile(folder)}));
        // A reader of its own, made after the save, so the values come from the file and not from
        // the running program.
        const QSettings saved(q(f.h.settings.filePath), QSettings::IniFormat);
        QCOMPARE(saved.value("broadcast/form").toString(), QStringLiteral("지금: %t"));
        QCOMPARE(saved.value("broadcast/path").toString(), file);

        selectGame(w, 0);
        ui(w).ActionBroadcast->trigger();
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The whole content is compared: `%t` gives way to the title as it is, with no web
        // escaping, and no line end follows.
        QCOMPARE(QString::fromUtf8(written.readAll()), QStringLiteral("지금: ") + q(kTitle));
        // With a path set, the usual file must not be written beside the chosen one.
        QVERIFY(!QFileInfo::exists(usual));
    }

    // The shipped login stays the program's: never in the file, whatever is saved.
    void savingWritesOnlyWhatTheUserChanged()
    {
        Fixture f;
        auto& w = f.start();
        QVERIFY(withSettings(w, [&](QDialog& d) {
            chooseEngine(d, "naver");
            clickOk(d);
        }));
        QStringList keys = QSettings(q(f.h.settings.filePath), QSettings::IniFormat).allKeys();
        QCOMPARE(keys, QStringList{"search/engine"});
        // Searches the raw bytes, so the password would be found under whatever key it had been
        // written.
        QVERIFY(!f.fileBytes().contains(QByteArray::fromStdString(f.h.settings.dbPassword)));
        QVERIFY(withSettings(w, [&](QDialog& d) {
            field<QLineEdit>(d, "DbUser")->setText(QStringLiteral("BOB"));
            clickOk(d);
        }));
        const QSettings saved(q(f.h.settings.filePath), QSettings::IniFormat);
        keys = saved.allKeys();
        // Sorted so that the comparison rests on which keys there are, not on the order they come
        // in. The engine from the first save must still be there after the second, which changed
        // just the user.
        keys.sort();
        QCOMPARE(keys, (QStringList{"database/user", "search/engine"}));
        QCOMPARE(saved.value("database/user").toString(), QStringLiteral("BOB"));
        QVERIFY(!f.fileBytes().contains(QByteArray::fromStdString(f.h.settings.dbPassword)));
    }

    // The window's place and columns outlive a save of the settings, a
    // hand-written place among them.
    void theWindowsPlaceOutlivesASave()
    {
        QTemporaryDir dir;
        const std::string path = QDir(dir.path()).filePath(QStringLiteral("StrevoList.conf")).toStdString();
        // `writeWindow` and `write` give back an error text, so an empty string means success.
        // Both write to the same path, and each has to leave the other's values in place.
        QCOMPARE(settingsfile::writeWindow({"10,20,700,520", "order=;widths=3:130;names=500"}, path), std::string());
        FileSettings f;
        f.searchEngine = "daum";
        QCOMPARE(settingsfile::write(f, path), std::string());
        settingsfile::WindowPlace kept = settingsfile::readWindow(path);
        QCOMPARE(kept.place, std::string("10,20,700,520"));
        QCOMPARE(kept.columns, std::string("order=;widths=3:130;names=500"));
        {
            // The inner block closes the file, and so flushes it, before `write` opens it again.
            // Truncating also drops what was saved above, so the place read at the end can come
            // from nowhere but this line.
            QFile file(q(path));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[window]\nplace=1, 2, 600, 500\n");
        }
        QCOMPARE(settingsfile::write(f, path), std::string());
        kept = settingsfile::readWindow(path);
        // In the INI form that QSettings reads, commas without quotes split a value into a list.
        // `1, 2, 600, 500` must still come back as one place, joined without the blanks.
        QCOMPARE(kept.place, std::string("1,2,600,500"));
    }

    // A variable of the environment wins over the file; saving keeps the file's own value.
    void anEnvironmentVariableWinsOverTheFile()
    {
        FileSettings inFile;
        inFile.searchEngine = "daum";
        inFile.dbUser = "BOB";
        // A pointer, so that the Fixture can be made while the variables are set and live on after
        // they are gone. The harness has to take them when it is constructed: the window starts
        // later, when they are unset again.
        std::unique_ptr<Fixture> f;
        {
            Environment env;
            env.set("STREVOLIST_DB_USER", "SYSDBA");
            env.set("STREVOLIST_SEARCH_HOST", "search.test");
            f = std::make_unique<Fixture>();
        }
        QCOMPARE(settingsfile::write(inFile, f->h.settings.filePath), std::string());
        auto& w = f->start();
        // The file names daum, but a search host from the environment decides the engine too, so
        // the search goes to that host.
        QCOMPARE(q(f->searched(w)), QStringLiteral("https://search.test/search?q=%EB%B0%94%EB%91%91%20%26%20Go%202"));
        QString user, userLine, engineLine;
        // Each flag starts as the opposite of what is expected. The server is the counterexample:
        // no variable was set for it, so its field must stay open to typing.
        bool userLocked = false, engineLocked = false, serverLocked = true;
        QVERIFY(withSettings(w, [&](QDialog& d) {
            user = textOf(d, "DbUser");
            userLocked = field<QLineEdit>(d, "DbUser")->isReadOnly();
            userLine = textOf(d, "DbUserEnvironment");
            engineLocked = !field<QComboBox>(d, "SearchEngine")->isEnabled();
            engineLine = textOf(d, "SearchEngineEnvironment");
            serverLocked = field<QLineEdit>(d, "DbServer")->isReadOnly();
            // OK with the environment's values on show: the save must not copy them into the file.
            // It held BOB before and must hold BOB after, though the window showed SYSDBA.
            clickOk(d);
        }));
        QCOMPARE(user, QStringLiteral("SYSDBA"));
        QVERIFY(userLocked && engineLocked && !serverLocked);
        QCOMPARE(userLine, q(msg::formatMessage(msg::rsfromenvironment, "STREVOLIST_DB_USER")));
        QCOMPARE(engineLine, q(msg::formatMessage(msg::rsfromenvironment, "STREVOLIST_SEARCH_HOST")));
        const QSettings saved(q(f->h.settings.filePath), QSettings::IniFormat);
        QCOMPARE(saved.value("database/user").toString(), QStringLiteral("BOB"));
        QCOMPARE(saved.value("search/engine").toString(), QStringLiteral("daum"));
    }

    // Said once; the good values are taken, the bad ones default; the file stays as it is.
    // A damaged file is left alone also when the user moved the window.
    void aDamagedFileIsLeftAloneWhenTheWindowMoved()
    {
        Fixture f;
        // Mixes several kinds of damage: an engine that isn't offered, a port above 65535, a key
        // without a value and bytes that are no text. The password line is sound.
        const QByteArray damaged = "[search]\nengine=altavista\n[database]\nport=70000\npassword=elsewhere\npath\n\xff\x01==\n";
        {
            // `QFile` makes the file but not its folder, and before the first save that folder
            // need not be there.
            QDir().mkpath(QFileInfo(q(f.h.settings.filePath)).absolutePath());
            QFile file(q(f.h.settings.filePath));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        auto& w = f.start();
        // Gives the window a new place to remember. The stop below is where it would be written,
        // and the file must still be the same byte for byte.
        w.move(120, 60);
        f.h.stop();
        QCOMPARE(f.fileBytes(), damaged);
    }

    void aDamagedFileIsReportedOnceAndLeftAlone()
    {
        Fixture f;
        const QByteArray damaged = "[search]\nengine=altavista\n[database]\nport=70000\npassword=elsewhere\npath\n\xff\x01==\n";
        {
            QDir().mkpath(QFileInfo(q(f.h.settings.filePath)).absolutePath());
            QFile file(q(f.h.settings.filePath));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        auto& w = f.start();
        const QString line = q(msg::formatMessage(msg::rssettingsunreadable, f.h.settings.filePath));
        // Counts the complete line with the file's path in it, so other lines in the log don't
        // disturb the check.
        QCOMPARE(w.logLines().count(line), 1);
        QCOMPARE(q(f.searched(w)), QStringLiteral("https://search.test/search?q=%EB%B0%94%EB%91%91%20%26%20Go%202"));
        int port = 0;
        QString password;
        QVERIFY(withSettings(w, [&](QDialog& d) {
            port = field<QSpinBox>(d, "DbPort")->value();
            password = textOf(d, "DbPassword");
        }));
        // 3050 is Firebird's usual port, taken in place of the 70000 in the file. The sound
        // password from the same section is kept, so a bad value doesn't throw out its neighbours.
        QCOMPARE(port, 3050);
        QCOMPARE(password, QStringLiteral("elsewhere"));
        f.h.stop();
        QCOMPARE(f.fileBytes(), damaged);
    }

    void theDialogRefusesADatabaseNoStartCouldOpen_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("said");  // empty: saved
        const QString none = QDir::tempPath() + QStringLiteral("/no-such-folder-of-strevolist/list.fdb");
        // A server without a path has its own message; the three rows after it leave the server
        // empty, so their path is judged as a local file.
        QTest::newRow("a server without a path") << "127.0.0.1" << "" << q(msg::rsdbpathneeded);
        QTest::newRow("a folder that is not there") << "" << none << q(msg::rsdbpathnotlocal);
        // Firebird's joined form of server and path is refused here: with the server field empty
        // it would be taken for a local file name.
        QTest::newRow("a server's form as the path") << "" << "127.0.0.1:/srv/crew.fdb" << q(msg::rsdbpathnotlocal);
        QTest::newRow("a folder as the path") << "" << QDir::tempPath() << q(msg::rsdbpathnotlocal);
        // The file itself needn't exist as long as its folder does. This is the one row that is
        // saved.
        QTest::newRow("a new file in a folder that is") << "" << QDir::tempPath() + "/strevolist-new.fdb" << "";
    }

    // The next start would take such values for a file it cannot open, at every start.
    void theDialogRefusesADatabaseNoStartCouldOpen()
    {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(QString, said);
        Fixture f;
        auto& w = f.start();
        QString problem;
        bool stayedOpen = false;
        QVERIFY(withSettings(w, [&](QDialog& d) {
            field<QLineEdit>(d, "DbServer")->setText(server);
            field<QLineEdit>(d, "DbPath")->setText(path);
            clickOk(d);
            stayedOpen = d.isVisible();
            // The label's text counts just when the label is shown, so a hidden one reads as no
            // problem.
            problem = field<QLabel>(d, "SettingsProblem")->isVisibleTo(&d) ? textOf(d, "SettingsProblem") : QString();
        }));
        QCOMPARE(problem, said);
        QCOMPARE(stayedOpen, !said.isEmpty());
        const QSettings saved(q(f.h.settings.filePath), QSettings::IniFormat);
        // After a refusal the key is missing from the file and reads as an empty string; after a
        // save it holds the path as typed.
        QCOMPARE(saved.value("database/path").toString(), said.isEmpty() ? path : QString());
    }

    // The box of the failed start leads to the settings, and the start tries again with what was saved.
    void aStartThatCannotOpenTheFilesDatabaseOffersTheSettings()
    {
        Fixture f;
        // Seeded by hand, because this test calls the harness's own start and not the Fixture's,
        // which would do it.
        f.h.seed({{kTitle, "바둑"}});
        FileSettings inFile;
        inFile.dbPath = QDir(f.h.cwd.path()).filePath("gone/list.fdb").toStdString();
        QCOMPARE(settingsfile::write(inFile, f.h.settings.filePath), std::string());
        // Open is the answer that leads from the error box to the settings. Once they are up it is
        // changed to Ok, so that a second failure wouldn't lead back to them again and again.
        DialogAnswerer answers(QMessageBox::Open);
        bool offered = false;
        // Set before the start, and on the application, as there is no window yet to hang it on.
        whenTrue(
            qApp, [] { return qobject_cast<SettingsDialog*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
                auto* d = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
                offered = true;
                answers.setAnswer(QMessageBox::Ok);
                // An empty path means the local list again. Saving it has to remove the key from
                // the file, which the last check confirms.
                field<QLineEdit>(*d, "DbPath")->clear();
                clickOk(*d);
            });
        auto& w = f.h.start();
        // Box and settings come through the event loop, maybe after the start has returned, so
        // this waits for them instead of looking once.
        QTRY_VERIFY(offered);
        QTRY_COMPARE(gridColumn(ui(w).DBGrid1, 0), QStringList{q(kTitle)});
        // One box in all: the failed start showed it, and the second try went through without
        // another.
        QCOMPARE(answers.names(), QStringList{"errorBox"});
        QVERIFY(!QSettings(q(f.h.settings.filePath), QSettings::IniFormat).contains("database/path"));
    }

    void aBadDatabaseValueInTheFileGivesTheLocalList_data()
    {
        QTest::addColumn<QByteArray>("file");
        // In each row the server is named but the rest can't be used as written. The server must
        // not be tried with a port filled in by default: the local list opens, the log says so
        // once, and no error box appears.
        QTest::newRow("a port that is no number") << QByteArray("[database]\nserver=127.0.0.1\nport=abc\npath=/srv/crew.fdb\n");
        QTest::newRow("a port out of range") << QByteArray("[database]\nserver=127.0.0.1\nport=0\npath=/srv/crew.fdb\n");
        QTest::newRow("a server without a path") << QByteArray("[database]\nserver=127.0.0.1\n");
    }

    void aBadDatabaseValueInTheFileGivesTheLocalList()
    {
        QFETCH(QByteArray, file);
        Fixture f;
        {
            QDir().mkpath(QFileInfo(q(f.h.settings.filePath)).absolutePath());
            QFile out(q(f.h.settings.filePath));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        DialogAnswerer answers;
        auto& w = f.start();
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), QStringList{q(kTitle)});
        QCOMPARE(w.logLines().count(q(msg::formatMessage(msg::rssettingsunreadable, f.h.settings.filePath))), 1);
        QCoreApplication::processEvents();  // a failed start's box comes a moment later
        QCOMPARE(answers.names(), QStringList());
    }

    // On a connection of its own, the running list untouched.
    void theConnectionTestSaysTheCountOrWhyNot()
    {
        if (!testsupport::FbServer::available()) QSKIP("no Firebird server program here");
        testsupport::FbServer fb;
        {
            store::Connection c;
            fb.logIn(c);
            store::OpenServerDatabase(c, fb.database("crew.fdb"));
            c.connect();
            c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
            c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Go', '바둑')");
        }
        Fixture f;
        auto& w = f.start();
        // Taken before the window opens, to show at the end that three connection tests left no
        // line in the running program's log.
        const QStringList logBefore = w.logLines();
        struct Try {
            std::string path, password;
            QString said;
        };
        // The right login, a wrong password, and a file that isn't there. `said` starts empty, so
        // a try that was never reached fails its check below.
        std::vector<Try> tries{{fb.file("crew.fdb"), fb.password(), {}},
                               {fb.file("crew.fdb"), "wrong", {}},
                               {fb.file("missing.fdb"), fb.password(), {}}};
        QVERIFY(withSettings(w, [&](QDialog& d) {
            field<QLineEdit>(d, "DbServer")->setText(QStringLiteral("127.0.0.1"));
            field<QSpinBox>(d, "DbPort")->setValue(fb.port());
            for (Try& t : tries) {
                field<QLineEdit>(d, "DbPath")->setText(q(t.path));
                field<QLineEdit>(d, "DbPassword")->setText(q(t.password));
                field<QPushButton>(d, "BtnTestConnection")->click();
                // The click shows `rsconnecting` at once, so the wait can't take the result of the
                // try before for the new one. If the time runs out, this returns from the lambda,
                // not from the test.
                QTRY_VERIFY(textOf(d, "ConnectionResult") != q(msg::rsconnecting));
                t.said = textOf(d, "ConnectionResult");
            }
        }));
        QCOMPARE(tries[0].said, q(msg::formatMessage(msg::rsconnected, 2)));
        // Just the first line is fixed; what follows the line break is left open, as its wording
        // isn't the program's. The count in the first result is compared whole: 2, for the two
        // rows inserted above.
        QVERIFY2(tries[1].said.startsWith(q(msg::rsloginrefused) + '\n'), qPrintable(tries[1].said));
        QVERIFY2(tries[2].said.startsWith(q(msg::rsdatabaseunreadable) + '\n'), qPrintable(tries[2].said));
        QVERIFY(!QFile::exists(q(f.h.settings.filePath)));  // cancelled: nothing saved
        QCOMPARE(w.logLines(), logBefore);
        QCOMPARE(gridColumn(ui(w).DBGrid1, 0), QStringList{q(kTitle)});
    }

    // The window stays free while the server holds the test; Escape or a
    // close ends it at once; another program's database is no list; the
    // server's words are never read as markup.
    void theConnectionTestRunsBesideTheWindow()
    {
        if (!testsupport::FbServer::available()) QSKIP("no Firebird server program here");
        testsupport::FbServer fb;
        testsupport::TcpRelay relay(fb.port());
        {
            store::Connection c;
            fb.logIn(c);
            store::OpenServerDatabase(c, fb.database("crew.fdb"));
            // Made bare, without `OpenServerDatabase`, so it is a sound Firebird database that
            // holds no list.
            c.createDatabase(fb.database("other.fdb"), 4096, c.user(), c.password());
        }
        Fixture f;
        auto& w = f.start();
        QString whileHeld, afterEscape, afterTheServerAnswered, otherProgram;
        bool openAfterEscape = false, closedAtOnce = false;
        Qt::TextFormat format = Qt::RichText;
        QVERIFY(withSettings(w, [&](QDialog& d) {
            format = field<QLabel>(d, "ConnectionResult")->textFormat();
            field<QLineEdit>(d, "DbServer")->setText(QStringLiteral("127.0.0.1"));
            // The relay's port, not the server's: `hold` can then keep the connection waiting for
            // as long as the test needs, with no race against a fast server.
            field<QSpinBox>(d, "DbPort")->setValue(relay.port());
            field<QLineEdit>(d, "DbPassword")->setText(q(fb.password()));
            field<QLineEdit>(d, "DbPath")->setText(q(fb.file("crew.fdb")));
            relay.hold();
            field<QPushButton>(d, "BtnTestConnection")->click();
            // Read without letting events run in between, so the click itself must set the text
            // and come back while the server is still held.
            whileHeld = textOf(d, "ConnectionResult");
            QTest::keyClick(&d, Qt::Key_Escape);
            afterEscape = textOf(d, "ConnectionResult");
            openAfterEscape = d.isVisible();
            relay.resume();
            // Resume, wait for the trial to finish, then let its events run: in this order a late
            // result has had its chance to be shown. Checked sooner, the text would prove nothing.
            SettingsDialog::waitForTrials();
            QCoreApplication::processEvents();
            afterTheServerAnswered = textOf(d, "ConnectionResult");  // the result ended is not shown

            field<QLineEdit>(d, "DbPath")->setText(q(fb.file("other.fdb")));
            field<QPushButton>(d, "BtnTestConnection")->click();
            QTRY_VERIFY(textOf(d, "ConnectionResult") != q(msg::rsconnecting));
            otherProgram = textOf(d, "ConnectionResult");

            relay.hold();
            field<QPushButton>(d, "BtnTestConnection")->click();
            d.reject();
            // Read before the relay resumes. A close that waited for the server would hang here
            // and not pass late.
            closedAtOnce = !d.isVisible();
            // Lets the trial that the close left behind get its answer and finish.
            relay.resume();
        }));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(whileHeld, q(msg::rsconnecting));
        QCOMPARE(afterEscape, q(msg::rsconnectiontestended));
        QVERIFY(openAfterEscape);
        QCOMPARE(afterTheServerAnswered, q(msg::rsconnectiontestended));
        QVERIFY2(otherProgram.startsWith(q(msg::rsnotalist) + '\n'), qPrintable(otherProgram));
        QVERIFY(closedAtOnce);
    }
};

// Supplies a `main` with an application object and runs the slots. The `.moc` include after it is
// needed because a class with `Q_OBJECT` is defined in this source file and not in a header.
QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
