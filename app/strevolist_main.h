#pragma once

#include "favourites.h"
#include "favourites_model.h"
#include "game_list_model.h"
#include "game_store.h"
#include "settings.h"
#include "top_games_download.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <vector>

class TFormStrevoCOnv;

// A grid that, like its toolkit counterpart, copies the current cell on
// Ctrl+C and then tells the window (the favourites' copy item shares the key).
class DBGrid : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
signals:
    void copyKeyPressed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Tab goes from cell to cell and leaves the grid from its last cell
    // (Shift+Tab from its first) instead of wrapping round.
    bool focusNextPrevChild(bool next) override;
};

// Counters of the download; they live as long as the program.
extern download::DownloadCounters DownloadCounters;

class TFormStrevoGameList : public QWidget, private download::DownloadHost {
    Q_OBJECT
public:
    explicit TFormStrevoGameList(const Settings& settings, QWidget* parent = nullptr);
    ~TFormStrevoGameList() override;  // FormDestroy

    void setConversionWindow(TFormStrevoCOnv* w) { FormStrevoCOnv = w; }

    // Handlers.
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormDestroy();
    void BtnGetListClick();
    void btnCopyClick();
    void BtnPostClick();
    void BtnRollbackClick();
    void MenuItem1Click();
    void MenuItem2Click();
    void MenuItem3Click();
    void MenuItem8Click();
    void ActionKeyFindExecute();
    void ActionAddGameExecute();
    void ActionGameDeleteExecute();
    void ActionAddBookExecute();
    void ActionDelBookExecute();
    void ActionSearchWebExecute();
    void Edit1KeyPress();  // with the Enter key
    void DBGrid1Enter();
    void DBGrid2Enter();
    void OnControlEnter();
    void PopupMenu1Popup();
    void PopupMenu2Popup();

    // Store operations that run on the window's components.
    void ImportListW();
    void ImportOldList();

    // The system asks the program to end (SIGTERM, SIGINT, SIGHUP): an open
    // edit is dropped, a download stops after the title in hand, and the
    // window closes, saving the favourites.
    void terminate();
    // Asked during a download, from any thread's point of view: a termination
    // request that has arrived but not yet reached terminate().
    void setStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }

    bool IsBusy() const { return !BtnGetList->isEnabled(); }
    bool editing() const { return ZQuery1.isEditing(); }
    QTableView* ActiveGrid = nullptr;

    void appendLog(const std::string& line);
    QStringList logLines() const;

    // Controls, under their layout names.
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* btnCopy;
    QLabel* Label2;
    QLineEdit* DBEdit2;
    QLineEdit* DBEdit3;
    QLineEdit* DBEdit1;
    QLabel* Label3;
    QPushButton* BtnPost;
    QPushButton* BtnRollback;
    DBGrid* DBGrid1;
    QPushButton* BtnGetList;
    DBGrid* DBGrid2;
    QPlainTextEdit* Memo1;

    // Data components.
    store::Connection ZConnection1;
    store::GameStore Games;
    store::GameQuery& ZQuery1;
    listfiles::Favourites Favourites;
    listfiles::MemTable& MemDatasetBook;
    listfiles::MemTable MemDataset1;
    listfiles::MemTable MemDatasetOld;
    GameListModel* DataSource1;
    FavouritesModel* DataSourceBook;

    // Commands.
    QAction* ActionKeyFind;
    QAction* ActionAddGame;
    QAction* ActionGameDelete;
    QAction* ActionAddBook;
    QAction* ActionDelBook;
    QAction* ActionSearchWeb;
    QMenu* PopupMenu1;
    QMenu* PopupMenu2;
    QAction* MenuItem1;
    QAction* MenuItem2;
    QAction* MenuItem3;
    QAction* MenuItem8;

    const Settings& settings() const { return settings_; }
    // The database file beside the program.
    std::string programDir() const;
    std::string databasePath() const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // DownloadHost
    void setFetchEnabled(bool enabled) override;
    void detachList() override;
    void attachList() override;
    void processEvents() override;
    void log(const std::string& line) override;
    void reopenList() override;

    void buildControls();
    void buildCommands();
    void place(QWidget* w, int left, int top, int width, int height, bool anchorLeft, bool anchorTop,
               bool anchorRight, bool anchorBottom);
    void showGameValues();
    void showFavouriteValues();
    void enterEditControls(bool titleEditable);
    void returnToBrowse();
    void handEditedText();
    bool confirm(const QString& question);
    std::string currentTitle() const;
    std::string favouritesPath() const;
    void saveFavourites();
    void importOlderListFile();
    bool loadOlderList(listfiles::MemTable& table, const char* fileName);
    void importOlderList(listfiles::MemTable& table);

    struct Anchored {
        QWidget* w;
        QRect design;
        bool left, top, right, bottom;
    };
    std::vector<Anchored> anchored_;
    Settings settings_;
    TFormStrevoCOnv* FormStrevoCOnv = nullptr;
    bool shown_ = false;
    bool terminating_ = false;
    bool downloading_ = false;
    std::function<bool()> stopCheck_;
    bool nameTouched_ = false;
    bool descTouched_ = false;
};
