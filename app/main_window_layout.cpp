/*
 * Creates the main window's widgets, actions and context menus, and repositions the widgets when
 * the client area changes size. build() makes the controls first and the commands second, and
 * hands back plain pointers whose objects belong to Qt parents. Along the way place() records each
 * widget's starting rectangle and anchors in anchored_, which follow() reads on every resize.
 * Since follow() works from those recorded rectangles and not from the current geometry, repeated
 * resizes add up no rounding or drift. The record is only ever appended to, so one layout object
 * serves one build(), and follow() has nothing to move before it.
 */
#include "main_window_layout.h"

#include <QHeaderView>

namespace {

// Settings common to both grids: one whole row is selected at a time and cells cannot be edited in
// place. With CustomContextMenu a right click only emits customContextMenuRequested, so a popup
// menu appears only if a handler of that signal opens it.
void setupGrid(QTableView* grid)
{
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The last column takes whatever width the others leave. follow() relies on this: it sets only
    // column 0 to half the viewport, and the second column fills the rest.
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->verticalHeader()->setFixedWidth(14);
}

// Returns the pointer with its own type, so a widget or action can be created, named and stored in
// one expression. The names are more than labels: the style sheet for DBGrid2 finds its grid by
// object name.
template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

}  // namespace

MainWindowControls MainWindowLayout::build(QWidget* window)
{
    MainWindowControls ui;
    // Must come before buildCommands(), which adds an action to ui.DBGrid1 and would otherwise go
    // through a null pointer.
    buildControls(window, ui);
    buildCommands(window, ui);
    return ui;
}

// Coordinates are pixels in a client area of kDesignWidth by kDesignHeight. The stored pointer is
// not owned, so the widget has to live as long as follow() may be called.
void MainWindowLayout::place(QWidget* w, int left, int top, int width, int height, bool anchorLeft,
                             bool anchorTop, bool anchorRight, bool anchorBottom)
{
    w->setGeometry(left, top, width, height);
    anchored_.push_back({w, QRect(left, top, width, height), anchorLeft, anchorTop, anchorRight, anchorBottom});
}

void MainWindowLayout::buildControls(QWidget* window, MainWindowControls& ui)
{
    ui.Label1 = named(new QLabel(QStringLiteral("검색"), window), "Label1");
    ui.Edit1 = named(new QLineEdit(window), "Edit1");
    ui.btnCopy = named(new QPushButton(QStringLiteral("복사(&C)"), window), "btnCopy");
    ui.Label2 = named(new QLabel(QStringLiteral("게임"), window), "Label2");
    ui.DBEdit2 = named(new QLineEdit(window), "DBEdit2");
    ui.DBEdit3 = named(new QLineEdit(window), "DBEdit3");
    ui.DBEdit1 = named(new QLineEdit(window), "DBEdit1");
    ui.Label3 = named(new QLabel(QStringLiteral("이름"), window), "Label3");
    ui.BtnPost = named(new QPushButton(QStringLiteral("저장"), window), "BtnPost");
    ui.BtnRollback = named(new QPushButton(QStringLiteral("취소"), window), "BtnRollback");
    ui.DBGrid1 = named(new DBGrid(window), "DBGrid1");
    ui.BtnGetList = named(new QPushButton(QStringLiteral("게임 명칭 가져오기"), window), "BtnGetList");
    ui.DBGrid2 = named(new DBGrid(window), "DBGrid2");
    ui.Memo1 = named(new QPlainTextEdit(window), "Memo1");
    ui.DownloadProgress = named(new QProgressBar(window), "DownloadProgress");
    ui.BtnStop = named(new QPushButton(QStringLiteral("중지"), window), "BtnStop");

    place(ui.Label1, 8, 10, 24, 12, true, true, false, false);
    place(ui.Edit1, 40, 5, 466, 23, true, true, true, false);
    place(ui.btnCopy, 511, 4, 59, 25, false, true, true, false);
    place(ui.Label2, 8, 40, 24, 12, true, true, false, false);
    // The next two boxes share one rectangle, so showing one calls for hiding the other; DBEdit3
    // starts hidden.
    place(ui.DBEdit2, 40, 33, 465, 23, true, true, true, false);
    place(ui.DBEdit3, 40, 33, 465, 23, true, true, true, false);
    place(ui.DBEdit1, 40, 60, 465, 23, true, true, true, false);
    place(ui.Label3, 8, 66, 24, 12, true, true, false, false);
    place(ui.BtnPost, 511, 32, 59, 25, false, true, true, false);
    place(ui.BtnRollback, 511, 59, 59, 25, false, true, true, false);
    // The only control anchored at both top and bottom, so it takes up all extra height while
    // those below it just move down. It ends at 88 + 169 = 257, 8 pixels above BtnGetList at 265.
    // In a window 100 pixels taller it ends at 357 and the button sits at 365, with the same gap.
    place(ui.DBGrid1, 8, 88, 562, 169, true, true, true, true);
    place(ui.BtnGetList, 6, 265, 227, 25, true, false, false, true);
    place(ui.DBGrid2, 8, 297, 562, 114, true, false, true, true);
    place(ui.Memo1, 8, 421, 562, 59, true, false, true, true);
    // Fills the space between BtnGetList, which ends at 6 + 227 = 233, and BtnStop at 507.
    // Anchored left and right, it widens with the window while BtnStop moves right.
    place(ui.DownloadProgress, 239, 267, 263, 21, true, false, true, true);
    place(ui.BtnStop, 507, 265, 63, 25, false, false, true, true);

    // In a dialog, push buttons are auto-default unless told otherwise, and Enter in an edit box
    // would then press one of them.
    for (QPushButton* b : {ui.btnCopy, ui.BtnPost, ui.BtnRollback, ui.BtnGetList, ui.BtnStop}) b->setAutoDefault(false);
    // A child hidden explicitly stays hidden when its window is shown, so this and the other
    // hide() calls here hold until something shows the control.
    ui.DownloadProgress->hide();
    ui.DownloadProgress->setTextVisible(true);
    ui.BtnStop->hide();
    ui.BtnStop->setFocusPolicy(Qt::NoFocus);  // outside the laid-out tab order
    // Escape stops a download from anywhere in the window; hidden, the button takes no key.
    ui.BtnStop->setShortcut(QKeySequence(Qt::Key_Escape));
    ui.DBEdit2->setReadOnly(true);
    ui.DBEdit3->setReadOnly(true);
    ui.DBEdit3->hide();
    ui.DBEdit1->hide();
    ui.BtnPost->hide();
    ui.BtnRollback->hide();
    ui.Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    ui.Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui.Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    setupGrid(ui.DBGrid1);
    setupGrid(ui.DBGrid2);
    grids_ = {ui.DBGrid1, ui.DBGrid2};
    // A title row, to sort by a column; the indicator shows the order.
    QHeaderView* header = ui.DBGrid1->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 means no column, so no sort arrow is drawn until a column is set.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    ui.DBGrid1->setTabKeyNavigation(false);  // Tab leaves the game list
    ui.DBGrid2->setTabKeyNavigation(true);   // the favourites go cell by cell
    ui.DBGrid2->setStyleSheet(QStringLiteral("QTableView#DBGrid2 { background: palette(window); }"));

    // Each call links one neighbouring pair, so the eleven entries need ten calls, made from first
    // to last to form a single chain. Hidden controls are listed too: Tab skips them while hidden,
    // and they already have their place once shown.
    QWidget* order[] = {ui.Edit1,   ui.btnCopy,  ui.DBEdit2,    ui.DBEdit3, ui.DBEdit1, ui.BtnPost,
                        ui.BtnRollback, ui.DBGrid1, ui.BtnGetList, ui.DBGrid2, ui.Memo1};
    for (size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
    for (QLabel* l : {ui.Label1, ui.Label2, ui.Label3}) l->setFocusPolicy(Qt::NoFocus);
}

void MainWindowLayout::buildCommands(QWidget* window, MainWindowControls& ui)
{
    // The owner is the QObject parent that deletes the action. Adding an action to a menu or
    // widget later does not change that.
    auto action = [](const char* name, const QString& caption, QObject* owner) {
        return named(new QAction(caption, owner), name);
    };
    ui.ActionKeyFind = action("ActionKeyFind", QStringLiteral("찾기"), window);
    ui.ActionKeyFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // A shortcut works only once its action has been added to a widget; having the window as
    // parent is not enough. That is why each action here with a window-wide shortcut is also
    // passed to window->addAction().
    ui.ActionKeyFind->setShortcutContext(Qt::WindowShortcut);
    window->addAction(ui.ActionKeyFind);  // Ctrl+F in the whole window
    ui.ActionAddGame = action("ActionAddGame", QStringLiteral("게임 추가"), window);
    ui.ActionGameDelete = action("ActionGameDelete", QStringLiteral("게임 항목 지우기"), window);
    ui.ActionHideGame = action("ActionHideGame", QStringLiteral("게임 숨기기"), window);
    ui.ActionHideGame->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    ui.ActionHideGame->setShortcutContext(Qt::WindowShortcut);
    window->addAction(ui.ActionHideGame);
    ui.MenuItemHidden = action("MenuItemHidden", QStringLiteral("숨긴 게임..."), window);
    ui.MenuItemExport = action("MenuItemExport", QStringLiteral("목록 내보내기..."), window);
    ui.MenuItemImport = action("MenuItemImport", QStringLiteral("목록 불러오기..."), window);
    ui.ActionAddBook = action("ActionAddBook", QStringLiteral("즐찾 추가"), window);
    ui.ActionDelBook = action("ActionDelBook", QStringLiteral("즐찾 제거"), window);
    ui.ActionSearchWeb = action("ActionSearchWeb", QStringLiteral("웹 검색"), window);
    ui.ActionCopyLocalName = action("ActionCopyLocalName", QStringLiteral("한국어 이름 복사"), window);
    ui.ActionCopyLocalName->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    ui.ActionCopyLocalName->setShortcutContext(Qt::WindowShortcut);
    window->addAction(ui.ActionCopyLocalName);  // in the whole window, as Ctrl+F
    ui.ActionBroadcast = action("ActionBroadcast", QStringLiteral("방송 화면에 표시"), window);
    ui.ActionBroadcast->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    ui.ActionBroadcast->setShortcutContext(Qt::WindowShortcut);
    window->addAction(ui.ActionBroadcast);
    ui.ActionShowTrend = action("ActionShowTrend", QStringLiteral("추이 보기"), window);
    ui.ActionShowTrend->setShortcut(QKeySequence(Qt::Key_F4));
    ui.ActionShowTrend->setShortcutContext(Qt::WindowShortcut);
    window->addAction(ui.ActionShowTrend);

    ui.PopupMenu1 = named(new QMenu(window), "PopupMenu1");
    ui.MenuItem1 = action("MenuItem1", QStringLiteral("복사"), ui.PopupMenu1);
    // Alt+C in the game list reaches the same copy through the button's access key.
    ui.MenuItem1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    // Added to the menu but not to the grid, so the key is merely displayed beside the entry.
    // Registering it for the grid as well would make Alt+C ambiguous with the access key of
    // btnCopy, and Qt triggers neither on an ambiguous key.
    ui.MenuItem1->setShortcutContext(Qt::WidgetShortcut);
    ui.MenuItem2 = action("MenuItem2", QStringLiteral("다음 찾기"), ui.PopupMenu1);
    ui.MenuItem2->setShortcut(QKeySequence(Qt::Key_F3));
    ui.MenuItem2->setShortcutContext(Qt::WidgetShortcut);
    ui.MenuItem3 = action("MenuItem3", QStringLiteral("이름 편집"), ui.PopupMenu1);
    ui.PopupMenu1->addAction(ui.MenuItem1);
    // The same action object goes into both menus, so a change to its text or enabled state shows
    // in both, and one connection serves both.
    ui.PopupMenu1->addAction(ui.ActionCopyLocalName);
    ui.PopupMenu1->addAction(ui.MenuItem2);
    ui.PopupMenu1->addAction(ui.MenuItem3);
    ui.PopupMenu1->addAction(ui.ActionKeyFind);   // MenuItem4
    ui.PopupMenu1->addAction(ui.ActionAddBook);   // MenuItem9
    ui.PopupMenu1->addAction(ui.ActionSearchWeb); // MenuItem12
    ui.PopupMenu1->addAction(ui.ActionBroadcast);
    ui.PopupMenu1->addAction(ui.ActionShowTrend);
    // addSeparator() returns the new action, owned by the menu, which is how the separator gets a
    // name.
    ui.PopupMenu1->addSeparator()->setObjectName(QStringLiteral("MenuItem7"));
    ui.PopupMenu1->addAction(ui.ActionAddGame);    // MenuItem5
    ui.PopupMenu1->addAction(ui.ActionGameDelete); // MenuItem6
    ui.PopupMenu1->addAction(ui.ActionHideGame);
    ui.PopupMenu1->addAction(ui.MenuItemHidden);
    ui.PopupMenu1->addAction(ui.MenuItemExport);
    ui.PopupMenu1->addAction(ui.MenuItemImport);
    ui.MenuItemSettings = action("MenuItemSettings", QStringLiteral("설정..."), window);
    ui.MenuItemSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ui.MenuItemSettings->setShortcutContext(Qt::WindowShortcut);
    window->addAction(ui.MenuItemSettings);
    ui.PopupMenu1->addSeparator();
    ui.PopupMenu1->addAction(ui.MenuItemSettings);
    ui.DBGrid1->addAction(ui.MenuItem2);  // F3 while the game list has the focus

    ui.PopupMenu2 = named(new QMenu(window), "PopupMenu2");
    ui.MenuItem8 = action("MenuItem8", QStringLiteral("복사"), ui.PopupMenu2);
    // Shown in the menu; in the grid, the grid's own Ctrl+C runs it after the cell copy.
    ui.MenuItem8->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    ui.MenuItem8->setShortcutContext(Qt::WidgetShortcut);
    ui.PopupMenu2->addAction(ui.MenuItem8);
    ui.PopupMenu2->addAction(ui.ActionCopyLocalName);
    ui.PopupMenu2->addAction(ui.ActionSearchWeb); // MenuItem13
    ui.PopupMenu2->addAction(ui.ActionBroadcast);
    ui.PopupMenu2->addSeparator()->setObjectName(QStringLiteral("MenuItem10"));
    // Removing a favourite is offered only in this menu, as adding one is only in the other.
    ui.PopupMenu2->addAction(ui.ActionDelBook);   // MenuItem11
}

// A widget anchored on both sides of an axis stretches, one anchored only right or bottom moves,
// and any other stays put. At 687 by 596 both differences are 100: Edit1 widens from 466 to 566,
// btnCopy moves from left 511 to 611, and BtnGetList from top 265 to 365. Labels never shrink
// below their recorded size: with a hint of 30 by 15 a 24 by 12 label grows to 30 by 15, with 20
// by 10 it keeps 24 by 12.
void MainWindowLayout::follow(const QSize& clientSize)
{
    // Negative when the window is smaller than the design size, in which case the same sums shrink
    // widgets or move them back.
    const int dx = clientSize.width() - kDesignWidth;
    const int dy = clientSize.height() - kDesignHeight;
    for (const Anchored& a : anchored_) {
        // A copy, because the recorded rectangle has to stay unchanged for the next resize.
        QRect r = a.design;
        if (a.right && a.left) r.setWidth(r.width() + dx);
        else if (a.right) r.moveLeft(r.left() + dx);
        if (a.bottom && a.top) r.setHeight(r.height() + dy);
        else if (a.bottom) r.moveTop(r.top() + dy);
        // Labels size themselves to their text, as laid out.
        if (qobject_cast<QLabel*>(a.w)) r.setSize(a.w->sizeHint().expandedTo(r.size()));
        a.w->setGeometry(r);
    }
    // The favourites' two columns share the width; the game list's columns
    // follow its own width (ListColumns).
    for (QTableView* g : grids_)
        if (g->model() && g->model()->columnCount() <= 2) g->setColumnWidth(0, g->viewport()->width() / 2);
}
