/*
 * Keeps the page's parameter bindings, one entry per caption with its input and register, in file
 * order, and answers lookups between inputs, registers and names by scanning that list, first
 * match winning. Alongside, it tracks which inputs hold a value of the unit on screen in m_known,
 * and records each input's state only in its style sheet. The list is rebuilt by calling clear,
 * then append for each line of the file.
 */
#include "parameterinputs.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace {

// isChanged looks for this text inside an input's sheet, case-insensitively, and
// ChangedChoiceStyle contains it, so a red combo box counts as changed as well.
const QString ChangedStyle = QStringLiteral("background-color:red;");
const QString ChangedChoiceStyle = QStringLiteral("QComboBox:!editable{background-color:red;}");
const QString OutstandingStyle = QStringLiteral("border-color:blue;");
const QString PlainStyle = QStringLiteral("background-color:white;");
// An empty rule: a plain combo box takes its default look rather than a white background.
const QString PlainChoiceStyle = QStringLiteral("QComboBox:!editable{}");

} // namespace

ParameterInputs::ParameterInputs(const Special &special)
    : m_special(special)
{
    if (QDateTimeEdit *clock = m_special.clock) {
        // A date and time input always holds a time, and any time it showed would pass for the
        // unit's: the minute below the range the unit takes stands for "not read" and shows
        // blank. No write takes it (the unit's clock starts in 2000).
        const QSignalBlocker blocker(clock);
        // Moves the minimum down one minute: only that new minimum can mean "not read", since a
        // write never uses it.
        clock->setMinimumDateTime(clock->minimumDateTime().addSecs(-60));
        // The special value text is shown whenever the value equals the minimum, so that minute
        // displays as a blank.
        clock->setSpecialValueText(QStringLiteral(" "));
        clock->setDateTime(clock->minimumDateTime());
    }
}

void ParameterInputs::showNothing(QWidget *input) const
{
    // Signals are held back, so slots connected to these inputs do not see the emptying as an
    // edit.
    const QSignalBlocker blocker(input);
    // The clock is tested before the spin box branch, because a date and time input is also a
    // QAbstractSpinBox and shows blank only at its minimum.
    if (input == static_cast<QWidget *>(m_special.clock)) {
        m_special.clock->setDateTime(m_special.clock->minimumDateTime());
    } else if (auto *combo = qobject_cast<QComboBox *>(input)) {
        // An index of -1 shows no option at all.
        combo->setCurrentIndex(-1);
    } else if (auto *edit = qobject_cast<QLineEdit *>(input)) {
        edit->clear();
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(input)) {
        spin->clear();
    }
}

void ParameterInputs::clear()
{
    m_entries.clear();
}

void ParameterInputs::append(const Entry &entry)
{
    m_entries.append(entry);
}

QList<QLabel *> ParameterInputs::labels() const
{
    QList<QLabel *> labels;
    for (const Entry &entry : m_entries) {
        labels.append(entry.label);
    }
    return labels;
}

QList<QWidget *> ParameterInputs::inputs() const
{
    QList<QWidget *> inputs;
    for (const Entry &entry : m_entries) {
        if (entry.input) {
            inputs.append(entry.input);
        }
    }
    return inputs;
}

bool ParameterInputs::complete() const
{
    return std::all_of(m_entries.cbegin(), m_entries.cend(),
                       [](const Entry &entry) { return entry.input != nullptr; });
}

const ParameterInputs::Entry *ParameterInputs::entryOf(const QWidget *input) const
{
    if (!input) {
        return nullptr;
    }
    for (const Entry &entry : m_entries) {
        if (entry.input == input) {
            return &entry;
        }
    }
    return nullptr;
}

int ParameterInputs::registerOf(const QWidget *input) const
{
    const Entry *entry = entryOf(input);
    // An unbound input and an entry without a register both give -1.
    return entry ? entry->reg : -1;
}

QWidget *ParameterInputs::inputOfRegister(int reg) const
{
    // A negative register never matches, so entries with -1 cannot be found this way.
    if (reg < 0) {
        return nullptr;
    }
    for (const Entry &entry : m_entries) {
        if (entry.input && entry.reg == reg) {
            return entry.input;
        }
    }
    return nullptr;
}

QString ParameterInputs::nameOf(const QWidget *input) const
{
    const Entry *entry = entryOf(input);
    // An input without an entry is named by its objectName, so it must not be null here. For
    // example, "Baud rate:" becomes "Baud rate".
    QString name = entry ? entry->label->text() : input->objectName();
    if (name.endsWith(QLatin1Char(':')) || name.endsWith(FullWidthColon)) {
        name.chop(1);
    }
    return name;
}

bool ParameterInputs::isPassword(const QWidget *input) const
{
    return input && (input == m_special.password || input == m_special.secondPassword);
}

QList<QWidget *> ParameterInputs::passwordInputs() const
{
    QList<QWidget *> passwords;
    for (QWidget *input : {static_cast<QWidget *>(m_special.password),
                           static_cast<QWidget *>(m_special.secondPassword)}) {
        // A special password that is unset or unbound gives -1 and is left out.
        if (registerOf(input) >= 0) {
            passwords.append(input);
        }
    }
    return passwords;
}

void ParameterInputs::forgetValue(QWidget *input)
{
    showNothing(input);
    // An empty sheet is neither changed nor outstanding, so isChanged becomes false.
    input->setStyleSheet(QString());
    m_known.remove(input);
}

void ParameterInputs::forgetAll()
{
    m_known.clear();
    for (const Entry &entry : qAsConst(m_entries)) {
        QWidget *input = entry.input;
        if (!input) {
            continue;
        }
        showNothing(input);
        input->setStyleSheet(QString());
    }
}

bool ParameterInputs::isChanged(const QWidget *input)
{
    // A test on the text only: any sheet that contains "background-color:red;" counts as changed.
    return input->styleSheet().contains(ChangedStyle, Qt::CaseInsensitive);
}

void ParameterInputs::markChanged(QWidget *input)
{
    input->setStyleSheet(qobject_cast<QComboBox *>(input) ? ChangedChoiceStyle : ChangedStyle);
}

void ParameterInputs::markOutstanding(QWidget *input)
{
    input->setStyleSheet(OutstandingStyle);
}

void ParameterInputs::markPlain(QWidget *input)
{
    input->setStyleSheet(qobject_cast<QComboBox *>(input) ? PlainChoiceStyle : PlainStyle);
}
