#include "window_states.h"

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void WindowStates::showTitleBoxOf(QTableView* grid)
{
    const bool games = grid == ui_.DBGrid1;
    ui_.DBEdit2->setVisible(games);
    ui_.DBEdit3->setVisible(!games);
}

void WindowStates::enterEdit(bool titleEditable)
{
    ui_.DBEdit2->setReadOnly(!titleEditable);
    ui_.DBEdit1->show();
    ui_.BtnPost->show();
    ui_.BtnRollback->show();
    ui_.Edit1->hide();
    ui_.btnCopy->hide();
    ui_.BtnGetList->setEnabled(false);
    refreshCommands();
}

void WindowStates::returnToBrowse()
{
    ui_.BtnPost->hide();
    ui_.BtnRollback->hide();
    ui_.DBEdit2->setReadOnly(true);
    ui_.DBEdit1->hide();
    ui_.Edit1->show();
    ui_.btnCopy->show();
    ui_.BtnGetList->setEnabled(true);
    refreshCommands();
}

void WindowStates::setFetchEnabled(bool enabled)
{
    // A focused button that is disabled hands the focus on down the tab order,
    // into the favourites, which would make them the active list. Give it to
    // the list that is active already.
    if (!enabled && ui_.BtnGetList->hasFocus() && active_) active_->setFocus(Qt::OtherFocusReason);
    ui_.BtnGetList->setEnabled(enabled);
    ui_.DownloadProgress->setVisible(!enabled);
    ui_.BtnStop->setVisible(!enabled);
    refreshCommands();
}

void WindowStates::refreshCommands()
{
    // The search, F3 and copy refuse while busy; find, edit, add and delete
    // also while editing; delete and remove need a row to act on.
    const bool free = !isBusy();
    for (QAction* a : {ui_.MenuItem1, ui_.MenuItem2, ui_.MenuItem8, ui_.ActionCopyLocalName, ui_.ActionShowTrend})
        a->setEnabled(free);
    ui_.btnCopy->setEnabled(free);
    for (QAction* a : {ui_.MenuItem3, ui_.ActionKeyFind, ui_.ActionAddGame}) a->setEnabled(browsing());
    ui_.ActionGameDelete->setEnabled(browsing() && list_.isOpen() && list_.rowCount() > 0);
    ui_.ActionHideGame->setEnabled(ui_.ActionGameDelete->isEnabled());
    for (QAction* a : {ui_.MenuItemHidden, ui_.MenuItemExport, ui_.MenuItemImport}) a->setEnabled(browsing());
    ui_.ActionDelBook->setEnabled(favourites_.currentForRemoval().has_value());
}

void WindowStates::showProgress(int done, int expected)
{
    ui_.DownloadProgress->setRange(0, expected);  // 0 to 0: busy
    ui_.DownloadProgress->setValue(done);
    ui_.DownloadProgress->setFormat(expected > 0 ? QStringLiteral("%1 / %2").arg(done).arg(expected) : QString());
}

BoundBoxes::BoundBoxes(QObject* context, const MainWindowControls& ui, store::GameQuery& list,
                       const listfiles::Favourites& favourites)
    : ui_(ui), list_(list), favourites_(favourites)
{
    QObject::connect(ui.DBEdit1, &QLineEdit::textEdited, context, [this] { descTyped_ = true; });
    QObject::connect(ui.DBEdit2, &QLineEdit::textEdited, context, [this] { nameTyped_ = true; });
}

void BoundBoxes::showGameValues()
{
    const QString name = q(list_.nameText());
    const QString desc = q(list_.descText());
    if (ui_.DBEdit2->text() != name) ui_.DBEdit2->setText(name);
    if (ui_.DBEdit1->text() != desc) ui_.DBEdit1->setText(desc);
}

void BoundBoxes::showFavouriteValues()
{
    const QString name = q(favourites_.currentName());
    if (ui_.DBEdit3->text() != name) ui_.DBEdit3->setText(name);
}

void BoundBoxes::handTypedText()
{
    // Both texts are taken first: handing one over refreshes the boxes from
    // the row, which would wipe the other box's typed text.
    const std::string name = ui_.DBEdit2->text().toStdString();
    const std::string desc = ui_.DBEdit1->text().toStdString();
    const bool nameTyped = nameTyped_;
    const bool descTyped = descTyped_;
    if (nameTyped) list_.setName(name);
    if (descTyped) list_.setDesc(desc);
}
