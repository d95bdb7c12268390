#pragma once

#include <QLabel>
#include <QWidget>

// The conversion window: a notice shown while an older list is imported.
class TFormStrevoCOnv : public QWidget {
    Q_OBJECT
public:
    explicit TFormStrevoCOnv(QWidget* parent = nullptr);

    // Shows the notice and paints it at once: the import that follows lets
    // no message queue run.
    void showNotice();
    void hideNotice();

    QLabel* StaticText1;
};
