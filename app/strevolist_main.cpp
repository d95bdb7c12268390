#include "strevolist_main.h"

#include "error_box.h"
#include "first_run_import.h"
#include "frm_conv.h"
#include "list_tables.h"
#include "messages.h"
#include "open_database.h"
#include "sql_text.h"
#include "web_search.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>

#include <filesystem>

download::DownloadCounters DownloadCounters;

namespace {

constexpr int kDesignWidth = 587;
constexpr int kDesignHeight = 496;

QString q(const std::string& s) { return QString::fromStdString(s); }

bool fileExists(const std::string& name)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(name), ec);
}

// Runs a guarded group of the start-up: failures are dropped without a word.
template <class F>
void silently(F&& f)
{
    try {
        f();
    } catch (...) {
    }
}

void setupGrid(QTableView* grid)
{
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->verticalHeader()->setFixedWidth(14);
}

// Moves a grid's current cell to its list's current row, keeping the column.
void showCurrentRow(QTableView* grid, int row)
{
    if (row < 0 || grid->currentIndex().row() == row) return;
    grid->setCurrentIndex(grid->model()->index(row, std::max(0, grid->currentIndex().column())));
}

}  // namespace

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    QTableView::keyPressEvent(e);  // its own Ctrl+C copies the current cell
    if (e->matches(QKeySequence::Copy)) emit copyKeyPressed();
}

bool DBGrid::focusNextPrevChild(bool next)
{
    if (tabKeyNavigation() && model()) {
        const QModelIndex at = currentIndex();
        const int rows = model()->rowCount();
        const int columns = model()->columnCount();
        const bool atEnd = !at.isValid() || rows == 0 ||
                           (next ? at.row() == rows - 1 && at.column() == columns - 1
                                 : at.row() == 0 && at.column() == 0);
        if (atEnd) return QWidget::focusNextPrevChild(next);
    }
    return QTableView::focusNextPrevChild(next);
}

TFormStrevoGameList::TFormStrevoGameList(const Settings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      Games(ZConnection1),
      ZQuery1(Games.mainQuery()),
      MemDatasetBook(Favourites.table()),
      MemDataset1(listfiles::oldListWFieldDefs()),
      MemDatasetOld(listfiles::oldListFieldDefs()),
      settings_(settings)
{
    setObjectName(QStringLiteral("FormStrevoGameList"));
    setWindowTitle(QStringLiteral("Strevo 게임 이름 리스트"));
    buildControls();
    buildCommands();
    resize(kDesignWidth, kDesignHeight);
    move(276, 140);
    setMinimumSize(400, 390);
    // The busy pointer while a database call runs.
    ZConnection1.setBusyHook([](bool busy) {
        if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    });
    FormCreate();
}

TFormStrevoGameList::~TFormStrevoGameList()
{
    FormDestroy();
    // The models follow the query and the table, which go before the window's
    // children do.
    DBGrid1->setModel(nullptr);
    DBGrid2->setModel(nullptr);
    delete DataSource1;
    delete DataSourceBook;
}

void TFormStrevoGameList::place(QWidget* w, int left, int top, int width, int height, bool anchorLeft,
                                bool anchorTop, bool anchorRight, bool anchorBottom)
{
    w->setGeometry(left, top, width, height);
    anchored_.push_back({w, QRect(left, top, width, height), anchorLeft, anchorTop, anchorRight, anchorBottom});
}

void TFormStrevoGameList::buildControls()
{
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Label1 = new QLabel(QStringLiteral("검색"), this);
    Edit1 = new QLineEdit(this);
    btnCopy = new QPushButton(QStringLiteral("복사(&C)"), this);
    Label2 = new QLabel(QStringLiteral("게임"), this);
    DBEdit2 = new QLineEdit(this);
    DBEdit3 = new QLineEdit(this);
    DBEdit1 = new QLineEdit(this);
    Label3 = new QLabel(QStringLiteral("이름"), this);
    BtnPost = new QPushButton(QStringLiteral("저장"), this);
    BtnRollback = new QPushButton(QStringLiteral("취소"), this);
    DBGrid1 = new DBGrid(this);
    BtnGetList = new QPushButton(QStringLiteral("게임 명칭 가져오기"), this);
    DBGrid2 = new DBGrid(this);
    Memo1 = new QPlainTextEdit(this);

    named(Label1, "Label1");
    named(Edit1, "Edit1");
    named(btnCopy, "btnCopy");
    named(Label2, "Label2");
    named(DBEdit2, "DBEdit2");
    named(DBEdit3, "DBEdit3");
    named(DBEdit1, "DBEdit1");
    named(Label3, "Label3");
    named(BtnPost, "BtnPost");
    named(BtnRollback, "BtnRollback");
    named(DBGrid1, "DBGrid1");
    named(BtnGetList, "BtnGetList");
    named(DBGrid2, "DBGrid2");
    named(Memo1, "Memo1");

    place(Label1, 8, 10, 24, 12, true, true, false, false);
    place(Edit1, 40, 5, 466, 23, true, true, true, false);
    place(btnCopy, 511, 4, 59, 25, false, true, true, false);
    place(Label2, 8, 40, 24, 12, true, true, false, false);
    place(DBEdit2, 40, 33, 465, 23, true, true, true, false);
    place(DBEdit3, 40, 33, 465, 23, true, true, true, false);
    place(DBEdit1, 40, 60, 465, 23, true, true, true, false);
    place(Label3, 8, 66, 24, 12, true, true, false, false);
    place(BtnPost, 511, 32, 59, 25, false, true, true, false);
    place(BtnRollback, 511, 59, 59, 25, false, true, true, false);
    place(DBGrid1, 8, 88, 562, 169, true, true, true, true);
    place(BtnGetList, 6, 265, 227, 25, true, false, false, true);
    place(DBGrid2, 8, 297, 562, 114, true, false, true, true);
    place(Memo1, 8, 421, 562, 59, true, false, true, true);

    for (QPushButton* b : {btnCopy, BtnPost, BtnRollback, BtnGetList}) b->setAutoDefault(false);
    DBEdit2->setReadOnly(true);
    DBEdit3->setReadOnly(true);
    DBEdit3->hide();
    DBEdit1->hide();
    BtnPost->hide();
    BtnRollback->hide();
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    DataSource1 = new GameListModel(ZQuery1, this);
    DataSourceBook = new FavouritesModel(MemDatasetBook, this);
    DBGrid1->setModel(DataSource1);
    DBGrid2->setModel(DataSourceBook);
    setupGrid(DBGrid1);
    setupGrid(DBGrid2);
    DBGrid1->horizontalHeader()->hide();  // the game list has no title row
    DBGrid1->setTabKeyNavigation(false);  // Tab leaves the game list
    DBGrid2->setTabKeyNavigation(true);   // the favourites go cell by cell
    DBGrid2->setStyleSheet(QStringLiteral("QTableView#DBGrid2 { background: palette(window); }"));

    QWidget* order[] = {Edit1, btnCopy, DBEdit2, DBEdit3, DBEdit1, BtnPost, BtnRollback,
                        DBGrid1, BtnGetList, DBGrid2, Memo1};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    for (QLabel* l : {Label1, Label2, Label3}) l->setFocusPolicy(Qt::NoFocus);

    Edit1->installEventFilter(this);
    DBEdit1->installEventFilter(this);
    DBEdit2->installEventFilter(this);
    DBGrid1->installEventFilter(this);
    DBGrid2->installEventFilter(this);
    Memo1->installEventFilter(this);

    connect(BtnGetList, &QPushButton::clicked, this, [this] { errorbox::guard([this] { BtnGetListClick(); }); });
    connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
    connect(BtnPost, &QPushButton::clicked, this, [this] { errorbox::guard([this] { BtnPostClick(); }); });
    connect(BtnRollback, &QPushButton::clicked, this, [this] { errorbox::guard([this] { BtnRollbackClick(); }); });
    connect(DBEdit1, &QLineEdit::textEdited, this, [this] { descTouched_ = true; });
    connect(DBEdit2, &QLineEdit::textEdited, this, [this] { nameTouched_ = true; });

    // The grids follow their lists' cursors, and move them.
    connect(DataSource1, &GameListModel::currentRowChanged, this, [this](int row) { showCurrentRow(DBGrid1, row); });
    connect(DataSource1, &GameListModel::currentValuesChanged, this, [this] { showGameValues(); });
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid() && !DataSource1->isDetached()) ZQuery1.moveTo(now.row());
            });
    connect(DataSourceBook, &FavouritesModel::currentRowChanged, this, [this](int row) {
        showCurrentRow(DBGrid2, row);
        showFavouriteValues();
    });
    connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid() && MemDatasetBook.isActive() && !DataSourceBook->isApplying())
                    MemDatasetBook.moveTo(now.row());
            });
}

void TFormStrevoGameList::buildCommands()
{
    auto action = [this](const char* name, const QString& caption, QObject* owner) {
        auto* a = new QAction(caption, owner);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    ActionKeyFind = action("ActionKeyFind", QStringLiteral("찾기"), this);
    ActionKeyFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    ActionKeyFind->setShortcutContext(Qt::WindowShortcut);
    addAction(ActionKeyFind);  // Ctrl+F in the whole window
    ActionAddGame = action("ActionAddGame", QStringLiteral("게임 추가"), this);
    ActionGameDelete = action("ActionGameDelete", QStringLiteral("게임 항목 지우기"), this);
    ActionAddBook = action("ActionAddBook", QStringLiteral("즐찾 추가"), this);
    ActionDelBook = action("ActionDelBook", QStringLiteral("즐찾 제거"), this);
    ActionSearchWeb = action("ActionSearchWeb", QStringLiteral("웹 검색"), this);

    auto run = [this](QAction* a, void (TFormStrevoGameList::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { errorbox::guard([this, handler] { (this->*handler)(); }); });
    };
    run(ActionKeyFind, &TFormStrevoGameList::ActionKeyFindExecute);
    run(ActionAddGame, &TFormStrevoGameList::ActionAddGameExecute);
    run(ActionGameDelete, &TFormStrevoGameList::ActionGameDeleteExecute);
    run(ActionAddBook, &TFormStrevoGameList::ActionAddBookExecute);
    run(ActionDelBook, &TFormStrevoGameList::ActionDelBookExecute);
    run(ActionSearchWeb, &TFormStrevoGameList::ActionSearchWebExecute);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    MenuItem1 = action("MenuItem1", QStringLiteral("복사"), PopupMenu1);
    // Alt+C in the game list reaches the same copy through the button's access key.
    MenuItem1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    MenuItem1->setShortcutContext(Qt::WidgetShortcut);
    MenuItem2 = action("MenuItem2", QStringLiteral("다음 찾기"), PopupMenu1);
    MenuItem2->setShortcut(QKeySequence(Qt::Key_F3));
    MenuItem2->setShortcutContext(Qt::WidgetShortcut);
    MenuItem3 = action("MenuItem3", QStringLiteral("이름 편집"), PopupMenu1);
    PopupMenu1->addAction(MenuItem1);
    PopupMenu1->addAction(MenuItem2);
    PopupMenu1->addAction(MenuItem3);
    PopupMenu1->addAction(ActionKeyFind);   // MenuItem4
    PopupMenu1->addAction(ActionAddBook);   // MenuItem9
    PopupMenu1->addAction(ActionSearchWeb); // MenuItem12
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("MenuItem7"));
    PopupMenu1->addAction(ActionAddGame);    // MenuItem5
    PopupMenu1->addAction(ActionGameDelete); // MenuItem6
    DBGrid1->addAction(MenuItem2);  // F3 while the game list has the focus
    run(MenuItem1, &TFormStrevoGameList::MenuItem1Click);
    run(MenuItem2, &TFormStrevoGameList::MenuItem2Click);
    run(MenuItem3, &TFormStrevoGameList::MenuItem3Click);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    MenuItem8 = action("MenuItem8", QStringLiteral("복사"), PopupMenu2);
    // Shown in the menu; in the grid, the grid's own Ctrl+C runs it after the cell copy.
    MenuItem8->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    MenuItem8->setShortcutContext(Qt::WidgetShortcut);
    PopupMenu2->addAction(MenuItem8);
    PopupMenu2->addAction(ActionSearchWeb); // MenuItem13
    PopupMenu2->addSeparator()->setObjectName(QStringLiteral("MenuItem10"));
    PopupMenu2->addAction(ActionDelBook);   // MenuItem11
    run(MenuItem8, &TFormStrevoGameList::MenuItem8Click);
    connect(DBGrid2, &DBGrid::copyKeyPressed, this, [this] { errorbox::guard([this] { MenuItem8Click(); }); });

    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        errorbox::guard([this] { PopupMenu1Popup(); });
        PopupMenu1->exec(DBGrid1->viewport()->mapToGlobal(at));
    });
    connect(DBGrid2, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        errorbox::guard([this] { PopupMenu2Popup(); });
        PopupMenu2->exec(DBGrid2->viewport()->mapToGlobal(at));
    });
}

// --- start-up and shutdown -------------------------------------------------

std::string TFormStrevoGameList::programDir() const
{
    return settings_.programDir.empty() ? QCoreApplication::applicationDirPath().toStdString() : settings_.programDir;
}

std::string TFormStrevoGameList::databasePath() const
{
    return store::databasePath(programDir(), store::kDatabaseFileName);
}

void TFormStrevoGameList::FormCreate()
{
    ZConnection1.setLibraryLocation(settings_.fbClient.empty() ? store::defaultClientLibrary(programDir())
                                                               : settings_.fbClient);
    ZConnection1.setUser(settings_.dbUser);
    ZConnection1.setPassword(settings_.dbPassword);
}

void TFormStrevoGameList::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (shown_) return;
    shown_ = true;
    QString failure;
    try {
        FormShow();
    } catch (const std::exception& ex) {
        failure = errorbox::describe(ex);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // The window is put on the screen only after this event: the box waits
    // for it, so that it stands over the window instead of on an empty screen.
    if (!failure.isNull())
        QMetaObject::invokeMethod(this, [this, failure] { errorbox::show(failure, this); }, Qt::QueuedConnection);
}

void TFormStrevoGameList::FormShow()
{
    MemDataset1.close();
    MemDataset1.createTable();
    Favourites.reset();

    // Guarded group A: a new database takes over an older list while it is made.
    std::exception_ptr databaseFailure;
    try {
        store::OpenDatabase(ZConnection1, programDir(), store::kDatabaseFileName, [this] { importOlderListFile(); });
    } catch (...) {
        databaseFailure = std::current_exception();
    }
    silently([this] {
        if (const auto aside = Favourites.loadIfPresent(listfiles::kFavouritesFileName))
            appendLog(msg::formatMessage(msg::rsfavouritesmoved, std::filesystem::u8path(*aside).filename().u8string()));
    });
    ActiveGrid = DBGrid1;
    // Without a database the first group's failure is the cause worth showing.
    if (databaseFailure && !fileExists(databasePath())) std::rethrow_exception(databaseFailure);
    ZConnection1.connect();
    Games.OpenGameList();
    Favourites.open();
    silently([this] { appendLog(msg::formatMessage(msg::rsgetresultlistn, Games.CountGameRows())); });
}

void TFormStrevoGameList::importOlderListFile()
{
    if (fileExists(store::kOldListWFileName)) {
        if (loadOlderList(MemDataset1, store::kOldListWFileName)) ImportListW();
    } else if (fileExists(store::kOldListFileName)) {
        if (loadOlderList(MemDatasetOld, store::kOldListFileName)) ImportOldList();
    }
}

bool TFormStrevoGameList::loadOlderList(listfiles::MemTable& table, const char* fileName)
{
    try {
        table.loadFromFile(fileName);
        if (store::isImportable(table)) return true;
    } catch (const listfiles::MemTableError&) {
    }
    // The file stays as it is; the new database starts without its rows.
    appendLog(msg::formatMessage(msg::rsoldlistunreadable, std::string(fileName)));
    return false;
}

void TFormStrevoGameList::importOlderList(listfiles::MemTable& table)
{
    if (FormStrevoCOnv) FormStrevoCOnv->showNotice();
    store::ImportEvents events;
    events.skipped = [this](const std::string& title) { appendLog(msg::formatMessage(msg::rsimportskipped, title)); };
    events.cut = [this](const std::string& title) { appendLog(msg::formatMessage(msg::rsimportcut, title)); };
    events.working = [this] {
        if (FormStrevoCOnv) FormStrevoCOnv->keepDrawn();
    };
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

bool TFormStrevoGameList::FormCloseQuery() { return BtnGetList->isEnabled(); }

void TFormStrevoGameList::closeEvent(QCloseEvent* e)
{
    // A termination request is obeyed once no download is running any more.
    if (FormCloseQuery() || (terminating_ && !downloading_))
        e->accept();
    else
        e->ignore();
}

void TFormStrevoGameList::FormDestroy()
{
    try {
        saveFavourites();
    } catch (const std::exception& e) {
        // Only changes that never reached the file are worth a word; nobody
        // is there to read it when the system ends the program.
        if (Favourites.hasUnsavedChanges() && !terminating_) errorbox::show(errorbox::describe(e), this);
    }
}

void TFormStrevoGameList::terminate()
{
    terminating_ = true;
    if (editing()) errorbox::guard([this] { BtnRollbackClick(); });
    // A running download stops after the title in hand; its handler closes then.
    if (!downloading_) close();
}

std::string TFormStrevoGameList::favouritesPath() const
{
    return QDir::current().absoluteFilePath(QLatin1String(listfiles::kFavouritesFileName)).toStdString();
}

// Every change is written at once. A failure goes to the error box; the list
// in memory stays, so the next change or the exit tries again.
void TFormStrevoGameList::saveFavourites() { Favourites.save(favouritesPath()); }

void TFormStrevoGameList::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const int dx = width() - kDesignWidth;
    const int dy = height() - kDesignHeight;
    for (const Anchored& a : anchored_) {
        QRect r = a.design;
        if (a.right && a.left) r.setWidth(r.width() + dx);
        else if (a.right) r.moveLeft(r.left() + dx);
        if (a.bottom && a.top) r.setHeight(r.height() + dy);
        else if (a.bottom) r.moveTop(r.top() + dy);
        // Labels size themselves to their text, as laid out.
        if (qobject_cast<QLabel*>(a.w)) r.setSize(a.w->sizeHint().expandedTo(r.size()));
        a.w->setGeometry(r);
    }
    for (QTableView* g : {static_cast<QTableView*>(DBGrid1), static_cast<QTableView*>(DBGrid2)}) {
        const int w = g->viewport()->width();
        g->setColumnWidth(0, w / 2);
    }
}

// --- status log --------------------------------------------------------------

void TFormStrevoGameList::appendLog(const std::string& line) { Memo1->appendPlainText(q(line)); }

QStringList TFormStrevoGameList::logLines() const
{
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}

// --- the download's window side ----------------------------------------------

void TFormStrevoGameList::BtnGetListClick()
{
    if (!BtnGetList->isEnabled()) return;
    download::ApiSettings api;
    api.http.host = settings_.apiHost;
    api.http.port = settings_.apiPort;
    api.http.caFile = settings_.caFile;
    api.clientId = settings_.apiClientId;
    api.stopRequested = [this] { return terminating_ || (stopCheck_ && stopCheck_()); };
    downloading_ = true;
    try {
        download::TopGamesDownload(Games, DownloadCounters, *this, api).run();
    } catch (...) {
        // Reopening the list failed; a termination request must still be obeyed.
        downloading_ = false;
        if (terminating_) close();
        throw;
    }
    downloading_ = false;
    if (terminating_) close();
}

void TFormStrevoGameList::setFetchEnabled(bool enabled)
{
    // A focused button that is disabled hands the focus on down the tab order,
    // into the favourites, which would make them the active list. Give it to
    // the list that is active already.
    if (!enabled && BtnGetList->hasFocus() && ActiveGrid) ActiveGrid->setFocus(Qt::OtherFocusReason);
    BtnGetList->setEnabled(enabled);
}

void TFormStrevoGameList::detachList() { DataSource1->setDetached(true); }

void TFormStrevoGameList::attachList() { DataSource1->setDetached(false); }

void TFormStrevoGameList::processEvents() { QCoreApplication::processEvents(); }

void TFormStrevoGameList::log(const std::string& line) { appendLog(line); }

void TFormStrevoGameList::reopenList() { Games.OpenGameList(); }

// --- the bound edit boxes ------------------------------------------------------

void TFormStrevoGameList::showGameValues()
{
    const QString name = q(ZQuery1.nameText());
    const QString desc = q(ZQuery1.descText());
    if (DBEdit2->text() != name) DBEdit2->setText(name);
    if (DBEdit1->text() != desc) DBEdit1->setText(desc);
}

void TFormStrevoGameList::showFavouriteValues()
{
    const QString name = q(Favourites.currentName());
    if (DBEdit3->text() != name) DBEdit3->setText(name);
}

// The boxes hand over only what the user typed, as a data link does.
void TFormStrevoGameList::handEditedText()
{
    // Both texts are taken first: handing one over refreshes the boxes from
    // the row, which would wipe the other box's typed text.
    const std::string name = DBEdit2->text().toStdString();
    const std::string desc = DBEdit1->text().toStdString();
    const bool nameTouched = nameTouched_;
    const bool descTouched = descTouched_;
    if (nameTouched) ZQuery1.setName(name);
    if (descTouched) ZQuery1.setDesc(desc);
}

// --- states --------------------------------------------------------------------

void TFormStrevoGameList::enterEditControls(bool titleEditable)
{
    nameTouched_ = descTouched_ = false;
    DBEdit2->setReadOnly(!titleEditable);
    DBEdit1->show();
    BtnPost->show();
    BtnRollback->show();
    Edit1->hide();
    btnCopy->hide();
    BtnGetList->setEnabled(false);
}

void TFormStrevoGameList::returnToBrowse()
{
    BtnPost->hide();
    BtnRollback->hide();
    DBEdit2->setReadOnly(true);
    DBEdit1->hide();
    Edit1->show();
    btnCopy->show();
    BtnGetList->setEnabled(true);
    nameTouched_ = descTouched_ = false;
    showGameValues();
}

void TFormStrevoGameList::OnControlEnter()
{
    if (editing()) BtnRollback->click();
}

void TFormStrevoGameList::DBGrid1Enter()
{
    ActiveGrid = DBGrid1;
    OnControlEnter();
    DBEdit2->show();
    DBEdit3->hide();
}

void TFormStrevoGameList::DBGrid2Enter()
{
    ActiveGrid = DBGrid2;
    OnControlEnter();
    DBEdit2->hide();
    DBEdit3->show();
}

void TFormStrevoGameList::PopupMenu1Popup() { DBGrid1->setFocus(Qt::OtherFocusReason); }

void TFormStrevoGameList::PopupMenu2Popup() { DBGrid2->setFocus(Qt::OtherFocusReason); }

bool TFormStrevoGameList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Coming back from a menu or another window is not entering the control.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == DBGrid1) errorbox::guard([this] { DBGrid1Enter(); });
            else if (watched == DBGrid2) errorbox::guard([this] { DBGrid2Enter(); });
            else if (watched == Memo1) errorbox::guard([this] { OnControlEnter(); });
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == Edit1 && enter) {
            errorbox::guard([this] { Edit1KeyPress(); });
            return true;  // consumed, also when no search runs
        }
        if (watched == DBEdit1 && enter && editing()) {
            BtnPost->click();
            return false;
        }
        if ((watched == DBEdit1 || watched == DBEdit2) && key->key() == Qt::Key_Escape && editing()) {
            BtnRollback->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- commands ------------------------------------------------------------------

void TFormStrevoGameList::Edit1KeyPress()
{
    if (!BtnGetList->isEnabled()) return;
    const std::string typed = Edit1->text().toStdString();
    const auto result = Games.SearchGames(store::EscapeBackslashes(typed));
    if (result.failed) appendLog(msg::rsnoresult);
    if (!result.found()) appendLog(msg::formatMessage(msg::rsnotfound, typed));
}

void TFormStrevoGameList::MenuItem1Click() { btnCopy->click(); }

void TFormStrevoGameList::MenuItem2Click() { Edit1KeyPress(); }

void TFormStrevoGameList::MenuItem8Click() { btnCopy->click(); }

void TFormStrevoGameList::ActionKeyFindExecute()
{
    if (editing() || IsBusy()) return;
    Edit1->setFocus(Qt::ShortcutFocusReason);
}

void TFormStrevoGameList::MenuItem3Click()
{
    if (editing() || IsBusy()) return;
    Games.BeginEditGame();
    enterEditControls(false);
    DBEdit1->setFocus(Qt::OtherFocusReason);
}

void TFormStrevoGameList::ActionAddGameExecute()
{
    if (editing() || IsBusy()) return;
    DBEdit2->setFocus(Qt::OtherFocusReason);
    Games.BeginAppendGame();
    enterEditControls(true);
    DBEdit1->clear();
    DBEdit2->clear();
}

void TFormStrevoGameList::BtnPostClick()
{
    if (!editing()) return;
    handEditedText();
    Games.PostGame();
    returnToBrowse();
}

void TFormStrevoGameList::BtnRollbackClick()
{
    Games.CancelGame();
    returnToBrowse();
}

bool TFormStrevoGameList::confirm(const QString& question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("확인"), question, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("confirmDialog"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void TFormStrevoGameList::ActionGameDeleteExecute()
{
    if (editing() || IsBusy()) return;
    if (!ZQuery1.isOpen() || ZQuery1.rowCount() == 0) return;
    if (confirm(q(msg::formatMessage(msg::rsdeletequery, ZQuery1.nameText())))) Games.DeleteGame();
}

void TFormStrevoGameList::ActionAddBookExecute()
{
    if (!ZQuery1.isOpen()) throw store::DbError("Operation cannot be performed on a closed dataset");
    if (Favourites.add(ZQuery1.nameText(), ZQuery1.descText())) saveFavourites();
}

void TFormStrevoGameList::ActionDelBookExecute()
{
    const auto name = Favourites.currentForRemoval();
    if (!name) return;
    if (!confirm(q(msg::formatMessage(msg::rsdeletequery, *name)))) return;
    Favourites.removeCurrent();
    saveFavourites();
}

std::string TFormStrevoGameList::currentTitle() const
{
    return ActiveGrid == DBGrid2 ? Favourites.currentName() : ZQuery1.nameText();
}

void TFormStrevoGameList::btnCopyClick()
{
    if (IsBusy()) return;
    silently([this] { QGuiApplication::clipboard()->setText(q(currentTitle())); });
}

void TFormStrevoGameList::ActionSearchWebExecute()
{
    websearch::open(websearch::searchAddress(settings_.searchHost, currentTitle()));
}
