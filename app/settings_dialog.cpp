/*
 * Shows the settings in four groups, locks what the environment rules, and saves the rest to the
 * settings file. typed() turns the fields into a FileSettings; saving, the next-start note and the
 * connection test all start from it, so they judge the same values. A test runs on a detached
 * thread and shares a Trial with the window; its result is handed back to the window, which drops
 * it if that test has been ended or replaced. A count of running tests, common to all windows,
 * lets the program wait for them before it ends.
 */
#include "settings_dialog.h"

#include "cross_thread.h"
#include "error_box.h"
#include "fb_client.h"
#include "open_database.h"
#include "messages.h"
#include "now_playing.h"
#include "settings_file.h"
#include "web_search.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(const char* s) { return QString::fromUtf8(s); }

SettingsDialog::FolderOpener& folderOpener()
{
    // Made on first use and shared by all the windows, so a replacement set beforehand holds for
    // each one opened later.
    static SettingsDialog::FolderOpener o = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
    return o;
}

template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Made without a parent: the layout the caller adds it to gives it one, and with that an owner.
QLabel* sentence(const char* name)
{
    auto* l = named(new QLabel, name);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);  // the server's own words may look like markup
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

void SettingsDialog::setFolderOpener(FolderOpener opener)
{
    // An empty opener brings back the real file manager.
    folderOpener() = opener ? std::move(opener) : [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
}

SettingsDialog::SettingsDialog(const Settings& settings, Places places, QWidget* parent)
    : QDialog(parent), settings_(settings), places_(std::move(places))
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QStringLiteral("설정"));
    // Settings taken from the environment alone carry no file path, and accept() needs one to save
    // to.
    if (settings_.filePath.empty()) settings_.filePath = settingsfile::userFile();
    auto* top = new QVBoxLayout(this);
    auto group = [top](const QString& title) {
        auto* box = new QGroupBox(title);
        top->addWidget(box);
        return new QFormLayout(box);
    };
    buildSearch(group(QStringLiteral("웹 검색")));
    buildDatabase(group(QStringLiteral("공유 목록 (Firebird 서버)")));
    buildDataFolder(group(QStringLiteral("데이터 폴더")));
    buildBroadcast(group(QStringLiteral("방송 화면 표시")));

    problem_ = sentence("SettingsProblem");
    problem_->hide();
    top->addWidget(problem_);
    auto* buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "SettingsButtons");
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    top->addWidget(buttons);
}

// Adds its line at the form's end, so the field's own row must be in the form already and the next
// one not yet. True means the variable rules, which lets a caller lock further fields that hang on
// the same variable.
bool SettingsDialog::fixedBy(const char* variable, QFormLayout* form, QWidget* field, const char* name)
{
    if (!settings_.setByEnvironment(variable)) return false;
    // Read-only rather than disabled, so the text can still be selected and copied; a combo box
    // has no such state and is disabled.
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setReadOnly(true);
    else if (auto* spin = qobject_cast<QSpinBox*>(field)) spin->setReadOnly(true);
    else field->setEnabled(false);
    QLabel* line = sentence(name);
    line->setText(q(msg::formatMessage(msg::rsfromenvironment, variable)));
    form->addRow(QString(), line);
    return true;
}

void SettingsDialog::buildSearch(QFormLayout* form)
{
    engine_ = named(new QComboBox, "SearchEngine");
    for (const websearch::Engine& e : websearch::engines()) engine_->addItem(q(e.caption), QLatin1String(e.id));
    // An engine that is not in the list gives -1, which becomes the first entry.
    engine_->setCurrentIndex(std::max(0, engine_->findData(q(settings_.searchEngine))));
    address_ = named(new QLineEdit(q(settings_.file.searchAddress)), "SearchAddress");
    address_->setPlaceholderText(QStringLiteral("https://.../search?q=%s"));
    form->addRow(QStringLiteral("검색 엔진"), engine_);
    form->addRow(QStringLiteral("주소"), address_);
    const auto follow = [this] {
        // The address counts for the custom engine alone; for the others it is greyed but keeps
        // its text.
        address_->setEnabled(engine_->currentData().toString() == QLatin1String(websearch::kCustomEngine));
    };
    connect(engine_, qOverload<int>(&QComboBox::currentIndexChanged), this, follow);
    // The index was set before the connection was made, so the first state has to be brought about
    // by hand.
    follow();
    if (fixedBy("STREVOLIST_SEARCH_HOST", form, engine_, "SearchEngineEnvironment")) address_->setReadOnly(true);
}

void SettingsDialog::buildDatabase(QFormLayout* form)
{
    const FileSettings& f = settings_.file;
    std::string server = f.dbServer, path = f.dbPath;
    int port = f.dbPort;
    // The environment's database is shown in the same three fields, taken apart; the file's own
    // values stay in settings_.file for the save.
    if (settings_.setByEnvironment("STREVOLIST_DATABASE")) splitDatabaseName(settings_.database, server, port, path);
    server_ = named(new QLineEdit(q(server)), "DbServer");
    port_ = named(new QSpinBox, "DbPort");
    // Before the value: a spin box starts with the range 0 to 99 and would cut 3050 down to 99.
    port_->setRange(1, 65535);
    port_->setValue(port);
    path_ = named(new QLineEdit(q(path)), "DbPath");
    // The login in force, the shipped one included; typed() turns that back into the empty value.
    user_ = named(new QLineEdit(q(settings_.dbUser)), "DbUser");
    password_ = named(new QLineEdit(q(settings_.dbPassword)), "DbPassword");
    password_->setEchoMode(QLineEdit::Password);

    form->addRow(QStringLiteral("서버"), server_);
    form->addRow(QStringLiteral("포트"), port_);
    form->addRow(QStringLiteral("데이터베이스 경로"), path_);
    // One variable rules all three fields, so one line under the last of them serves, and the
    // other two are locked here.
    if (fixedBy("STREVOLIST_DATABASE", form, path_, "DbPathEnvironment")) {
        server_->setReadOnly(true);
        port_->setReadOnly(true);
    }
    form->addRow(QStringLiteral("사용자"), user_);
    fixedBy("STREVOLIST_DB_USER", form, user_, "DbUserEnvironment");
    form->addRow(QStringLiteral("암호"), password_);
    fixedBy("STREVOLIST_DB_PASSWORD", form, password_, "DbPasswordEnvironment");

    auto* test = named(new QPushButton(QStringLiteral("연결 시험")), "BtnTestConnection");
    // Buttons in a dialog are auto-default unless told otherwise, and Enter could then press this
    // one instead of OK.
    test->setAutoDefault(false);
    connection_ = sentence("ConnectionResult");
    auto* row = new QHBoxLayout;
    row->addWidget(test);
    row->addWidget(connection_, 1);
    form->addRow(row);
    nextStart_ = sentence("NextStartNote");
    nextStart_->setText(q(msg::rsnextstart));
    nextStart_->hide();
    form->addRow(nextStart_);
    connect(test, &QPushButton::clicked, this, &SettingsDialog::testConnection);
    // Connected only after the fields have their first values. followDatabaseFields() calls
    // typed(), which also reads the broadcast fields, and those are still null at this point.
    for (QLineEdit* e : {server_, path_, user_, password_})
        connect(e, &QLineEdit::textChanged, this, &SettingsDialog::followDatabaseFields);
    connect(port_, qOverload<int>(&QSpinBox::valueChanged), this, &SettingsDialog::followDatabaseFields);
}

void SettingsDialog::buildDataFolder(QFormLayout* form)
{
    auto* folder = named(new QLineEdit(q(places_.dataFolder)), "DataFolder");
    folder->setReadOnly(true);
    auto* open = named(new QPushButton(QStringLiteral("폴더 열기")), "BtnOpenFolder");
    open->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(folder, 1);
    row->addWidget(open);
    form->addRow(row);
    fixedBy("STREVOLIST_DATA_DIR", form, folder, "DataFolderEnvironment");
    connect(open, &QPushButton::clicked, this,
            [this] { folderOpener()(QUrl::fromLocalFile(q(places_.dataFolder))); });
}

void SettingsDialog::buildBroadcast(QFormLayout* form)
{
    broadcastForm_ = named(new QLineEdit(q(settings_.file.broadcastForm)), "BroadcastForm");
    broadcastForm_->setPlaceholderText(QStringLiteral("비워 두면 이름, 이름이 없으면 게임"));
    broadcastPath_ = named(new QLineEdit(q(settings_.file.broadcastPath)), "BroadcastPath");
    // Shows the file an empty field stands for.
    broadcastPath_->setPlaceholderText(
        QDir::toNativeSeparators(q(nowplaying::path({}, places_.dataFolder))));
    auto* open = named(new QPushButton(QStringLiteral("폴더 열기")), "BtnOpenBroadcastFolder");
    open->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(broadcastPath_, 1);
    row->addWidget(open);
    form->addRow(QStringLiteral("형식"), broadcastForm_);
    QLabel* hint = sentence("BroadcastFormHint");
    hint->setText(QStringLiteral("%k 이름, %t 게임, %% 퍼센트 기호"));
    form->addRow(QString(), hint);
    form->addRow(QStringLiteral("파일"), row);
    connect(open, &QPushButton::clicked, this, [this] {
        // Worked out at the click from the text as it stands, saved or not, and trimmed as typed()
        // does it. An empty field leads to the usual file's folder.
        const QString file = q(nowplaying::path(broadcastPath_->text().trimmed().toStdString(), places_.dataFolder));
        folderOpener()(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
    });
}

FileSettings SettingsDialog::typed() const
{
    // Starts from the file's values, so what the environment overrides goes back into the file as
    // it was instead of being lost or replaced by the environment's value.
    FileSettings f = settings_.file;
    if (!settings_.setByEnvironment("STREVOLIST_SEARCH_HOST")) {
        f.searchEngine = engine_->currentData().toString().toStdString();
        f.searchAddress = websearch::withScheme(address_->text().trimmed().toStdString());
    }
    if (!settings_.setByEnvironment("STREVOLIST_DATABASE")) {
        f.dbServer = server_->text().trimmed().toStdString();
        f.dbPort = port_->value();
        f.dbPath = path_->text().trimmed().toStdString();
        // The fields now say which database is meant. Left true, the flag would make takeFile()
        // ignore them and give an empty name; databaseProblem() judges them instead.
        f.dbUnusable = false;
    }
    // Not trimmed, unlike the path: spaces at the ends may be part of the text wanted. The
    // password below is left as typed for the same reason.
    f.broadcastForm = broadcastForm_->text().toStdString();
    f.broadcastPath = broadcastPath_->text().trimmed().toStdString();
    // The shipped login is the empty value: it never reaches the file.
    if (!settings_.setByEnvironment("STREVOLIST_DB_USER")) {
        f.dbUser = user_->text().trimmed().toStdString();
        if (f.dbUser == STREVOLIST_DEFAULT_DB_USER) f.dbUser.clear();
    }
    if (!settings_.setByEnvironment("STREVOLIST_DB_PASSWORD")) {
        f.dbPassword = password_->text().toStdString();
        if (f.dbPassword == STREVOLIST_DEFAULT_DB_PASSWORD) f.dbPassword.clear();
    }
    return f;
}

// The note shows while the fields would give the next start another database or login.
void SettingsDialog::followDatabaseFields()
{
    // Both sides go through takeFile(), so only a difference that takes effect counts. With no
    // server, a port changed from 3050 to 3051 shows no note, since the name is the path alone.
    Settings before = settings_, after = settings_;
    before.takeFile(settings_.file);
    after.takeFile(typed());
    nextStart_->setVisible(before.database != after.database || before.dbUser != after.dbUser ||
                           before.dbPassword != after.dbPassword);
}

// A connection test, shared by the window and the thread it runs on.
struct SettingsDialog::Trial {
    // Used by the test's thread; the window's thread touches it again only to cancel its calls.
    store::Connection conn;
    // Guards receiver, which the window clears while the thread may be about to use it.
    std::mutex m;
    SettingsDialog* receiver = nullptr;  // null once nobody waits for the result
};

namespace {

std::mutex trialsLock;
std::condition_variable trialsEnded;
// Threads begun and not yet finished, under trialsLock. Tests the window has let go of still
// count.
int trialsRunning = 0;

// Attaches and counts the titles; what the window shows of it.
QString tryConnection(store::Connection& c)
{
    // A failure comes back as text like a success does, because an exception leaving the thread's
    // function would end the program.
    QString said;
    try {
        // The counterpart of release() in testConnection(): the window's thread sets the
        // connection up and gives it away, and this thread takes it before the first call.
        c.adopt();
        c.connect();
        // Declared inside the try block so that it is gone, on success and on failure, before the
        // disconnect below.
        store::Transaction tr(c);
        // Another program's database is no list, whatever its tables hold.
        if (!store::hasTable(c, tr, "STREVOGDB"))
            throw store::DbError("The database has no table STREVOGDB", store::DbFailure::NotAList);
        const auto counted = c.execute(tr, "select count(*) from STREVOGDB");
        // A count gives one row with one column even for an empty table; at() would turn anything
        // else into an error shown to the user.
        const auto titles = static_cast<long long>(store::valueInt(counted.rows.at(0).at(0)));
        said = q(msg::formatMessage(msg::rsconnected, titles));
    } catch (const std::exception& e) {
        said = errorbox::describe(e);
    }
    try {
        c.disconnect();
    } catch (...) {
        // A detach that fails lets go of the attachment anyway.
    }
    return said;
}

}  // namespace

void SettingsDialog::waitForTrials()
{
    // Returns at once when no test runs; otherwise the calling thread blocks until the last one
    // has finished.
    std::unique_lock<std::mutex> l(trialsLock);
    trialsEnded.wait(l, [] { return trialsRunning == 0; });
}

// Attaches as the next start would, on a connection of its own and a thread
// of its own: the running list is not touched and the window does not wait.
// A server that does not answer ends it within the store's limit; Escape or
// a close ends it at once.
void SettingsDialog::testConnection()
{
    // At most one test is waited for: a second click lets go of the first and begins anew.
    endTrial();
    Settings tried = settings_;
    // The same path a start takes, so the environment's values win and empty login fields mean the
    // shipped login.
    tried.takeFile(typed());
    auto trial = std::make_shared<Trial>();
    trial->receiver = this;
    store::Connection& c = trial->conn;
    c.setLibraryLocation(places_.clientLibrary);
    c.setUser(tried.dbUser);
    c.setPassword(tried.dbPassword);
    // An empty name means the usual local file, which a start would open too.
    c.setDatabase(tried.database.empty() ? places_.localDatabase : tried.database);
    c.release();
    trial_ = trial;
    // Lets trialEnded() tell this test's result from a late one of an earlier test.
    const uint64_t id = ++trials_;
    connection_->setText(q(msg::rsconnecting));
    {
        std::lock_guard<std::mutex> l(trialsLock);
        // Counted before the thread begins; counted inside it, a waitForTrials() called right
        // after could see 0 and return too early.
        ++trialsRunning;
    }
    // The thread holds its own share of the Trial, so the connection and mutex outlive the window
    // if it closes first.
    std::thread([trial, id]() mutable {
        const QString said = tryConnection(trial->conn);
        {
            // Held over both the look and the posting: endTrial() needs the same lock, so the
            // window cannot be destroyed between the two.
            std::lock_guard<std::mutex> l(trial->m);
            if (SettingsDialog* d = trial->receiver)
                invokeThere(d, [d, id, said] { d->trialEnded(id, said); }, false);
        }
        trial.reset();  // the connection goes here, on this thread
        std::lock_guard<std::mutex> l(trialsLock);
        // Only after this thread's share is dropped, so that when waitForTrials() returns no test
        // thread still holds a connection.
        --trialsRunning;
        trialsEnded.notify_all();
    }).detach();
}

void SettingsDialog::trialEnded(uint64_t trial, const QString& said)
{
    // A result may already be on its way when the user acts. If test 1 has posted and a second
    // click makes trials_ 2, the result of 1 arrives and is ignored; after Escape trial_ is null
    // and it is ignored too.
    if (!trial_ || trial != trials_) return;  // ended, or another one began since
    trial_.reset();
    connection_->setText(said);
}

void SettingsDialog::endTrial()
{
    if (!trial_) return;
    {
        // Cleared before the calls are cancelled, so the error the cancel brings about is not
        // shown as the test's result.
        std::lock_guard<std::mutex> l(trial_->m);
        trial_->receiver = nullptr;
    }
    // An attach still under way ends by its own limit, unseen.
    trial_->conn.cancelCalls();
    trial_.reset();
}

// For a window deleted without being accepted or rejected: the thread would otherwise keep a
// pointer to it.
SettingsDialog::~SettingsDialog() { endTrial(); }

void SettingsDialog::keyPressEvent(QKeyEvent* e)
{
    // Escape ends a connection test first, and the window only after.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && trial_) {
        endTrial();
        connection_->setText(q(msg::rsconnectiontestended));
        // Returning here keeps the key from QDialog, which would close the window on Escape.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void SettingsDialog::reject()
{
    endTrial();
    QDialog::reject();
}

// Values the next start could not use: it would take them for a local file
// and fail at every start.
const char* SettingsDialog::databaseProblem(const FileSettings& f) const
{
    // The fields are not what a start would use then, so they must not block saving the other
    // settings.
    if (settings_.setByEnvironment("STREVOLIST_DATABASE")) return nullptr;
    // With a server only the presence of a path can be checked here; whether it exists there is
    // for the connection test to find out.
    if (!f.dbServer.empty()) return f.dbPath.empty() ? msg::rsdbpathneeded : nullptr;
    if (f.dbPath.empty()) return nullptr;
    // A file that is there, or one a start can make in a folder that is.
    const QFileInfo file(q(f.dbPath));
    // A folder is refused, since it exists but is no file. So is a new file in a folder that does
    // not exist, and a path that reads as a server's name while the server field is empty.
    const bool local = !store::isServerDatabase(f.dbPath) &&
                       (file.isFile() || (!file.exists() && file.absoluteDir().exists()));
    return local ? nullptr : msg::rsdbpathnotlocal;
}

void SettingsDialog::accept()
{
    // Each check that fails leaves the window open with its reason shown and the file untouched.
    // Writing comes last, once the values have passed.
    const FileSettings f = typed();
    if (f.searchEngine == websearch::kCustomEngine && !websearch::isUsableAddress(f.searchAddress)) {
        problem_->setText(q(msg::rsbadsearchaddress));
        problem_->show();
        address_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (const char* wrong = databaseProblem(f)) {
        problem_->setText(q(wrong));
        problem_->show();
        (f.dbServer.empty() ? path_ : server_)->setFocus(Qt::OtherFocusReason);
        return;
    }
    const std::string failed = settingsfile::write(f, settings_.filePath);
    if (!failed.empty()) {
        problem_->setText(q(msg::formatMessage(msg::rssettingsnotsaved, failed)));
        problem_->show();
        return;
    }
    // Set only after the file took the values, so saved() does not report something that failed to
    // be written.
    saved_ = f;
    endTrial();
    QDialog::accept();
}
