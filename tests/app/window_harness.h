#pragma once

#include "db_login.h"
#include "fake_top_games.h"
#include "fb_client.h"
#include "message_box.h"
#include "frm_conv.h"
#include "list_tables.h"
#include "mem_table.h"
#include "open_database.h"
#include "settings.h"
#include "settings_file.h"
#include "strevolist_main.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

// Answers every message box of the program at once, through its "next
// answer" seam, and keeps what each one asked.
class DialogAnswerer {
public:
    explicit DialogAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        messagebox::asked().clear();
        setAnswer(answer);
    }
    ~DialogAnswerer() { messagebox::answerAll(QMessageBox::Ok); }
    void setAnswer(QMessageBox::StandardButton a) { messagebox::answerAll(a); }

    QStringList texts() const { return collect([](const messagebox::Asked& a) { return a.text; }); }
    QStringList names() const { return collect([](const messagebox::Asked& a) { return a.name; }); }
    QList<bool> defaultIsYes() const
    {
        QList<bool> out;
        for (const auto& a : messagebox::asked()) out << a.defaultIsYes;
        return out;
    }
    QList<bool> centredOverMain() const
    {
        QList<bool> out;
        for (const auto& a : messagebox::asked()) out << (a.parent && a.parent->objectName() == "FormStrevoGameList");
        return out;
    }

private:
    template <class F>
    static QStringList collect(F f)
    {
        QStringList out;
        for (const auto& a : messagebox::asked()) out << f(a);
        return out;
    }
};

// The window's controls and commands, found by their object names.
struct Ui {
    explicit Ui(const QWidget& w)
        : Label1(find<QLabel>(w, "Label1")),
          Edit1(find<QLineEdit>(w, "Edit1")),
          btnCopy(find<QPushButton>(w, "btnCopy")),
          DBEdit2(find<QLineEdit>(w, "DBEdit2")),
          DBEdit3(find<QLineEdit>(w, "DBEdit3")),
          DBEdit1(find<QLineEdit>(w, "DBEdit1")),
          BtnPost(find<QPushButton>(w, "BtnPost")),
          BtnRollback(find<QPushButton>(w, "BtnRollback")),
          DBGrid1(find<QTableView>(w, "DBGrid1")),
          BtnGetList(find<QPushButton>(w, "BtnGetList")),
          DBGrid2(find<QTableView>(w, "DBGrid2")),
          Memo1(find<QPlainTextEdit>(w, "Memo1")),
          ActionKeyFind(find<QAction>(w, "ActionKeyFind")),
          ActionAddGame(find<QAction>(w, "ActionAddGame")),
          ActionGameDelete(find<QAction>(w, "ActionGameDelete")),
          ActionAddBook(find<QAction>(w, "ActionAddBook")),
          ActionDelBook(find<QAction>(w, "ActionDelBook")),
          ActionSearchWeb(find<QAction>(w, "ActionSearchWeb")),
          ActionCopyLocalName(find<QAction>(w, "ActionCopyLocalName")),
          ActionBroadcast(find<QAction>(w, "ActionBroadcast")),
          PopupMenu1(find<QMenu>(w, "PopupMenu1")),
          PopupMenu2(find<QMenu>(w, "PopupMenu2")),
          MenuItem1(find<QAction>(w, "MenuItem1")),
          MenuItem2(find<QAction>(w, "MenuItem2")),
          MenuItem3(find<QAction>(w, "MenuItem3")),
          MenuItem8(find<QAction>(w, "MenuItem8"))
    {
    }

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* btnCopy;
    QLineEdit* DBEdit2;
    QLineEdit* DBEdit3;
    QLineEdit* DBEdit1;
    QPushButton* BtnPost;
    QPushButton* BtnRollback;
    QTableView* DBGrid1;
    QPushButton* BtnGetList;
    QTableView* DBGrid2;
    QPlainTextEdit* Memo1;
    QAction* ActionKeyFind;
    QAction* ActionAddGame;
    QAction* ActionGameDelete;
    QAction* ActionAddBook;
    QAction* ActionDelBook;
    QAction* ActionSearchWeb;
    QAction* ActionCopyLocalName;
    QAction* ActionBroadcast;
    QMenu* PopupMenu1;
    QMenu* PopupMenu2;
    QAction* MenuItem1;
    QAction* MenuItem2;
    QAction* MenuItem3;
    QAction* MenuItem8;

private:
    template <class T>
    static T* find(const QWidget& w, const char* name)
    {
        T* found = w.findChild<T*>(QLatin1String(name));
        if (!found) throw std::runtime_error(std::string("no control named ") + name);
        return found;
    }
};
inline Ui ui(const QWidget& w) { return Ui(w); }

// What a grid shows in one column, top to bottom.
inline QStringList gridColumn(QTableView* grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, column).data().toString();
    return out;
}

// Makes a row of the game list, or of the favourites, current, as a click in its grid does.
inline void selectGame(const QWidget& w, int row)
{
    QTableView* grid = ui(w).DBGrid1;
    grid->setCurrentIndex(grid->model()->index(row, 0));
}
inline void selectFavourite(const QWidget& w, int row)
{
    QTableView* grid = ui(w).DBGrid2;
    grid->setCurrentIndex(grid->model()->index(row, 0));
}

// Points the program at the fake service.
inline void pointAt(const testsupport::FakeTopGames& api, Settings& s)
{
    s.apiHost = "localhost";
    s.apiPort = api.port();
    s.caFile = api.caFile();
}

// Runs action once, on the window's thread, as soon as ready() holds.
inline void whenTrue(QObject* context, std::function<bool()> ready, std::function<void()> action)
{
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, ready, action] {
        if (!ready()) return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start(2);
}

// ... as soon as the status log holds line.
inline void whenLogShows(TFormStrevoGameList& w, const QString& line, std::function<void()> action)
{
    whenTrue(&w, [&w, line] { return w.logLines().contains(line); }, std::move(action));
}

// A program folder and a current folder of their own, and the window in them.
class Harness {
public:
    Harness()
    {
        messagebox::answerAll(QMessageBox::Ok);  // no box may ever wait for a hand
        settings = Settings::fromEnvironment();
        settings.programDir = programDir.path().toStdString();
        settings.dataDir.clear();  // portable, as run from the build folder
        settings.database.clear();
        settings.searchHost = "search.test";
        settings.proxy.clear();  // the tests' servers are local
        settings.filePath = configDir.filePath(QStringLiteral("StrevoList/StrevoList.conf")).toStdString();
        QDir::setCurrent(cwd.path());
    }
    ~Harness()
    {
        stop();
        // Windows removes no folder that is a process's current one.
        QDir::setCurrent(startCwd);
    }

    TFormStrevoGameList& start()
    {
        conv = std::make_unique<TFormStrevoCOnv>();
        conv->installEventFilter(&showCounter);
        // As a start reads it: the settings file of this harness's own, never the user's.
        Settings started = settings;
        settingsfile::read(started, settings.filePath);
        w = std::make_unique<TFormStrevoGameList>(started);
        w->setConversionWindow(conv.get());
        w->show();
        return *w;
    }

    // Ends the program as closing the window does: the window is destroyed.
    void stop()
    {
        if (w) w->close();
        w.reset();
        conv.reset();
    }

    int conversionShows() const { return showCounter.shows; }
    std::string cwdFile(const char* name) const { return cwd.filePath(QLatin1String(name)).toStdString(); }
    std::string databasePath() const
    {
        return store::databasePath(programDir.path().toStdString(), store::kDatabaseFileName);
    }

    // The program's login, for the test's own connections.
    testsupport::DbLogin login() const
    {
        return {settings.fbClient.empty() ? store::defaultClientLibrary({}) : settings.fbClient, settings.dbUser,
                settings.dbPassword};
    }

    // A connection of the test's own; only while the window is closed.
    std::unique_ptr<store::Connection> connect()
    {
        auto c = std::make_unique<store::Connection>();
        login().setUp(*c);
        c->setDatabase(databasePath());
        c->connect();
        return c;
    }

    // Creates the database beside the program, as a first start would.
    void createDatabase()
    {
        store::Connection c;
        login().setUp(c);
        store::OpenDatabase(c, programDir.path().toStdString());
    }

    // A new database holding these titles with their local names.
    void seed(const std::vector<std::pair<std::string, std::string>>& rows)
    {
        createDatabase();
        auto c = connect();
        store::Transaction tr(*c);
        for (const auto& [name, desc] : rows) c->execute(tr, "insert into STREVOGDB (NAME, DESC) values (?, ?)", {name, desc});
        tr.commit();
    }

    const QString startCwd = QDir::currentPath();
    QTemporaryDir programDir;
    QTemporaryDir cwd;
    QTemporaryDir configDir;
    Settings settings;
    std::unique_ptr<TFormStrevoCOnv> conv;
    std::unique_ptr<TFormStrevoGameList> w;

private:
    struct ShowCounter : QObject {
        int shows = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show) ++shows;
            return false;
        }
    } showCounter;
};

// Writes a list file with the given definitions and rows.
inline void writeListFile(const std::string& file, const std::vector<listfiles::FieldDef>& defs,
                          const std::vector<std::vector<std::string>>& rows)
{
    listfiles::MemTable t(defs);
    t.open();
    for (const auto& r : rows) {
        t.append();
        for (size_t i = 0; i < r.size(); ++i) t.setFieldText(static_cast<int>(i), r[i]);
        t.post();
    }
    t.saveToFile(file);
}
