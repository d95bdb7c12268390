// The favourites file as users keep it: cut short at its end, or a symbolic
// link into another folder with a mode of its own, driven through the window.
#include "list_tables.h"
#include "messages.h"
#include "window_harness.h"

#include <QtTest>

#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString movedLine(const char* aside) { return q(msg::formatMessage(msg::rsfavouritesmoved, std::string(aside))); }
QString countLine(int n) { return q(msg::formatMessage(msg::rsgetresultlistn, n)); }

std::string contents(const std::string& file)
{
    // Binary mode keeps the bytes as they are on disk, so two files can be compared exactly. A
    // file that cannot be opened gives an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The titles a favourites file holds.
QStringList titlesIn(const std::string& file)
{
    // The file is read back through the list table itself, so a title counts only if it can be
    // loaded. Column 0 holds the title.
    listfiles::MemTable t(listfiles::favouritesFieldDefs());
    t.loadFromFile(file);
    t.open();
    QStringList out;
    for (int r = 0; r < t.recordCount(); ++r) out << q(t.fieldTextAt(r, 0));
    return out;
}

// Only the cases through a symbolic link look for one.
[[maybe_unused]] bool holdsTemporaryFile(const QTemporaryDir& dir)
{
    // Looks at the folder's own entries, not into subfolders, and matches ".tmp" anywhere in a
    // name.
    for (const auto& e : fs::directory_iterator(dir.path().toStdString()))
        if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
    return false;
}

}  // namespace

// Each case prepares a favourites file before the window starts, lets the window load or save it,
// then checks the log and grid as well as the files left on disk.
class FavouritesFileTest : public QObject {
    Q_OBJECT

private slots:
    // The rows carry bytes rather than a path, because the temporary folder is gone once this
    // function returns.
    void favouritesCutAtTheEndKeepTheirRows_data()
    {
        QTemporaryDir dir;
        const std::string file = dir.filePath("f").toStdString();
        writeListFile(file, listfiles::favouritesFieldDefs(), {{"Chess", "체스"}, {"Go", "바둑"}});
        const std::string whole = contents(file);
        std::string wrongEnd = whole;
        const int32_t seven = 7;
        // The end marker is the last four bytes. Overwriting them keeps the length right, so only
        // the marker's value is wrong.
        std::memcpy(&wrongEnd[wrongEnd.size() - 4], &seven, 4);

        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("end marker missing") << QByteArray::fromStdString(whole.substr(0, whole.size() - 4));
        // Dropping two of the four bytes leaves half a marker.
        QTest::newRow("end marker cut") << QByteArray::fromStdString(whole.substr(0, whole.size() - 2));
        QTest::newRow("wrong end marker") << QByteArray::fromStdString(wrongEnd);
    }
    // The first start must recover both rows and set the damaged file aside. The second start must
    // find nothing left to repair.
    void favouritesCutAtTheEndKeepTheirRows()
    {
        QFETCH(QByteArray, bytes);
        Harness h;
        h.createDatabase();
        const std::string fav = h.cwdFile("strevogamefav.db");
        // The unnamed stream closes at the end of this statement, so the bytes are on disk before
        // the window starts.
        std::ofstream(fav, std::ios::binary) << bytes.toStdString();
        DialogAnswerer answers(QMessageBox::Ok);
        auto& w = h.start();
        // The count is 0 because the database has no games; the two favourites come from the file
        // alone.
        QCOMPARE(w.logLines(), (QStringList{movedLine("strevogamefav.db.unreadable"), countLine(0)}));
        QCOMPARE(gridColumn(ui(w).DBGrid2, 0), (QStringList{"Chess", "Go"}));
        QCOMPARE(gridColumn(ui(w).DBGrid2, 1), (QStringList{QStringLiteral("체스"), QStringLiteral("바둑")}));
        h.stop();

        // The copy set aside keeps the damaged bytes unchanged, while the favourites file itself
        // now loads with both titles.
        QCOMPARE(contents(h.cwdFile("strevogamefav.db.unreadable")), bytes.toStdString());
        QCOMPARE(titlesIn(fav), (QStringList{"Chess", "Go"}));
        auto& again = h.start();
        QCOMPARE(again.logLines(), QStringList{countLine(0)});
        QCOMPARE(gridColumn(ui(again).DBGrid2, 0), (QStringList{"Chess", "Go"}));
        h.stop();
        // A second copy would mean that the rewritten file had been rejected as well.
        QVERIFY(!fs::exists(h.cwdFile("strevogamefav.db.unreadable.2")));
        QCOMPARE(answers.texts(), QStringList());
    }

#ifdef _WIN32
    void favouritesBehindALinkStayBehindIt() { QSKIP("skipped on Windows: a symbolic link needs a privilege there"); }
    void damagedFavouritesBehindALinkAreSetAsideBesideTheirTarget()
    {
        QSKIP("skipped on Windows: a symbolic link needs a privilege there");
    }
#else
    void favouritesBehindALinkStayBehindIt()
    {
        Harness h;
        h.seed({{"Chess", "체스"}, {"Go", "바둑"}});
        QTemporaryDir synced;
        const std::string target = synced.filePath("favourites.db").toStdString();
        writeListFile(target, listfiles::favouritesFieldDefs(), {{"Chess", "체스"}});
        // A narrow mode makes it visible if a save replaces the file with one of default
        // permissions.
        QCOMPARE(::chmod(target.c_str(), 0600), 0);
        // Only root can give the file to someone else.
        const bool root = ::geteuid() == 0;
        // User and group differ, so mixing them up would fail the comparison below.
        if (root) QCOMPARE(::chown(target.c_str(), 4321, 4322), 0);
        const std::string link = h.cwdFile("strevogamefav.db");
        fs::create_symlink(target, link);

        DialogAnswerer answers(QMessageBox::Ok);
        auto& w = h.start();
        // Row 1 is Go, the title the target does not hold yet.
        selectGame(w, 1);
        ui(w).ActionAddBook->trigger();
        QCOMPARE(gridColumn(ui(w).DBGrid2, 0), (QStringList{"Chess", "Go"}));

        // A save that renamed a new file over this path would leave a regular file instead of the
        // link.
        QVERIFY(fs::is_symlink(link));
        QCOMPARE(fs::read_symlink(link).string(), target);
        QCOMPARE(titlesIn(target), (QStringList{"Chess", "Go"}));
        struct stat st;
        QCOMPARE(::stat(target.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions.
        QCOMPARE(st.st_mode & 07777, 0600u);
        if (root) QCOMPARE(std::make_pair(st.st_uid, st.st_gid), std::make_pair(uid_t(4321), gid_t(4322)));
        // Both folders are searched, as a leftover could lie beside the link or beside its target.
        QVERIFY(!holdsTemporaryFile(h.cwd));
        QVERIFY(!holdsTemporaryFile(synced));
        QCOMPARE(answers.texts(), QStringList());
    }

    // What cannot be read is the link's target: it is set aside beside
    // itself, and the link stays for the next save to fill.
    void damagedFavouritesBehindALinkAreSetAsideBesideTheirTarget()
    {
        Harness h;
        h.seed({{"Chess", "체스"}});
        QTemporaryDir synced;
        const std::string target = synced.filePath("favourites.db").toStdString();
        std::ofstream(target, std::ios::binary) << "not a list file";
        const std::string link = h.cwdFile("strevogamefav.db");
        fs::create_symlink(target, link);

        auto& w = h.start();
        // The log names the target's file, not the link's. The count is the one seeded game.
        QCOMPARE(w.logLines(), (QStringList{movedLine("favourites.db.unreadable"), countLine(1)}));
        QCOMPARE(contents(target + ".unreadable"), std::string("not a list file"));
        ui(w).ActionAddBook->trigger();
        QVERIFY(fs::is_symlink(link));
        // Only the title just added is there, reached through the link that was kept.
        QCOMPARE(titlesIn(target), QStringList{"Chess"});
    }
#endif
};

// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file, not in a header.
QTEST_MAIN(FavouritesFileTest)
#include "favourites_file_test.moc"
