#pragma once

#include "favourites.h"
#include "game_store.h"
#include "main_window_layout.h"

#include <QObject>

// The window's five states (browsing the game list or the favourites,
// editing, adding, downloading): which controls show, and the guards the
// commands consult.
class WindowStates {
public:
    WindowStates(const MainWindowControls& ui, const store::GameQuery& list, const listfiles::Favourites& favourites)
        : ui_(ui), list_(list), favourites_(favourites)
    {
    }

    // True exactly when the fetch button is disabled: a download runs, or a
    // row is being edited or added.
    bool isBusy() const { return !ui_.BtnGetList->isEnabled(); }
    bool editing() const { return list_.isEditing(); }
    // Find, edit, add and delete run only then.
    bool browsing() const { return !editing() && !isBusy(); }

    QTableView* activeGrid() const { return active_; }
    void setActiveGrid(QTableView* grid) { active_ = grid; }
    // The title box of that grid's list shows; the other one hides.
    void showTitleBoxOf(QTableView* grid);

    void enterEdit(bool titleEditable);  // editing a local name, or adding a title
    void returnToBrowse();
    // The download's side of the fetch button; the progress bar and the stop
    // button show exactly while it is disabled by a download.
    void setFetchEnabled(bool enabled);
    // Pages done of pages expected; expected 0 while no total is known.
    void showProgress(int done, int expected);
    // Each command that would refuse now is disabled (greyed, its key dead),
    // the others enabled; called whenever the state or a list's rows change.
    void refreshCommands();

private:
    const MainWindowControls& ui_;
    const store::GameQuery& list_;
    const listfiles::Favourites& favourites_;
    QTableView* active_ = nullptr;
};

// The data-bound boxes: they show the current rows of both lists, and hand
// what the user typed, and only that, to the row being edited.
class BoundBoxes {
public:
    BoundBoxes(QObject* context, const MainWindowControls& ui, store::GameQuery& list,
               const listfiles::Favourites& favourites);

    void showGameValues();
    void showFavouriteValues();
    void forgetTyping() { nameTyped_ = descTyped_ = false; }
    void handTypedText();

private:
    const MainWindowControls& ui_;
    store::GameQuery& list_;
    const listfiles::Favourites& favourites_;
    bool nameTyped_ = false;
    bool descTyped_ = false;
};
