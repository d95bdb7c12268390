#pragma once

#include "fb_client.h"
#include "frm_conv.h"
#include "list_tables.h"
#include "mem_table.h"
#include "open_database.h"
#include "settings.h"
#include "strevolist_main.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// Answers every modal message box with the given button and remembers what
// each one said.
class DialogAnswerer : public QObject {
public:
    explicit DialogAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer)
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            texts.append(box->text());
            names.append(box->objectName());
            defaultIsYes.append(box->defaultButton() == box->button(QMessageBox::Yes));
            centredOverMain.append(box->parentWidget() && box->parentWidget()->objectName() == "FormStrevoGameList");
            if (QAbstractButton* b = box->button(answer_)) b->click();
            else box->reject();
        });
        timer_.start();
    }
    void setAnswer(QMessageBox::StandardButton a) { answer_ = a; }

    QStringList texts;
    QStringList names;
    QList<bool> defaultIsYes;
    QList<bool> centredOverMain;

private:
    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

// A program folder and a current folder of their own, and the window in them.
class Harness {
public:
    Harness()
    {
        settings = Settings::fromEnvironment();
        settings.programDir = programDir.path().toStdString();
        settings.searchHost = "search.test";
        QDir::setCurrent(cwd.path());
    }
    ~Harness() { stop(); }

    TFormStrevoGameList& start()
    {
        conv = std::make_unique<TFormStrevoCOnv>();
        conv->installEventFilter(&showCounter);
        w = std::make_unique<TFormStrevoGameList>(settings);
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

    // A connection of the test's own; only while the window is closed.
    std::unique_ptr<store::Connection> connect()
    {
        auto c = std::make_unique<store::Connection>();
        c->setLibraryLocation(settings.fbClient.empty() ? store::defaultClientLibrary({}) : settings.fbClient);
        c->setUser(settings.dbUser);
        c->setPassword(settings.dbPassword);
        c->setDatabase(databasePath());
        c->connect();
        return c;
    }

    // Creates the database beside the program, as a first start would.
    void createDatabase()
    {
        store::Connection c;
        c.setLibraryLocation(settings.fbClient.empty() ? store::defaultClientLibrary({}) : settings.fbClient);
        c.setUser(settings.dbUser);
        c.setPassword(settings.dbPassword);
        store::OpenDatabase(c, programDir.path().toStdString());
    }

    // A new database holding these titles with their local names.
    void seed(const std::vector<std::pair<std::string, std::string>>& rows)
    {
        createDatabase();
        auto c = connect();
        for (const auto& [name, desc] : rows) c->execute("insert into STREVOGDB (NAME, DESC) values (?, ?)", {name, desc});
        c->commitRetaining();
    }

    QTemporaryDir programDir;
    QTemporaryDir cwd;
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
