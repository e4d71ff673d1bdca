#pragma once

#include <QWidget>

class QLabel;

// Stands in the page stack for a page whose library is not part of the program yet,
// so the menu, the stack order and the language switch work the same either way.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPage(QWidget *parent = nullptr);

    Q_INVOKABLE void translate();

private:
    QLabel *m_label;
};
