#pragma once

#include "db_grid.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QSize>

#include <vector>

// The main window's controls and commands under their layout names. The
// window's children own them.
struct MainWindowControls {
    QLabel* Label1 = nullptr;           // "검색", before the search box
    QLineEdit* Edit1 = nullptr;         // the search box; Enter searches
    QPushButton* btnCopy = nullptr;     // copies the active list's current title
    QLabel* Label2 = nullptr;           // "게임", before the title boxes
    QLineEdit* DBEdit2 = nullptr;       // the game list's current title (editable only when adding)
    QLineEdit* DBEdit3 = nullptr;       // the current favourite's title, in DBEdit2's place
    QLineEdit* DBEdit1 = nullptr;       // the local name, shown while editing or adding
    QLabel* Label3 = nullptr;           // "이름", before the local name
    QPushButton* BtnPost = nullptr;     // saves the edited or added row
    QPushButton* BtnRollback = nullptr; // drops it
    DBGrid* DBGrid1 = nullptr;          // the game list
    QPushButton* BtnGetList = nullptr;  // starts a download; disabled means busy
    DBGrid* DBGrid2 = nullptr;          // the favourites
    QPlainTextEdit* Memo1 = nullptr;    // the status log
    // Shown only while a download runs, right of the fetch button.
    QProgressBar* DownloadProgress = nullptr;
    QPushButton* BtnStop = nullptr;     // stops it after the title in hand (Escape)

    QAction* ActionKeyFind = nullptr;    // Ctrl+F: to the search box
    QAction* ActionAddGame = nullptr;    // adds a title by hand
    QAction* ActionGameDelete = nullptr; // deletes the current title, after asking
    QAction* ActionHideGame = nullptr;   // Ctrl+H: hides the current title from the list and later downloads
    QAction* MenuItemHidden = nullptr;   // the hidden titles' window, to show them again
    QAction* MenuItemExport = nullptr;   // the list's titles and local names into a CSV file
    QAction* MenuItemImport = nullptr;   // such a file's titles and local names into the list
    QAction* ActionAddBook = nullptr;    // the current title into the favourites
    QAction* ActionDelBook = nullptr;    // removes the current favourite, after asking
    QAction* ActionSearchWeb = nullptr;  // opens a web search for the current title
    QAction* ActionCopyLocalName = nullptr;  // Ctrl+Shift+C: the current row's local name to the clipboard
    QAction* ActionBroadcast = nullptr;  // Ctrl+B: the current row into the broadcast file
    QAction* ActionShowTrend = nullptr;  // F4: the current title's figures over time
    QMenu* PopupMenu1 = nullptr;         // the game list's context menu
    QMenu* PopupMenu2 = nullptr;         // the favourites' context menu
    QAction* MenuItem1 = nullptr;        // copy, in the game list's menu (Alt+C)
    QAction* MenuItem2 = nullptr;        // find next: the search again (F3)
    QAction* MenuItem3 = nullptr;        // edits the current title's local name
    QAction* MenuItem8 = nullptr;        // copy, in the favourites' menu (Ctrl+C)
    QAction* MenuItemSettings = nullptr; // the settings window (Ctrl+, in the whole window)
};

// Builds the controls where the layout puts them, with their tab order, and
// keeps the anchored ones in place when the window is resized.
class MainWindowLayout {
public:
    static constexpr int kDesignWidth = 587;
    static constexpr int kDesignHeight = 496;

    MainWindowControls build(QWidget* window);
    // The client area changed size: anchored sides keep their distances.
    void follow(const QSize& clientSize);

private:
    void buildControls(QWidget* window, MainWindowControls& ui);
    void buildCommands(QWidget* window, MainWindowControls& ui);
    void place(QWidget* w, int left, int top, int width, int height, bool anchorLeft, bool anchorTop,
               bool anchorRight, bool anchorBottom);

    struct Anchored {
        QWidget* w;
        QRect design;
        bool left, top, right, bottom;
    };
    std::vector<Anchored> anchored_;
    std::vector<QTableView*> grids_;
};
