#pragma once

#include "download_side.h"
#include "favourites.h"
#include "favourites_commands.h"
#include "favourites_model.h"
#include "hidden_games_dialog.h"
#include "game_list_model.h"
#include "game_store.h"
#include "list_columns.h"
#include "main_window_layout.h"
#include "data_places.h"
#include "server_wait.h"
#include "settings.h"
#include "trend_window.h"
#include "typed_search.h"
#include "window_states.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TFormStrevoCOnv;
class SettingsDialog;

// The main window: its controls, the data they show, and the handlers that
// tie them to the store, the download and the favourites. Each handler is
// wiring; the work is done by the parts it calls.
class TFormStrevoGameList : public QWidget {
    Q_OBJECT
public:
    explicit TFormStrevoGameList(const Settings& settings, QWidget* parent = nullptr);
    ~TFormStrevoGameList() override;  // FormDestroy

    void setConversionWindow(TFormStrevoCOnv* w) { FormStrevoCOnv = w; }

    // The system asks the program to end (SIGTERM, SIGINT, SIGHUP): an open
    // edit is dropped, a download stops after the title in hand, and the
    // window closes, saving the favourites.
    void terminate();
    // Another start asked for this window: raised, active and no longer
    // minimised. False once the window has closed and the program is ending.
    bool comeToFront();
    // Asked during a download: a termination request that has arrived but
    // not yet reached terminate().
    void setStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }

    bool IsBusy() const { return states_->isBusy(); }
    QTableView* activeGrid() const { return states_->activeGrid(); }
    QStringList logLines() const;

    // What the lists hold, for checks from outside.
    const store::GameQuery& gameList() const { return ZQuery1; }
    const listfiles::Favourites& favourites() const { return Favourites; }
    store::GameStore& gameStore() { return Games; }
    TypedSearch& typedSearch() { return *typedSearch_; }
    // The chart window, while it is open.
    TrendWindow* trendWindow() const { return trendWindow_; }
    const download::DownloadCounters& downloadCounters() const { return download_->counters(); }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Handlers.
    void FormCreate();
    void FormShow();
    // The database and the lists at start, and again once settings mended them.
    void startList();
    void startFailed(const QString& failure);
    std::optional<FileSettings> runSettings();  // what was saved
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
    void ActionHideGameExecute();
    void MenuItemHiddenClick();
    void MenuItemExportClick();
    void MenuItemImportClick();
    void ActionAddBookExecute();
    void ActionDelBookExecute();
    void ActionSearchWebExecute();
    void ActionCopyLocalNameExecute();
    void ActionBroadcastExecute();
    void MenuItemSettingsClick();
    void ActionShowTrendExecute();
    // The chart window shows the game list's current title; while a download
    // holds the database it catches up afterwards.
    void followInTrend();
    void showTrendOfCurrent();
    void sortGameList(int column, Qt::SortOrder order);
    void loadFigures();
    void Edit1KeyPress();  // with the Enter key
    void DBGrid1Enter();
    void DBGrid2Enter();
    void OnControlEnter();
    void PopupMenu1Popup();
    void PopupMenu2Popup();
    void ImportListW();
    void ImportOldList();

    using Handler = void (TFormStrevoGameList::*)();
    std::function<void()> guarded(Handler handler);
    // A command, and then what the user asked while it waited on a shared
    // list's server; a call the user ended says nothing more.
    void runCommand(const std::function<void()>& command);
    void afterWait();
    void connectControls();
    void connectCommands();
    void appendLog(const std::string& line);
    bool confirm(const std::string& question);
    std::string currentTitle() const;
    std::string currentLocalName() const;
    std::string programDir() const;
    std::string databasePath() const;
    void importOlderListFile();
    void leaveEdit(const std::function<void()>& step);
    void backToBrowse();
    void importOlderList(listfiles::MemTable& table);

    Settings settings_;
    DataPlaces places_;
    MainWindowLayout layout_;
    MainWindowControls ui_;

    // Data components.
    store::Connection ZConnection1;
    store::GameStore Games;
    store::GameQuery& ZQuery1;
    listfiles::Favourites Favourites;
    listfiles::MemTable MemDataset1;
    listfiles::MemTable MemDatasetOld;
    GameListModel* DataSource1 = nullptr;
    ListColumns* columns_ = nullptr;  // the grid's child
    // The window's place and columns from the settings file, and back into it
    // when the user changed them.
    void restorePlace();
    void keepPlace();
    FavouritesModel* DataSourceBook = nullptr;

    // The parts the handlers call.
    std::unique_ptr<WindowStates> states_;
    std::unique_ptr<BoundBoxes> boxes_;
    std::unique_ptr<FavouritesCommands> favouritesCommands_;
    std::unique_ptr<DownloadSide> download_;
    std::unique_ptr<ServerWait> serverWait_;
    std::unique_ptr<TypedSearch> typedSearch_;  // last: settled before the rest goes

    TFormStrevoCOnv* FormStrevoCOnv = nullptr;
    QPointer<SettingsDialog> settingsDialog_;  // while it is open
    QPointer<HiddenGamesDialog> hiddenDialog_;  // while it is open
    QPointer<TrendWindow> trendWindow_;
    bool trendBehind_ = false;  // the current row moved while it could not follow
    bool trendRecordsChanged_ = false;  // a download kept new figures since it read them
    bool shown_ = false;
    std::atomic<bool> terminating_{false};  // also read by the download's thread
    std::function<bool()> stopCheck_;
};
