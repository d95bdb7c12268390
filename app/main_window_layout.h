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
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* btnCopy = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* DBEdit2 = nullptr;
    QLineEdit* DBEdit3 = nullptr;
    QLineEdit* DBEdit1 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* BtnPost = nullptr;
    QPushButton* BtnRollback = nullptr;
    DBGrid* DBGrid1 = nullptr;
    QPushButton* BtnGetList = nullptr;
    DBGrid* DBGrid2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    // Shown only while a download runs, right of the fetch button.
    QProgressBar* DownloadProgress = nullptr;
    QPushButton* BtnStop = nullptr;

    QAction* ActionKeyFind = nullptr;
    QAction* ActionAddGame = nullptr;
    QAction* ActionGameDelete = nullptr;
    QAction* ActionAddBook = nullptr;
    QAction* ActionDelBook = nullptr;
    QAction* ActionSearchWeb = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* MenuItem1 = nullptr;
    QAction* MenuItem2 = nullptr;
    QAction* MenuItem3 = nullptr;
    QAction* MenuItem8 = nullptr;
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
