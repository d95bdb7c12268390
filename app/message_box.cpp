#include "message_box.h"

#include <QPushButton>

namespace messagebox {

namespace {
QMessageBox::StandardButton standingAnswer = QMessageBox::NoButton;
}

QMessageBox::StandardButton exec(QMessageBox& box)
{
    // A box's text may carry a downloaded title: never drawn as markup.
    box.setTextFormat(Qt::PlainText);
    if (standingAnswer == QMessageBox::NoButton) return static_cast<QMessageBox::StandardButton>(box.exec());
    Asked a;
    a.name = box.objectName();
    a.text = box.text();
    a.defaultIsYes = box.defaultButton() && box.defaultButton() == box.button(QMessageBox::Yes);
    a.parent = box.parentWidget();
    asked().append(a);
    // A box without that button is dismissed, as closing it would.
    return box.button(standingAnswer) ? standingAnswer : QMessageBox::NoButton;
}

void answerAll(QMessageBox::StandardButton answer) { standingAnswer = answer; }

QList<Asked>& asked()
{
    static QList<Asked> list;
    return list;
}

}  // namespace messagebox
