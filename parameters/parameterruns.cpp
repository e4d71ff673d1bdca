#include "parameterruns.h"
#include "ui_configure.h"

#include "deviceselection.h"
#include "importplan.h"
#include "modbus.h"
#include "msgbox.h"
#include "parameterinputs.h"
#include "parametervalue.h"
#include "writeledger.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Two reply timeouts with their retry and the line's pauses: a request without any result
// after this long was dropped by the link.
constexpr int ButtonGuardMs = 5000;
// Unit addresses a Modbus master can talk to one unit at.
constexpr int HighestUnitAddress = 247;

} // namespace

ParameterRuns::ParameterRuns(QWidget *page, Ui::Configure *form, ParameterInputs *inputs)
    : QObject(page)
    , m_form(form)
    , m_inputs(inputs)
{
    m_importPlan = new ImportPlan(inputs, this);
    m_buttonGuard = new QTimer(this);
    m_buttonGuard->setSingleShot(true);
    m_buttonGuard->setInterval(ButtonGuardMs);
    connect(m_buttonGuard, &QTimer::timeout, this, [this] { setButtonsEnabled(true); });
}

int ParameterRuns::frameInterval()
{
    return qMax(0, qApp->property("frame").toInt());
}

bool ParameterRuns::pauseFor(const QObject *guard, int ms)
{
    const QPointer<const QObject> watched(guard);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return !watched.isNull();
}

QString ParameterRuns::listed(const QStringList &lines)
{
    // Every line, however many: the box's text scrolls, and a person who has to put right
    // what did not land needs all of it, not the first few.
    return lines.join(QLatin1Char('\n'));
}

void ParameterRuns::setButtonsEnabled(bool enabled)
{
    // A run of writes keeps them off until its last answer: a second Write or Import started
    // in one of its pauses would interleave with it.
    if (enabled && m_running) {
        return;
    }
    for (QPushButton *button : {m_form->btnGetAllParm, m_form->btnReadParm, m_form->btnWriteParm,
                                m_form->btnImportParm, m_form->btnExportParm}) {
        button->setEnabled(enabled);
    }
    if (enabled) {
        m_buttonGuard->stop();
    } else {
        m_buttonGuard->start();
    }
}

bool ParameterRuns::deviceReady(const QString &title)
{
    if (!DeviceSelection::isSet()) {
        MsgBox::error(title, tr("Please select one device from left."));
        return false;
    }
    if (!ModBus::instance()->connected) {
        MsgBox::error(title, tr("Serial port is not opened."));
        return false;
    }
    const int server = DeviceSelection::currentAddress();
    if (server < 1 || server > HighestUnitAddress) {
        MsgBox::error(title, tr("The selected device has no address it can be reached at."));
        return false;
    }
    return true;
}

void ParameterRuns::write()
{
    if (m_inputs->inputs().isEmpty() || m_running) {
        return;
    }
    const QString title = m_form->btnWriteParm->text();
    if (!deviceReady(title)) {
        return;
    }
    const int server = DeviceSelection::currentAddress();

    // Everything is checked before the first write: a value the unit would get as some other
    // number stops the whole Write, so nothing half-done reaches the unit.
    QList<ParameterWrite> plan;
    ParameterWrite addressWrite;
    QStringList problems;
    for (QWidget *password : m_inputs->passwordInputs()) {
        const QString text = static_cast<QLineEdit *>(password)->text();
        if (text.trimmed().isEmpty()) {
            continue;
        }
        quint16 value = 0;
        if (!ParameterValue::passwordRegister(text, &value)) {
            MsgBox::error(title, tr("The password must be a number from 0 to 65535."));
            return;
        }
        plan.append(plannedWrite(password, {value}, m_inputs->nameOf(password)));
    }
    for (QWidget *input : m_inputs->inputs()) {
        if (m_inputs->isPassword(input) || m_inputs->registerOf(input) < 0 ||
            !ParameterInputs::isChanged(input)) {
            continue;
        }
        const QVector<quint16> values = ParameterValue::registersOf(input);
        if (values.isEmpty()) {
            problems.append(
                tr("%1: the value does not fit its register.").arg(m_inputs->nameOf(input)));
            continue;
        }
        if (input == m_inputs->special().unitAddress) {
            addressWrite = plannedWrite(input, values, m_inputs->nameOf(input));
        } else {
            plan.append(plannedWrite(input, values, m_inputs->nameOf(input)));
        }
    }
    if (!problems.isEmpty()) {
        MsgBox::error(title, tr("Nothing was written.") + QLatin1Char('\n') + listed(problems));
        return;
    }

    const QString debugText = m_form->txtModbusAddr->text().trimmed();
    if (!debugText.isEmpty()) {
        bool ok = false;
        const uint debugRegister = debugText.toUInt(&ok, 16);
        if (!ok || debugRegister > 0xFFFF) {
            MsgBox::error(title, tr("Modbus address is invalid."));
            return;
        }
        const double debugValue = std::trunc(m_form->spModbusValue->value());
        if (debugValue < 0 || debugValue > 65535) {
            MsgBox::error(title, tr("The value must be from 0 to 65535."));
            return;
        }
        ParameterWrite debug;
        debug.reg = int(debugRegister);
        debug.values = {quint16(debugValue)};
        debug.label = registerName(debug.reg);
        plan.append(debug);
    }
    // The unit answers at its new address once it has taken it: everything else goes first,
    // while the unit is still where this page writes.
    if (addressWrite.input) {
        plan.append(addressWrite);
    }
    if (plan.isEmpty()) {
        return;
    }

    QList<RowLine> failures;
    const RunEnd end = runWrites(server, plan, &failures);
    if (end == RunEnd::PageGone) {
        return;
    }
    QStringList lines;
    for (const RowLine &failure : qAsConst(failures)) {
        lines.append(failure.second);
    }
    reportRun(title, end, tr("These values were not written:"),
              tr("Another device was selected; these values were not written:"), lines);
}

ParameterWrite ParameterRuns::plannedWrite(QWidget *input, const QVector<quint16> &values,
                                           const QString &label) const
{
    return ParameterWrite(input, m_inputs->registerOf(input), values, label);
}

ParameterRuns::RunEnd ParameterRuns::runWrites(int server, const QList<ParameterWrite> &plan,
                                               QList<RowLine> *failures)
{
    const QPointer<ParameterRuns> self(this);
    // An import holds the buttons off from before its question to its message.
    const bool outerRun = m_running;
    m_running = true;
    setButtonsEnabled(false);

    WriteLedger ledger(server);
    m_writesTo = server;
    m_departed = false;
    // The plan positions of the ledger's entries, in its order.
    QList<int> positions;
    // Plan positions never handed to the link: another unit was selected first.
    QList<int> kept;
    for (int i = 0; i < plan.size(); ++i) {
        const ParameterWrite &write = plan.at(i);
        // A departure ends the run even when the user came back within the pause: the unit
        // left was told nothing more from the moment it was left.
        if (m_departed || DeviceSelection::currentAddress() != server) {
            selectionChanged();
            for (int rest = i; rest < plan.size(); ++rest) {
                kept.append(rest);
            }
            break;
        }
        QWidget *input = write.input;
        if (!ModBus::instance()->connected) {
            // An imported value that could not be sent is kept on screen, marked to be
            // written, so a Write on a reopened port finishes the import.
            if (input && write.value.isValid()) {
                ParameterValue::setValue(input, write.value);
                m_inputs->markKnown(input);
            }
            ledger.dropped(write.label);
            positions.append(i);
            continue;
        }
        if (input) {
            if (write.value.isValid()) {
                ParameterValue::setValue(input, write.value);
                m_inputs->markKnown(input);
                if (!qobject_cast<QComboBox *>(input)) {
                    ParameterInputs::markPlain(input);
                }
            }
            if (!m_inputs->isPassword(input)) {
                ParameterInputs::markOutstanding(input);
            }
        }
        ModBus::instance()->writeMultipleRegisterValue(server, write.reg, write.values);
        ledger.sent(write.reg, write.label);
        positions.append(i);
        if (!pauseFor(this, frameInterval())) {
            return RunEnd::PageGone;
        }
    }
    // Writes taken back from the line are told at once; only the one on the wire is waited
    // for, as it ends on its own.
    if (!ledger.settle(this, ButtonGuardMs) || !self) {
        return RunEnd::PageGone;
    }
    const RunEnd end = m_departed ? RunEnd::SelectionMoved : RunEnd::Done;
    m_writesTo = 0;
    m_departed = false;

    const QList<WriteLedger::Entry> &entries = ledger.entries();
    for (int i = 0; i < entries.size(); ++i) {
        const WriteLedger::Entry &entry = entries.at(i);
        const ParameterWrite &write = plan.at(positions.at(i));
        if (entry.fate == WriteLedger::Fate::Accepted) {
            if (write.input && write.input == m_inputs->special().unitAddress &&
                !write.values.isEmpty() && int(write.values.first()) != server) {
                // The unit answers at its new address from now on; the page goes with it.
                const int moved = int(write.values.first());
                if (m_inputs->shownServer() == server) {
                    m_inputs->setShownServer(moved);
                }
                emit unitAddressChanged(server, moved);
                if (!self) {
                    return RunEnd::PageGone;
                }
            }
            continue;
        }
        // A unit takes a value before it answers: when the answer is spoiled or lost on the
        // line, the value may be in the unit all the same, and the user is told so.
        const QString why = entry.fate == WriteLedger::Fate::NoAnswer
                                ? tr("no valid answer from the device; it may have taken the "
                                     "value, Read shows what it holds.")
                                : WriteLedger::reason(entry);
        failures->append({write.row, tr("%1: %2").arg(entry.label, why)});
        // A write the link dropped is still to be done: the input says so, and the next
        // Write sends it. Not once the page forgot the unit's values (it turned silent or
        // another was selected, even if the unit is back on screen): the input is empty then,
        // and a Write would send what it no longer shows.
        if (m_inputs->shownServer() == server &&
            (entry.fate == WriteLedger::Fate::Dropped || WriteLedger::neverSent(entry.fate)) &&
            write.input && m_inputs->isKnown(write.input) && !m_inputs->isPassword(write.input)) {
            ParameterInputs::markChanged(write.input);
        }
    }
    for (const int position : qAsConst(kept)) {
        const ParameterWrite &write = plan.at(position);
        failures->append(
            {write.row, tr("%1: %2").arg(write.label, WriteLedger::withdrawnReason())});
    }
    m_running = outerRun;
    if (!outerRun) {
        setButtonsEnabled(true);
    }
    return end;
}

void ParameterRuns::reportRun(const QString &title, RunEnd end, const QString &heading,
                              const QString &movedHeading, const QStringList &lines)
{
    if (lines.isEmpty()) {
        return;
    }
    MsgBox::error(title, (end == RunEnd::SelectionMoved ? movedHeading : heading) +
                             QLatin1Char('\n') + listed(lines));
}

void ParameterRuns::selectionChanged()
{
    if (m_writesTo == 0 || DeviceSelection::currentAddress() == m_writesTo) {
        return;
    }
    // The writes still waiting for the line come back at once as taken back, each named in
    // the run's message; the one on the wire ends as it would. Every departure takes back
    // again: whatever reached the link since the last one must not go out either.
    m_departed = true;
    ModBus::instance()->withdrawParameterRequests(m_writesTo);
}

void ParameterRuns::writeAnswered(int server, int addr, const QVariant &result)
{
    bool ok = false;
    const uint code = result.toUInt(&ok);
    if (ok && code == 0) {
        QWidget *input =
            server == DeviceSelection::currentAddress() ? m_inputs->inputOfRegister(addr) : nullptr;
        if (input && m_inputs->isPassword(input)) {
            // A password does not stay on screen once the device has it.
            static_cast<QLineEdit *>(input)->clear();
            ParameterInputs::markPlain(input);
        } else if (input && m_inputs->isKnown(input) && !ParameterInputs::isChanged(input)) {
            // Shown as written only while it shows the value written: not once the page forgot
            // it (the unit was left meanwhile), nor once the user typed another since it went.
            ParameterInputs::markPlain(input);
        }
        const QString debugText = m_form->txtModbusAddr->text().trimmed();
        bool isHex = false;
        if (!debugText.isEmpty() && int(debugText.toUInt(&isHex, 16)) == addr && isHex) {
            m_form->txtModbusAddr->clear();
            m_form->spModbusValue->setValue(0);
            ParameterInputs::markPlain(m_form->txtModbusAddr);
            ParameterInputs::markPlain(m_form->spModbusValue);
        }
    }
    // A refusal keeps the input's blue border; the run that sent it names it.
    setButtonsEnabled(true);
}

QString ParameterRuns::registerName(int reg)
{
    return tr("Register %1")
        .arg(QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

void ParameterRuns::importWorkbook(const QString &fileName)
{
    const QString title = m_form->btnImportParm->text();
    if (m_running || !deviceReady(title)) {
        return;
    }
    const int server = DeviceSelection::currentAddress();
    const QPointer<ParameterRuns> self(this);
    m_running = true;
    setButtonsEnabled(false);
    const auto endRun = [this] {
        m_running = false;
        setButtonsEnabled(true);
    };

    // Every row is checked before the first is written: a workbook with a wrong value
    // changes nothing on the device.
    QList<ParameterWrite> plan;
    QList<RowLine> notWritten;
    QStringList problems;
    const bool planned = m_importPlan->make(fileName, &plan, &notWritten, &problems);
    if (!self) {
        return;
    }
    if (!planned) {
        endRun();
        MsgBox::error(title, tr("Nothing was imported.") + QLatin1Char('\n') + listed(problems));
        return;
    }

    // The unit's address goes last, and only when the user wants this unit to have it: a
    // workbook from another unit would otherwise give two units on one line one address.
    // Every row of that register follows the one answer.
    QList<ParameterWrite> addressWrites;
    for (int i = plan.size() - 1; i >= 0; --i) {
        if (plan.at(i).input == m_inputs->special().unitAddress) {
            addressWrites.prepend(plan.takeAt(i));
        }
    }
    if (!addressWrites.isEmpty()) {
        const ParameterWrite addressWrite = addressWrites.last();
        const int wanted = addressWrite.value.toInt();
        if (wanted != server &&
            MsgBox::question(title,
                             tr("The workbook sets the RS485 address to %1, but the selected "
                                "unit has the address %2. Two units with one address on the "
                                "line cannot be told apart.\nGive this unit the address %1?")
                                 .arg(wanted)
                                 .arg(server)) != 1) {
            if (!self) {
                return;
            }
            notWritten.append(
                {addressWrite.row,
                 tr("%1: skipped, the new address %2 was not confirmed; the unit keeps %3.")
                     .arg(addressWrite.label)
                     .arg(wanted)
                     .arg(server)});
        } else if (self) {
            plan.append(addressWrite);
        }
    }
    if (!self) {
        return;
    }

    const RunEnd end = plan.isEmpty() ? RunEnd::Done : runWrites(server, plan, &notWritten);
    if (end == RunEnd::PageGone) {
        return;
    }
    std::stable_sort(notWritten.begin(), notWritten.end(),
                     [](const RowLine &a, const RowLine &b) { return a.first < b.first; });
    QStringList lines;
    for (const RowLine &line : qAsConst(notWritten)) {
        lines.append(line.second);
    }
    // The run is over once its last answer is in: the buttons are back while its message
    // is read, as after a Write.
    endRun();
    // Every write accepted, another selection or not, is an import complete.
    if (lines.isEmpty()) {
        MsgBox::info(title, tr("Import complete."));
    } else {
        reportRun(title, end, tr("These rows were not written:"),
                  tr("Another device was selected; these rows were not written:"), lines);
    }
}
