#pragma once

#include <QList>
#include <QSet>
#include <QString>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

// The parameters "parameter.xml" binds on the page, one entry per accepted line of the file,
// and which of their inputs hold a value of the unit on screen. An entry keeps its caption,
// its input and its register together, so a caption never moves to another input.
//
// An input's state is its style sheet: white as read or written, red when changed and not yet
// written, a blue border while its request is outstanding (and after a refused write).
class ParameterInputs
{
public:
    // What ends a caption in Chinese, where an English one ends with ':'.
    static inline const QString FullWidthColon = QStringLiteral("\uFF1A");

    struct Entry
    {
        QLabel *label = nullptr;
        QWidget *input = nullptr; // none when the form has no input beside the label
        int reg = -1;             // -1: no register, never read or written
    };

    // The inputs that reading, writing and the workbook treat apart from the others.
    struct Special
    {
        QDateTimeEdit *clock = nullptr;    // the unit's clock, three registers
        QSpinBox *unitAddress = nullptr;   // the unit's own RS485 address
        QComboBox *parallelMode = nullptr; // what the search found the unit to be
        QLineEdit *password = nullptr;     // opens the unit for the writes after it
        QLineEdit *secondPassword = nullptr;
    };

    explicit ParameterInputs(const Special &special);

    void clear();
    void append(const Entry &entry);

    const QList<Entry> &entries() const { return m_entries; }
    QList<QLabel *> labels() const;
    // The inputs of the entries that have one, in the order of the file.
    QList<QWidget *> inputs() const;
    // Every entry found its input.
    bool complete() const;

    const Special &special() const { return m_special; }
    // The register of a bound input; -1 for none.
    int registerOf(const QWidget *input) const;
    // The first bound input of that register.
    QWidget *inputOfRegister(int reg) const;
    // How messages and the workbook name an input: its caption without the colon.
    QString nameOf(const QWidget *input) const;
    bool isPassword(const QWidget *input) const;
    // The bound password inputs that have a register.
    QList<QWidget *> passwordInputs() const;

    // The unit whose values the inputs may show: selected and answering; 0 for none.
    int shownServer() const { return m_shownServer; }
    void setShownServer(int server) { m_shownServer = server; }
    // Whether an input holds a value read from, or typed for, the unit on screen.
    bool isKnown(const QWidget *input) const { return m_known.contains(input); }
    void markKnown(QWidget *input) { m_known.insert(input); }
    // A value asked for that did not come: the input shows nothing and is not known.
    void forgetValue(QWidget *input);
    // Empties every input: the values belong to the unit that was on screen.
    void forgetAll();
    // Empties one input, the clock included, without marking it changed.
    void showNothing(QWidget *input) const;

    static bool isChanged(const QWidget *input);
    static void markChanged(QWidget *input);
    static void markOutstanding(QWidget *input);
    // As read or written.
    static void markPlain(QWidget *input);

private:
    const Entry *entryOf(const QWidget *input) const;

    Special m_special;
    QList<Entry> m_entries;
    int m_shownServer = 0;
    QSet<const QWidget *> m_known;
};
