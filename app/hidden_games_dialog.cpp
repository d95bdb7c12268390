#include "hidden_games_dialog.h"

#include "error_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace {

QString text(const std::optional<std::string_view>& v)
{
    return v ? QString::fromUtf8(v->data(), static_cast<qsizetype>(v->size())) : QString();
}

}  // namespace

HiddenGamesDialog::HiddenGamesDialog(Search search, ShowAgain showAgain, QWidget* parent)
    : QDialog(parent), searchFor_(std::move(search)), showAgain_(std::move(showAgain))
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
    // Few rows: the list follows the text at each key.
    connect(search_, &QLineEdit::textChanged, this, [this] { errorbox::guard([this] { refresh(); }); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { showAgainButton_->setEnabled(!list_->selectionModel()->selectedRows().isEmpty()); });
    errorbox::guard([this] { refresh(); });
}

void HiddenGamesDialog::refresh()
{
    const store::GameRows rows = searchFor_(search_->text().toStdString());
    list_->setRowCount(0);
    list_->setRowCount(static_cast<int>(rows.size()));
    titles_.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        const store::GameRowView r = rows[i];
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
    for (int r : rows) titles.push_back(titles_.at(static_cast<size_t>(r)));
    if (titles.empty()) return;
    showAgain_(titles);
    refresh();
}
