/*
 * Lists hidden titles and hands the chosen ones to a callback, searching on a worker thread. One
 * connection serves both threads: whoever holds it releases it before the other adopts it, and
 * running_ says that the worker has it. start() lends it out, and takeBack() joins the worker and
 * adopts it again, called by finished() after a normal end or by settle() to cut a search short.
 * generation_ tells whether a result still fits the text, serial_ whether an end belongs to the
 * latest search.
 */
#include "hidden_games_dialog.h"

#include "cross_thread.h"
#include "error_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>
#include <set>
#include <utility>

namespace {

QString text(const std::optional<std::string_view>& v)
{
    return v ? QString::fromUtf8(v->data(), static_cast<qsizetype>(v->size())) : QString();
}

}  // namespace

HiddenGamesDialog::HiddenGamesDialog(store::Connection& conn, Search search, ShowAgain showAgain, QWidget* parent)
    : QDialog(parent), conn_(conn), searchFor_(std::move(search)), showAgain_(std::move(showAgain))
{
    setObjectName(QStringLiteral("HiddenGamesDialog"));
    setWindowTitle(QStringLiteral("숨긴 게임"));
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("검색"), this));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("hiddenSearch"));
    row->addWidget(search_);
    layout->addLayout(row);
    list_ = new QTableWidget(0, 2, this);
    list_->setObjectName(QStringLiteral("hiddenList"));
    list_->setHorizontalHeaderLabels({QStringLiteral("게임"), QStringLiteral("이름")});
    list_->horizontalHeader()->setStretchLastSection(true);
    // Whole rows, because selectedRows() leaves out a row that is selected only in part.
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    showAgainButton_ = buttons->addButton(QStringLiteral("다시 보이기"), QDialogButtonBox::ActionRole);
    showAgainButton_->setObjectName(QStringLiteral("showAgain"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(showAgainButton_, &QPushButton::clicked, this, [this] { errorbox::guard([this] { showChosen(); }); });
    // Few rows: the list follows the text at each change, typed or from the input method.
    connect(search_, &QLineEdit::textChanged, this, [this] {
        ++generation_;
        start();
    });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { showAgainButton_->setEnabled(!list_->selectionModel()->selectedRows().isEmpty()); });
    showAgainButton_->setEnabled(false);
    start();
}

// A std::thread destroyed while joinable ends the program, so a dialog deleted without done() must
// settle too; a second call finds nothing running.
HiddenGamesDialog::~HiddenGamesDialog() { settle(); }

void HiddenGamesDialog::done(int result)
{
    settle();
    QDialog::done(result);
}

void HiddenGamesDialog::start()
{
    if (running_) {
        again_ = true;  // searched again, for the text as it is then, once this one ends
        return;
    }
    const uint64_t generation = generation_;
    // Needed beside the generation: if search 4 is settled and 5 begun, the queued end of 4 finds
    // running_ set again, and without the number it would join search 5 and block the window.
    const uint64_t serial = ++serial_;
    // Read here, since widgets may be used only on the window's thread; the worker gets a copy.
    const std::string text = search_->text().toStdString();
    conn_.release();
    running_ = true;
    worker_ = std::thread([this, serial, generation, text] {
        auto rows = std::make_shared<store::GameRows>();
        QString failure;
        try {
            conn_.adopt();
            *rows = searchFor_(text);
        } catch (const std::exception& e) {
            failure = errorbox::describe(e);
        } catch (...) {
            failure = QStringLiteral("Unknown error");
        }
        conn_.release();
        invokeThere(
            this, [this, serial, generation, rows, failure] { finished(serial, generation, std::move(*rows), failure); },
            false);
    });
}

void HiddenGamesDialog::takeBack()
{
    if (!running_) return;
    // Joined first: only then has the worker surely released the connection.
    worker_.join();
    running_ = false;
    conn_.adopt();
}

void HiddenGamesDialog::settle()
{
    ++generation_;
    again_ = false;
    if (!running_) return;
    // A server that keeps the search waiting is not waited for.
    conn_.cancelCalls();
    // The join returns soon only because the calls were cancelled before it; they are allowed
    // again once the connection is back.
    takeBack();
    conn_.resumeCalls();
}

void HiddenGamesDialog::finished(uint64_t serial, uint64_t generation, store::GameRows rows, const QString& failure)
{
    // Settled meanwhile: dropped, and a search begun since is left to run.
    if (!running_ || serial != serial_) return;
    takeBack();
    const bool current = generation == generation_;
    // The flag is cleared as it is read, or each end would begin another search. searchEnded waits
    // for the last of them.
    if (std::exchange(again_, false)) start();
    else emit searchEnded();
    if (!current) return;
    if (failure.isEmpty()) fill(rows);
    else errorbox::show(failure, this);
}

void HiddenGamesDialog::fill(const store::GameRows& rows)
{
    // Emptied first, so that no old item or selection is carried over to the new rows.
    list_->setRowCount(0);
    list_->setRowCount(static_cast<int>(rows.size()));
    titles_.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        const store::GameRowView r = rows[i];
        // titles_[i] belongs to table row i, and showChosen relies on that; sorting the table
        // itself would break the link.
        titles_.emplace_back(r.name.value_or(std::string_view()));
        list_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(text(r.name)));
        list_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(text(r.desc)));
    }
    showAgainButton_->setEnabled(false);
}

void HiddenGamesDialog::showChosen()
{
    std::set<int> rows;
    for (const QModelIndex& i : list_->selectionModel()->selectedRows()) rows.insert(i.row());
    std::vector<std::string> titles;
    // Copied out before the search below, whose result replaces titles_.
    for (int r : rows) titles.push_back(titles_.at(static_cast<size_t>(r)));
    if (titles.empty()) return;
    settle();  // the connection is the window's for the command
    showAgain_(titles);
    // Searched anew, so that the list reflects what the command changed.
    start();
}
