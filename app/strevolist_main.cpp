#include "strevolist_main.h"

#include "error_box.h"
#include "file_chooser.h"
#include "file_io.h"
#include "names_csv.h"
#include "first_run_import.h"
#include "frm_conv.h"
#include "list_tables.h"
#include "message_box.h"
#include "messages.h"
#include "now_playing.h"
#include "open_database.h"
#include "settings_dialog.h"
#include "settings_file.h"
#include "sql_text.h"
#include "trace.h"
#include "trend_window.h"
#include "web_search.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <filesystem>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Where a first start puts the window.
const QPoint kFirstPlace(276, 140);

bool fileExists(const std::string& name)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(name), ec);
}

// A guarded group of the start-up: its failure is dropped, and only traced;
// it is handed back for a caller that needs to know.
template <class F>
std::exception_ptr silently(const char* what, F&& f)
{
    try {
        f();
        return nullptr;
    } catch (const std::exception& e) {
        qCWarning(lcStrevo, "%s failed: %s", what, e.what());
        return std::current_exception();
    } catch (...) {
        qCWarning(lcStrevo, "%s failed", what);
        return std::current_exception();
    }
}

}  // namespace

TFormStrevoGameList::TFormStrevoGameList(const Settings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      settings_(settings),
      Games(ZConnection1),
      ZQuery1(Games.mainQuery()),
      MemDataset1(listfiles::oldListWFieldDefs()),
      MemDatasetOld(listfiles::oldListFieldDefs())
{
    setObjectName(QStringLiteral("FormStrevoGameList"));
    setWindowTitle(QStringLiteral("Strevo 게임 이름 리스트"));
    ui_ = layout_.build(this);
    DataSource1 = new GameListModel(ZQuery1, this);
    DataSourceBook = new FavouritesModel(Favourites.table(), this);
    ui_.DBGrid1->setModel(DataSource1);
    columns_ = new ListColumns(ui_.DBGrid1, {GameListModel::Name, GameListModel::Desc});
    connect(DataSource1, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o) {
        if (o == Qt::Horizontal) columns_->fit();
    });
    ui_.DBGrid2->setModel(DataSourceBook);
    states_ = std::make_unique<WindowStates>(ui_, ZQuery1, Favourites);
    boxes_ = std::make_unique<BoundBoxes>(this, ui_, ZQuery1, Favourites);
    places_ = resolveDataPlaces(programDir(), settings_.dataDir);
    favouritesCommands_ = std::make_unique<FavouritesCommands>(
        places_.file(listfiles::kFavouritesFileName), Favourites, ZQuery1, [this](const std::string& question) { return confirm(question); });
    download_ = std::make_unique<DownloadSide>(Games, *states_, *DataSource1,
                                               [this](const std::string& line) { appendLog(line); });
    download_->setReopen([this] {
        loadFigures();
        trendRecordsChanged_ = true;
        Games.OpenGameList();
    });
    connectControls();
    connectCommands();
    resize(MainWindowLayout::kDesignWidth, MainWindowLayout::kDesignHeight);
    move(kFirstPlace);
    setMinimumSize(400, 390);
    restorePlace();
    FormCreate();
}

TFormStrevoGameList::~TFormStrevoGameList()
{
    FormDestroy();
    // The models follow the query and the table, which go before the window's
    // children do.
    ui_.DBGrid1->setModel(nullptr);
    ui_.DBGrid2->setModel(nullptr);
    delete DataSource1;
    delete DataSourceBook;
}

// A handler whose failure ends in the error box.
std::function<void()> TFormStrevoGameList::guarded(Handler handler)
{
    return [this, handler] { errorbox::guard([this, handler] { runCommand([this, handler] { (this->*handler)(); }); }); };
}

void TFormStrevoGameList::runCommand(const std::function<void()>& command)
{
    // A command acts on the list as shown; a search as typed gives way.
    typedSearch_->settle();
    try {
        command();
    } catch (...) {
        if (!serverWait_->asked()) throw;
    }
    afterWait();
}

void TFormStrevoGameList::afterWait()
{
    const ServerWait::Asked asked = serverWait_->take();
    // The edit stays as typed when the save's call was ended, unless the user asked to drop it.
    if (asked.cancel && states_->editing()) BtnRollbackClick();
    if (asked.close) QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TFormStrevoGameList::connectControls()
{
    for (QWidget* w : {static_cast<QWidget*>(ui_.Edit1), static_cast<QWidget*>(ui_.DBEdit1),
                       static_cast<QWidget*>(ui_.DBEdit2), static_cast<QWidget*>(ui_.DBGrid1),
                       static_cast<QWidget*>(ui_.DBGrid2), static_cast<QWidget*>(ui_.Memo1)})
        w->installEventFilter(this);
    connect(ui_.BtnGetList, &QPushButton::clicked, this, guarded(&TFormStrevoGameList::BtnGetListClick));
    connect(ui_.btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
    connect(ui_.BtnPost, &QPushButton::clicked, this, guarded(&TFormStrevoGameList::BtnPostClick));
    connect(ui_.BtnRollback, &QPushButton::clicked, this, guarded(&TFormStrevoGameList::BtnRollbackClick));
    connect(ui_.BtnStop, &QPushButton::clicked, this, [this] { download_->cancel(); });

    // What the commands may do follows the lists' rows at once.
    for (QAbstractItemModel* m : {static_cast<QAbstractItemModel*>(DataSource1), static_cast<QAbstractItemModel*>(DataSourceBook)}) {
        connect(m, &QAbstractItemModel::modelReset, this, [this] { states_->refreshCommands(); });
        connect(m, &QAbstractItemModel::rowsInserted, this, [this] { states_->refreshCommands(); });
        connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { states_->refreshCommands(); });
    }
    states_->refreshCommands();

    // The grids follow their lists' cursors, and move them. During a download
    // too: the commands it allows act on the row the user highlights.
    connect(DataSource1, &GameListModel::currentRowChanged, this, [this](int row) { showCurrentRow(ui_.DBGrid1, row); });
    connect(DataSource1, &GameListModel::currentValuesChanged, this, [this] { boxes_->showGameValues(); });
    connect(DataSource1, &GameListModel::currentRowChanged, this, [this] { followInTrend(); });
    // Read anew: the list's own order, with no indicator.
    connect(DataSource1, &GameListModel::orderReset, this, [this] {
        const QSignalBlocker quiet(ui_.DBGrid1->horizontalHeader());
        ui_.DBGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    });
    connect(ui_.DBGrid1->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { errorbox::guard([&] { sortGameList(column, order); }); });
    connect(ui_.DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid()) ZQuery1.moveTo(now.row());
                // A row chosen is not taken away by a search typed before.
                if (typedSearch_) typedSearch_->outdate();
            });
    connect(DataSourceBook, &FavouritesModel::currentRowChanged, this, [this](int row) {
        showCurrentRow(ui_.DBGrid2, row);
        boxes_->showFavouriteValues();
    });
    connect(ui_.DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid() && Favourites.table().isActive() && !DataSourceBook->isApplying())
                    Favourites.table().moveTo(now.row());
            });
}

void TFormStrevoGameList::connectCommands()
{
    auto run = [this](QAction* a, Handler handler) { connect(a, &QAction::triggered, this, guarded(handler)); };
    run(ui_.ActionKeyFind, &TFormStrevoGameList::ActionKeyFindExecute);
    run(ui_.ActionAddGame, &TFormStrevoGameList::ActionAddGameExecute);
    run(ui_.ActionGameDelete, &TFormStrevoGameList::ActionGameDeleteExecute);
    run(ui_.ActionHideGame, &TFormStrevoGameList::ActionHideGameExecute);
    run(ui_.MenuItemHidden, &TFormStrevoGameList::MenuItemHiddenClick);
    run(ui_.MenuItemExport, &TFormStrevoGameList::MenuItemExportClick);
    run(ui_.MenuItemImport, &TFormStrevoGameList::MenuItemImportClick);
    run(ui_.ActionAddBook, &TFormStrevoGameList::ActionAddBookExecute);
    run(ui_.ActionDelBook, &TFormStrevoGameList::ActionDelBookExecute);
    run(ui_.ActionSearchWeb, &TFormStrevoGameList::ActionSearchWebExecute);
    run(ui_.ActionCopyLocalName, &TFormStrevoGameList::ActionCopyLocalNameExecute);
    run(ui_.ActionBroadcast, &TFormStrevoGameList::ActionBroadcastExecute);
    run(ui_.MenuItemSettings, &TFormStrevoGameList::MenuItemSettingsClick);
    run(ui_.ActionShowTrend, &TFormStrevoGameList::ActionShowTrendExecute);
    run(ui_.MenuItem1, &TFormStrevoGameList::MenuItem1Click);
    run(ui_.MenuItem2, &TFormStrevoGameList::MenuItem2Click);
    run(ui_.MenuItem3, &TFormStrevoGameList::MenuItem3Click);
    run(ui_.MenuItem8, &TFormStrevoGameList::MenuItem8Click);
    connect(ui_.DBGrid2, &DBGrid::copyKeyPressed, this, guarded(&TFormStrevoGameList::MenuItem8Click));
    connect(ui_.DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        errorbox::guard([this] { PopupMenu1Popup(); });
        ui_.PopupMenu1->exec(ui_.DBGrid1->viewport()->mapToGlobal(at));
    });
    connect(ui_.DBGrid2, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        errorbox::guard([this] { PopupMenu2Popup(); });
        ui_.PopupMenu2->exec(ui_.DBGrid2->viewport()->mapToGlobal(at));
    });
}

// --- start-up and shutdown -------------------------------------------------

std::string TFormStrevoGameList::programDir() const { return programFolder(settings_.programDir); }

std::string TFormStrevoGameList::databasePath() const { return databaseLocation(settings_.database, places_); }

void TFormStrevoGameList::FormCreate()
{
    ZConnection1.setLibraryLocation(settings_.fbClient.empty() ? store::defaultClientLibrary(programDir())
                                                               : settings_.fbClient);
    ZConnection1.setUser(settings_.dbUser);
    ZConnection1.setPassword(settings_.dbPassword);
    // On a shared list the window does not wait in a call to the server.
    serverWait_ = std::make_unique<ServerWait>(ZConnection1, ui_.BtnRollback);
    typedSearch_ = std::make_unique<TypedSearch>(Games, ui_.Edit1, [this] {
        return states_->browsing() && ui_.BtnGetList->isEnabled() && !serverWait_->waiting();
    });
    ZConnection1.setCallRunner([this](const std::function<void()>& call) { serverWait_->run(call); });
    // The busy pointer while a database call runs.
    ZConnection1.setBusyHook([](bool busy) {
        // A download's database work runs off the window's thread, which stays free.
        if (QThread::currentThread() != qApp->thread()) return;
        if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    });
}

void TFormStrevoGameList::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (shown_) return;
    shown_ = true;
    if (!settings_.fileProblem.empty()) appendLog(msg::formatMessage(msg::rssettingsunreadable, settings_.fileProblem));
    startList();
}

void TFormStrevoGameList::startList()
{
    QString failure;
    try {
        FormShow();
    } catch (const std::exception& ex) {
        failure = errorbox::describe(ex);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // A close asked while the start waited on the server ends it without a box.
    if (serverWait_->asked()) failure = QString();
    afterWait();
    // The window is put on the screen only after this event: the box waits
    // for it, so that it stands over the window instead of on an empty screen.
    if (!failure.isNull())
        QMetaObject::invokeMethod(this, [this, failure] { startFailed(failure); }, Qt::QueuedConnection);
}

// A database the settings file names can be mended in the settings window,
// which a start that fails every time would otherwise never reach.
void TFormStrevoGameList::startFailed(const QString& failure)
{
    const bool byFile = !settings_.database.empty() && !settings_.setByEnvironment("STREVOLIST_DATABASE");
    if (!byFile || terminating_) {
        errorbox::show(failure, this);
        return;
    }
    if (!errorbox::showOfferingSettings(failure, this)) return;
    const std::optional<FileSettings> saved = runSettings();
    if (!saved || terminating_ || !isVisible()) return;  // cancelled: as 확인
    settings_.takeFile(*saved);
    settings_.fileProblem.clear();
    ZConnection1.setUser(settings_.dbUser);
    ZConnection1.setPassword(settings_.dbPassword);
    silently("letting the failed start go", [this] { ZConnection1.disconnect(); });
    startList();
}

void TFormStrevoGameList::FormShow()
{
    MemDataset1.close();
    MemDataset1.createTable();
    Favourites.reset();
    const bool server = store::isServerDatabase(databasePath());
    if (places_.dataFolder && settings_.database.empty() && !fileExists(databasePath()))
        appendLog(msg::formatMessage(
            msg::rsdatafolder, QDir::toNativeSeparators(QString::fromStdString(places_.databaseDir)).toStdString()));
    // Group A: a new database takes over an older list while it is made.
    const std::exception_ptr databaseFailure = silently("opening the database", [this] {
        store::OpenNamedDatabase(ZConnection1, databasePath(), [this] { importOlderListFile(); });
    });
    silently("loading the favourites", [this] {
        if (const auto line = favouritesCommands_->load()) appendLog(*line);
    });
    states_->setActiveGrid(ui_.DBGrid1);
    // Without a database the first group's failure is the cause worth showing.
    if (databaseFailure && (server || !fileExists(databasePath()))) std::rethrow_exception(databaseFailure);
    ZConnection1.connect();
    try {
        store::requireGameList(ZConnection1);
    } catch (const store::DbError&) {
        // Another program's database: nothing is added to it, and no command reaches it.
        ZConnection1.disconnect();
        throw;
    }
    // An older database gains the figures' tables; without them the list
    // works as before.
    silently("making the figures' tables", [this] {
        if (!Games.programTables().make()) qCWarning(lcStrevo, "the figures' tables are missing and cannot be made");
    });
    loadFigures();
    Games.OpenGameList();
    Favourites.open();
    silently("counting the titles", [this] { appendLog(msg::formatMessage(msg::rsgetresultlistn, Games.CountGameRows())); });
}

void TFormStrevoGameList::importOlderListFile()
{
    for (auto [table, fileName] : {std::pair{&MemDataset1, store::kOldListWFileName},
                                   std::pair{&MemDatasetOld, store::kOldListFileName}}) {
        const std::string path = places_.file(fileName);
        if (!fileExists(path)) continue;
        bool loaded = false;
        try {
            table->loadFromFile(path);
            loaded = true;
        } catch (const listfiles::MemTableError& e) {
            qCWarning(lcStrevo, "reading %s failed: %s", fileName, e.what());
        }
        if (loaded && store::isImportable(*table)) {
            table == &MemDataset1 ? ImportListW() : ImportOldList();
        } else {
            // The file stays as it is; the new database starts without its rows.
            appendLog(msg::formatMessage(msg::rsoldlistunreadable, std::string(fileName)));
        }
        return;  // at most one older file
    }
}

void TFormStrevoGameList::importOlderList(listfiles::MemTable& table)
{
    if (FormStrevoCOnv) FormStrevoCOnv->showNotice();
    store::ImportEvents events;
    events.skipped = [this](const std::string& title) { appendLog(msg::formatMessage(msg::rsimportskipped, title)); };
    events.cut = [this](const std::string& title) { appendLog(msg::formatMessage(msg::rsimportcut, title)); };
    events.working = [this] { if (FormStrevoCOnv) FormStrevoCOnv->keepDrawn(); };
    try {
        store::importOlderList(table, Games, events);
    } catch (...) {
        if (FormStrevoCOnv) FormStrevoCOnv->hideNotice();
        throw;
    }
    if (FormStrevoCOnv) FormStrevoCOnv->hideNotice();
}

void TFormStrevoGameList::ImportListW() { importOlderList(MemDataset1); }
void TFormStrevoGameList::ImportOldList() { importOlderList(MemDatasetOld); }

bool TFormStrevoGameList::FormCloseQuery() { return ui_.BtnGetList->isEnabled(); }

void TFormStrevoGameList::closeEvent(QCloseEvent* e)
{
    // Closed once the call the window waits on has been ended and has come back.
    if (serverWait_->waiting()) {
        e->ignore();
        serverWait_->askClose();
        return;
    }
    // A termination request is obeyed once no download is running any more.
    if (FormCloseQuery() || (terminating_ && !download_->isRunning())) {
        e->accept();
        return;
    }
    e->ignore();
    // The close button seems dead otherwise.
    appendLog(download_->isRunning() ? msg::rsclosewhiledownloading : msg::rsclosewhileediting);
}

void TFormStrevoGameList::restorePlace()
{
    const settingsfile::WindowPlace kept = settingsfile::readWindow(settings_.filePath);
    // "x,y,width,height", and ",max" for a maximised window (its place then
    // the one it goes back to).
    QStringList p = q(kept.place).split(QLatin1Char(','));
    const bool maximised = p.size() == 5 && p[4].trimmed() == QLatin1String("max");
    if (maximised) p.removeLast();
    bool ok = p.size() == 4;
    int v[4] = {};
    for (int i = 0; ok && i < 4; ++i) v[i] = p[i].trimmed().toInt(&ok);
    // Only a place on a screen there now: a screen taken away takes it along.
    const QRect place(v[0], v[1], v[2], v[3]);
    if (ok && place.width() >= minimumWidth() && place.height() >= minimumHeight() &&
        QGuiApplication::screenAt(place.center())) {
        resize(place.size());
        move(place.topLeft());
        if (maximised) setWindowState(windowState() | Qt::WindowMaximized);
    }
    columns_->restore(ListColumns::State::fromText(q(kept.columns), DataSource1->columnCount()));
}

void TFormStrevoGameList::keepPlace()
{
    // A file that could not be read whole is left as it is, as the settings
    // window leaves it until it saves.
    if (!settings_.fileProblem.empty()) return;
    settingsfile::WindowPlace now;
    // A maximised window keeps the place it goes back to.
    const bool maximised = isMaximized();
    const QRect place = maximised ? QRect(normalGeometry().topLeft() - (geometry().topLeft() - pos()), normalGeometry().size())
                                  : QRect(pos(), size());
    if (maximised || place != QRect(kFirstPlace, QSize(MainWindowLayout::kDesignWidth, MainWindowLayout::kDesignHeight)))
        now.place = QStringLiteral("%1,%2,%3,%4%5")
                        .arg(place.x())
                        .arg(place.y())
                        .arg(place.width())
                        .arg(place.height())
                        .arg(maximised ? QStringLiteral(",max") : QString())
                        .toStdString();
    const ListColumns::State columns = columns_->state();
    if (!columns.isDefault()) now.columns = columns.text().toStdString();
    const std::string failed = settingsfile::writeWindow(now, settings_.filePath);
    if (!failed.empty()) qCWarning(lcStrevo, "keeping the window's place failed: %s", failed.c_str());
}

void TFormStrevoGameList::FormDestroy()
{
    typedSearch_->settle();
    keepPlace();
    // A connection test let go of still holds the engine's library.
    SettingsDialog::waitForTrials();
    // The waits end with the window; the last calls (the detach) run here.
    ZConnection1.setCallRunner({});
    try {
        favouritesCommands_->save();
    } catch (const std::exception& e) {
        // Only changes that never reached the file are worth a word; nobody
        // is there to read it when the system ends the program.
        if (favouritesCommands_->hasUnsavedChanges() && !terminating_) errorbox::show(errorbox::describe(e), this);
        else qCWarning(lcStrevo, "saving the favourites at exit failed: %s", e.what());
    }
}

void TFormStrevoGameList::terminate()
{
    terminating_ = true;
    typedSearch_->settle();
    if (settingsDialog_) settingsDialog_->reject();
    if (hiddenDialog_) hiddenDialog_->reject();
    if (serverWait_->waiting()) {
        serverWait_->askCancel();
        serverWait_->askClose();
        return;
    }
    if (states_->editing()) errorbox::guard([this] { BtnRollbackClick(); });
    // A running download stops after the page in hand; its handler closes then.
    if (!download_->isRunning()) close();
}

bool TFormStrevoGameList::comeToFront()
{
    if (!isVisible()) return false;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
    return true;
}

void TFormStrevoGameList::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layout_.follow(size());
}

// --- status log --------------------------------------------------------------

void TFormStrevoGameList::appendLog(const std::string& line) { ui_.Memo1->appendPlainText(q(line)); }

QStringList TFormStrevoGameList::logLines() const
{
    return ui_.Memo1->toPlainText().split(QLatin1Char('\n'));
}

// --- states and focus ------------------------------------------------------------

void TFormStrevoGameList::OnControlEnter()
{
    if (states_->editing()) ui_.BtnRollback->click();
}

void TFormStrevoGameList::DBGrid1Enter()
{
    states_->setActiveGrid(ui_.DBGrid1);
    OnControlEnter();
    states_->showTitleBoxOf(ui_.DBGrid1);
}

void TFormStrevoGameList::DBGrid2Enter()
{
    states_->setActiveGrid(ui_.DBGrid2);
    OnControlEnter();
    states_->showTitleBoxOf(ui_.DBGrid2);
}

void TFormStrevoGameList::PopupMenu1Popup() { ui_.DBGrid1->setFocus(Qt::OtherFocusReason); }

void TFormStrevoGameList::PopupMenu2Popup() { ui_.DBGrid2->setFocus(Qt::OtherFocusReason); }

bool TFormStrevoGameList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Coming back from a menu or another window is not entering the control.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == ui_.DBGrid1) errorbox::guard([this] { DBGrid1Enter(); });
            else if (watched == ui_.DBGrid2) errorbox::guard([this] { DBGrid2Enter(); });
            else if (watched == ui_.Memo1) errorbox::guard([this] { OnControlEnter(); });
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == ui_.Edit1 && enter) {
            errorbox::guard([this] { runCommand([this] { Edit1KeyPress(); }); });
            return true;  // consumed, also when no search runs
        }
        if (watched == ui_.DBEdit1 && enter && states_->editing()) {
            ui_.BtnPost->click();
            return false;
        }
        if ((watched == ui_.DBEdit1 || watched == ui_.DBEdit2) && key->key() == Qt::Key_Escape && states_->editing()) {
            ui_.BtnRollback->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- commands ------------------------------------------------------------------

void TFormStrevoGameList::BtnGetListClick()
{
    if (!ui_.BtnGetList->isEnabled()) return;
    try {
        download_->run(settings_, [this] { return terminating_ || (stopCheck_ && stopCheck_()); });
    } catch (...) {
        // Reopening the list failed; a termination request must still be obeyed.
        if (terminating_) close();
        else if (trendBehind_) followInTrend();
        throw;
    }
    if (terminating_) close();
    else if (trendBehind_) followInTrend();
}

void TFormStrevoGameList::Edit1KeyPress()
{
    if (!ui_.BtnGetList->isEnabled()) return;
    const std::string typed = ui_.Edit1->text().toStdString();
    const auto result = Games.SearchGames(store::EscapeBackslashes(typed));
    if (result.failed) {
        qCWarning(lcStrevo, "search failed: %s", result.error.c_str());
        appendLog(msg::rsnoresult);
    }
    if (!result.found()) appendLog(msg::formatMessage(msg::rsnotfound, typed));
    // A shared list's server is away: say so, with the engine's words.
    if (result.failed && result.kind == store::DbFailure::ServerLost) {
        appendLog(std::string("> ") + msg::rsserverlost);
        appendLog(result.error);
    }
}

void TFormStrevoGameList::MenuItem1Click() { ui_.btnCopy->click(); }

void TFormStrevoGameList::MenuItem2Click() { Edit1KeyPress(); }

void TFormStrevoGameList::MenuItem8Click() { ui_.btnCopy->click(); }

void TFormStrevoGameList::ActionKeyFindExecute()
{
    if (states_->browsing()) ui_.Edit1->setFocus(Qt::ShortcutFocusReason);
}

void TFormStrevoGameList::MenuItem3Click()
{
    if (!states_->browsing()) return;
    Games.BeginEditGame();
    boxes_->forgetTyping();
    states_->enterEdit(false);
    ui_.DBEdit1->setFocus(Qt::OtherFocusReason);
}

void TFormStrevoGameList::ActionAddGameExecute()
{
    if (!states_->browsing()) return;
    ui_.DBEdit2->setFocus(Qt::OtherFocusReason);
    Games.BeginAppendGame();
    boxes_->forgetTyping();
    states_->enterEdit(true);
    ui_.DBEdit1->clear();
    ui_.DBEdit2->clear();
}

void TFormStrevoGameList::BtnPostClick()
{
    if (!states_->editing()) return;
    boxes_->handTypedText();
    leaveEdit([this] { Games.PostGame(); });
}

void TFormStrevoGameList::BtnRollbackClick()
{
    leaveEdit([this] { Games.CancelGame(); });
}

// The window follows the list: a row saved or dropped is browsed again even
// when a later step of the command failed.
void TFormStrevoGameList::leaveEdit(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        if (!ZQuery1.isEditing()) backToBrowse();
        throw;
    }
    backToBrowse();
}

void TFormStrevoGameList::backToBrowse()
{
    states_->returnToBrowse();
    boxes_->forgetTyping();
    boxes_->showGameValues();
}

bool TFormStrevoGameList::confirm(const std::string& question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("확인"), q(question), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("confirmDialog"));
    box.setDefaultButton(QMessageBox::Yes);
    return messagebox::exec(box) == QMessageBox::Yes;
}

void TFormStrevoGameList::ActionGameDeleteExecute()
{
    if (!states_->browsing()) return;
    if (!ZQuery1.isOpen() || ZQuery1.rowCount() == 0) return;
    if (confirm(msg::formatMessage(msg::rsdeletequery, ZQuery1.nameText()))) Games.DeleteGame();
}

// As delete: refused while busy, asked first, and the row checked as read.
void TFormStrevoGameList::ActionHideGameExecute()
{
    if (!states_->browsing()) return;
    if (!ZQuery1.isOpen() || ZQuery1.rowCount() == 0) return;
    if (!confirm(msg::formatMessage(msg::rshidequery, ZQuery1.nameText()))) return;
    const std::string title = Games.HideGame();
    if (!title.empty()) appendLog(msg::formatMessage(msg::rshidden, title));
}

void TFormStrevoGameList::MenuItemHiddenClick()
{
    if (!states_->browsing()) return;
    HiddenGamesDialog dialog(
        ZConnection1, [this](const std::string& text) { return Games.hidden().hiddenGames(store::EscapeBackslashes(text)); },
        [this](const std::vector<std::string>& titles) {
            std::vector<std::string> shown;
            runCommand([&] {
                shown = Games.hidden().showAgain(titles);
                for (const std::string& t : shown) appendLog(msg::formatMessage(msg::rsshownagain, t));
                if (!shown.empty()) Games.reopenShown();
            });
            return shown;
        },
        this);
    hiddenDialog_ = &dialog;
    // The chart waits while the window's search holds the database.
    connect(&dialog, &HiddenGamesDialog::searchEnded, this, [this] {
        if (trendBehind_) followInTrend();
    });
    dialog.exec();
    hiddenDialog_ = nullptr;
    if (trendBehind_) followInTrend();
}

namespace {

const QString kCsvFilter = QStringLiteral("CSV (*.csv);;* (*)");

}  // namespace

void TFormStrevoGameList::MenuItemExportClick()
{
    if (!states_->browsing()) return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString file = filechooser::save(this, QStringLiteral("목록 내보내기"), folder + QStringLiteral("/strevolist.csv"), kCsvFilter);
    if (file.isEmpty()) return;
    const std::vector<listfiles::NamesRow> rows = listfiles::namesRowsOf(Games.exchange().allNames());
    const std::string data = listfiles::namesCsv(rows);
    // Never half a file under the chosen name.
    std::string error;
    if (!listfiles::replaceFileAtomically(file.toStdString(), data.data(), data.size(), error)) {
        appendLog(msg::formatMessage(msg::rsnamesfilenotwritten, file.toStdString()));
        appendLog(error);
        return;
    }
    appendLog(msg::formatMessage(msg::rsexported, static_cast<int>(rows.size()), file.toStdString()));
}

void TFormStrevoGameList::MenuItemImportClick()
{
    if (!states_->browsing()) return;
    const QString file = filechooser::open(this, QStringLiteral("목록 불러오기"), kCsvFilter);
    if (file.isEmpty()) return;
    const std::string path = file.toStdString();
    // Too big to be such a list, or not there: refused before it is read.
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
    std::string bytes;
    if (!ec && size <= static_cast<uintmax_t>(listfiles::kNamesCsvMaxBytes)) {
        listfiles::InputFile in(path);
        bytes.resize(static_cast<size_t>(in.size()));
        if (!in.isOpen() || !in.read(bytes.data(), bytes.size())) ec = std::make_error_code(std::errc::io_error);
    }
    if (ec || size > static_cast<uintmax_t>(listfiles::kNamesCsvMaxBytes)) {
        appendLog(msg::formatMessage(msg::rsnamesfileunreadable, 0, path));
        return;
    }
    const listfiles::NamesCsvRead read = listfiles::readNamesCsv(bytes);
    bytes = std::string();
    if (read.readAsCp949) appendLog(msg::formatMessage(msg::rsreadcp949, path));
    if (!read.ok()) {
        appendLog(msg::formatMessage(msg::rsnamesfileunreadable, read.errorLine, path));
        return;
    }
    store::NamesImport committed, result;
    try {
        result = Games.exchange().importNames(listfiles::rowsFromNames<store::NamesRow>(read.rows), &committed);
    } catch (const store::DbError&) {
        // A shared list keeps the pieces committed before the failure.
        if (committed.rows > 0) appendLog(msg::formatMessage(msg::rsimportstopped, static_cast<int>(committed.rows)));
        throw;
    }
    for (const auto& note : result.notes) {
        using Note = store::NamesImport::Note;
        if (note.kind == Note::TooLong) appendLog(msg::formatMessage(msg::rsimportskipped, note.title));
        else if (note.kind == Note::Cut) appendLog(msg::formatMessage(msg::rsimportcut, note.title));
        else appendLog(msg::formatMessage(msg::rsimportdiffers, note.title, note.listName, note.fileName));
    }
    appendLog(msg::formatMessage(msg::rsimportresult, result.added, result.filled, result.differing, result.skipped));
    Games.OpenGameList();
}

void TFormStrevoGameList::ActionAddBookExecute()
{
    if (!favouritesCommands_->add()) appendLog(msg::rsnofavouritetitle);
}

void TFormStrevoGameList::ActionDelBookExecute() { favouritesCommands_->remove(); }

std::string TFormStrevoGameList::currentTitle() const
{
    return states_->activeGrid() == ui_.DBGrid2 ? Favourites.currentName() : ZQuery1.nameText();
}

void TFormStrevoGameList::btnCopyClick()
{
    if (IsBusy()) return;
    silently("copying", [this] { QGuiApplication::clipboard()->setText(q(currentTitle())); });
}

std::string TFormStrevoGameList::currentLocalName() const
{
    return states_->activeGrid() == ui_.DBGrid2 ? Favourites.currentLocalName() : ZQuery1.descText();
}

// As copy: refused while busy, and a clipboard that fails says nothing.
void TFormStrevoGameList::ActionCopyLocalNameExecute()
{
    if (IsBusy()) return;
    const std::string local = currentLocalName();
    if (local.empty()) {
        appendLog(msg::formatMessage(msg::rsnolocalname, currentTitle()));
        return;
    }
    silently("copying the local name", [&] { QGuiApplication::clipboard()->setText(q(local)); });
}

void TFormStrevoGameList::ActionSearchWebExecute()
{
    websearch::open(
        websearch::searchAddress(settings_.searchEngine, settings_.searchAddress, settings_.searchHost, currentTitle()));
}

// As the web search: during a download and an edit too, on the active list's row.
void TFormStrevoGameList::ActionBroadcastExecute()
{
    const std::string title = currentTitle(), local = currentLocalName();
    if (title.empty() && local.empty()) return;  // no row
    const std::string text = nowplaying::text(settings_.file.broadcastForm, title, local);
    const std::string path = nowplaying::path(settings_.file.broadcastPath, places_.databaseDir);
    std::string error;
    if (!nowplaying::write(path, text, error)) {
        appendLog(msg::formatMessage(msg::rsbroadcastfailed, error));
        return;
    }
    appendLog(msg::formatMessage(msg::rsbroadcast,
                                 text + " (" + QDir::toNativeSeparators(q(path)).toStdString() + ")"));
}

std::optional<FileSettings> TFormStrevoGameList::runSettings()
{
    if (settingsDialog_) return std::nullopt;
    SettingsDialog dialog(settings_, {places_.databaseDir, ZConnection1.libraryLocation(), databaseLocation({}, places_)},
                          this);
    settingsDialog_ = &dialog;
    const bool saved = dialog.exec() == QDialog::Accepted;
    settingsDialog_ = nullptr;
    if (!saved) return std::nullopt;
    return dialog.saved();
}

void TFormStrevoGameList::MenuItemSettingsClick()
{
    const std::optional<FileSettings> saved = runSettings();
    if (!saved) return;
    // The engine counts at once; the database waits for the next start.
    Settings next = settings_;
    next.takeFile(*saved);
    settings_.file = *saved;
    settings_.searchEngine = next.searchEngine;
    settings_.searchAddress = next.searchAddress;
}

// --- the figures -------------------------------------------------------------

void TFormStrevoGameList::loadFigures()
{
    // Without them the columns stay empty; the list works as before.
    silently("reading the latest figures", [this] { DataSource1->setFigures(Games.figures().latestFigures()); });
}

void TFormStrevoGameList::sortGameList(int column, Qt::SortOrder order)
{
    if (column < 0) return;
    // A download or an edit keeps the order, and the indicator with it.
    if (!states_->browsing() || !ZQuery1.isOpen()) {
        QHeaderView* header = ui_.DBGrid1->horizontalHeader();
        const QSignalBlocker quiet(header);
        const auto was = DataSource1->sortedBy();
        header->setSortIndicator(was ? was->first : -1, was ? was->second : Qt::AscendingOrder);
        return;
    }
    // A result typed for before would put the list back in its own order.
    typedSearch_->settle();
    DataSource1->sortBy(column, order);
}

void TFormStrevoGameList::ActionShowTrendExecute()
{
    if (IsBusy() || !ZQuery1.isOpen() || ZQuery1.currentRow() < 0) return;
    if (!trendWindow_) {
        trendWindow_ = new TrendWindow(this);
        trendWindow_->setAttribute(Qt::WA_DeleteOnClose);
        // Over the list it belongs to; a window manager that asks where to
        // put a new window asks no more.
        trendWindow_->move(pos() + QPoint(40, 60));
    }
    showTrendOfCurrent();
    trendWindow_->show();
    trendWindow_->raise();
    trendWindow_->activateWindow();
}

void TFormStrevoGameList::showTrendOfCurrent()
{
    trendBehind_ = false;
    trendRecordsChanged_ = false;
    if (!trendWindow_ || ZQuery1.currentRow() < 0) return;
    const std::string title = ZQuery1.nameText();
    const QString change =
        DataSource1->index(ZQuery1.currentRow(), GameListModel::Change).data(Qt::DisplayRole).toString();
    trendWindow_->showTitle(title, Games.figures().titleHistory(title), change);
}

void TFormStrevoGameList::followInTrend()
{
    if (!trendWindow_ || !trendWindow_->isVisible()) return;
    trendBehind_ = true;
    // Once the step that moved the row is over, and only while the database
    // is the window's: a download's end, or a search shown as typed, moves
    // the row again and it catches up then; so does the end of the hidden
    // titles' search.
    QTimer::singleShot(0, this, [this] {
        if (!trendBehind_ || !trendWindow_ || download_->isRunning() || serverWait_->waiting() ||
            typedSearch_->running() || (hiddenDialog_ && hiddenDialog_->searching()))
            return;
        // The same title (a sort, a search that kept it) needs no new read.
        if (!trendRecordsChanged_ && ZQuery1.currentRow() >= 0 && ZQuery1.nameText() == trendWindow_->title()) {
            trendBehind_ = false;
            return;
        }
        errorbox::guard([this] { runCommand([this] { showTrendOfCurrent(); }); });
    });
}
