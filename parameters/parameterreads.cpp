#include "parameterreads.h"
#include "ui_configure.h"

#include "deviceselection.h"
#include "linktiming.h"
#include "modbus.h"
#include "msgbox.h"
#include "parameterinputs.h"
#include "parameterruns.h"
#include "parametervalue.h"

#include <QPointer>
#include <QTimer>

namespace {

// A read without any result for longer than the link ever takes to answer one (the line held
// by other work up to a command's deadline, the unit's owed answers, every retry) was dropped
// by the link. Less than that, and a late unit's read the link still answers would be shown
// unread: the link's own bound, of the timing the port was opened with.
int stallMs()
{
    return LinkTiming::current().answersWithinMs();
}

} // namespace

ParameterReads::ParameterReads(ParameterRuns *runs, Ui::Configure *form, ParameterInputs *inputs)
    : QObject(runs)
    , m_runs(runs)
    , m_form(form)
    , m_inputs(inputs)
{
    m_stall = new QTimer(this);
    m_stall->setSingleShot(true);
    m_stall->setInterval(stallMs());
    connect(m_stall, &QTimer::timeout, this, &ParameterReads::stalled);
}

void ParameterReads::getAll()
{
    if (m_inputs->entries().isEmpty() || !m_inputs->complete() || m_runs->running()) {
        return;
    }
    if (!m_runs->deviceReady(m_form->btnGetAllParm->text())) {
        return;
    }
    m_runs->setButtonsEnabled(false);

    int server = 0;
    if (QObject *device = DeviceSelection::current()) {
        server = device->property("address").toInt();
        QSpinBox *unitAddress = m_inputs->special().unitAddress;
        unitAddress->setValue(server);
        m_inputs->markKnown(unitAddress);
        const QVariant id = device->property("id");
        QComboBox *mode = m_inputs->special().parallelMode;
        if (id.isValid() && mode->count() > 0) {
            const int parallelMode = id.toInt();
            if (parallelMode >= 1 && parallelMode <= 20) {
                const int index = ParameterValue::optionIndex(mode, parallelMode, 1);
                if (index >= 0) {
                    mode->setCurrentIndex(index);
                    m_inputs->markKnown(mode);
                }
            } else {
                mode->setCurrentIndex(0);
                m_inputs->markKnown(mode);
            }
        }
    }
    const int frame = ParameterRuns::frameInterval();
    if (server < 1) {
        m_runs->setButtonsEnabled(true);
        return;
    }

    QList<QWidget *> planned;
    for (QWidget *input : m_inputs->inputs()) {
        // A password is only ever typed: what a unit gives back there is no password.
        if (m_inputs->registerOf(input) >= 0 && !m_inputs->isPassword(input)) {
            planned.append(input);
        }
    }
    begin(server, m_form->btnGetAllParm->text(), planned);
    const int run = m_run.id;
    for (QWidget *input : qAsConst(planned)) {
        // Another device was selected during a pause: that ended the run, and its inputs are
        // not this one's.
        if (DeviceSelection::currentAddress() != server) {
            selectionChanged();
        }
        if (m_run.id != run || !m_run.active) {
            return;
        }
        ParameterInputs::markOutstanding(input);
        sent(input);
        ModBus::instance()->readRegisterOfParmValue(server, m_inputs->registerOf(input),
                                                    ParameterValue::readCount(input));
        if (!ParameterRuns::pauseFor(this, frame)) {
            return;
        }
    }
    if (m_run.id == run) {
        endSending();
    }
}

void ParameterReads::read(QWidget *focused)
{
    const QPointer<QWidget> input = focused;
    if (m_inputs->isPassword(input)) {
        MsgBox::info(m_form->btnReadParm->text(), tr("A password cannot be read from the device."));
        return;
    }
    if (!m_runs->deviceReady(m_form->btnReadParm->text())) {
        return;
    }
    const int address = m_inputs->registerOf(input);
    if (address < 0 || m_runs->running()) {
        return;
    }
    const int server = DeviceSelection::currentAddress();
    begin(server, m_form->btnReadParm->text(), {input});
    ParameterInputs::markOutstanding(input);
    sent(input);
    ModBus::instance()->readRegisterOfParmValue(server, address, ParameterValue::readCount(input));
    endSending();
    if (input) {
        input->setFocus();
    }
}

void ParameterReads::answered(int server, int addr, const QVariant &result)
{
    // A failed read comes without its register, and the link may end one that waited behind
    // others before those were answered: which inputs failed is known only once every result
    // of the run is in, as the ones that got no value.
    QWidget *asked = nullptr;
    const bool ofTheRun = m_run.active && server == m_run.server;
    if (ofTheRun) {
        if (addr < 0) {
            ++m_run.failed;
        } else {
            for (int i = 0; i < m_run.pending.size(); ++i) {
                if (m_inputs->registerOf(m_run.pending.at(i)) == addr) {
                    asked = m_run.pending.at(i);
                    break;
                }
            }
        }
        m_stall->start();
    }

    // Results are kept only for the unit on screen: an answer that arrives after the
    // selection moved belongs to the previous unit.
    const QVariantList values = result.toList();
    const bool onScreen = server != 0 && server == m_inputs->shownServer();
    QWidget *input = addr >= 0 ? m_inputs->inputOfRegister(addr) : nullptr;
    QWidget *clock = m_inputs->special().clock;
    bool filled = false;
    bool unshown = false;
    if (onScreen && input && !m_inputs->isPassword(input)) {
        if (input == clock) {
            filled = values.size() >= 3 && ParameterValue::showDateTime(input, values);
        } else if (!values.isEmpty()) {
            const uint raw = values.first().toUInt() & 0xFFFF;
            const ParameterValue::Shown shown = ParameterValue::showRegister(input, raw);
            filled = shown == ParameterValue::Shown::Yes;
            if (!filled) {
                unshown = true;
                forgetUnshown(input, shown, raw);
            }
        }
        if (filled) {
            ParameterInputs::markPlain(input);
            m_inputs->markKnown(input);
        }
    }
    if (asked) {
        m_run.pending.removeOne(asked);
        if (filled) {
            m_run.filled.append(asked);
        }
        if (!filled && !unshown) {
            // Its answer came but held no value it can show: it failed all the same.
            ++m_run.failed;
            m_run.pending.append(asked);
        }
    }
    if (ofTheRun) {
        finishWhenAllIn();
    }
}

void ParameterReads::finishWhenAllIn()
{
    if (m_run.active && !m_run.sending && m_run.pending.size() <= m_run.failed) {
        for (QWidget *input : qAsConst(m_run.pending)) {
            if (input && m_run.server == m_inputs->shownServer()) {
                forgetUnread(input);
            }
        }
        m_run.pending.clear();
        finish();
    }
}

void ParameterReads::begin(int server, const QString &title, const QList<QWidget *> &planned)
{
    m_run = ReadRun();
    m_run.id = ++m_lastRunId;
    m_run.planned = planned;
    m_run.active = true;
    m_run.sending = true;
    m_run.server = server;
    m_run.title = title;
    m_runs->setRunning(true);
    m_runs->setButtonsEnabled(false);
    m_stall->start(stallMs());
}

void ParameterReads::sent(QWidget *input)
{
    m_run.pending.append(input);
    m_stall->start();
}

void ParameterReads::endSending()
{
    m_run.sending = false;
    finishWhenAllIn();
}

void ParameterReads::stalled()
{
    if (!m_run.active) {
        return;
    }
    if (m_run.sending) {
        m_stall->start();
        return;
    }
    // The link dropped these without any answer.
    for (QWidget *input : qAsConst(m_run.pending)) {
        if (input && m_run.server == m_inputs->shownServer()) {
            forgetUnread(input);
        }
    }
    m_run.pending.clear();
    finish();
}

void ParameterReads::selectionChanged()
{
    if (!m_run.active || DeviceSelection::currentAddress() == m_run.server) {
        return;
    }
    // What waits for the line is taken back: the unit left is not read any further, and the
    // buttons are free for the one now selected. The answer on the wire ends as it would and
    // is not shown: the page forgot that unit's values.
    ModBus::instance()->withdrawParameterRequests(m_run.server);
    QStringList unread;
    for (QWidget *input : qAsConst(m_run.planned)) {
        if (input && !m_run.filled.contains(input)) {
            unread.append(m_inputs->nameOf(input));
        }
    }
    const QString title = m_run.title;
    m_stall->stop();
    m_run = ReadRun();
    m_runs->setRunning(false);
    m_runs->setButtonsEnabled(true);
    if (unread.isEmpty()) {
        return;
    }
    // Told once the selection has settled: the box waits for the user, and the click that
    // moved the selection is still being handed round the window.
    const QString text = tr("Another device was selected; these values were not read:") +
                         QLatin1Char('\n') + ParameterRuns::listed(unread);
    QMetaObject::invokeMethod(
        this, [title, text] { MsgBox::error(title, text); }, Qt::QueuedConnection);
}

void ParameterReads::forgetUnread(QWidget *input)
{
    // What it showed before is not what the unit holds now, and the message says it could not
    // be read: the value goes with it.
    m_inputs->forgetValue(input);
    m_run.unread.append(m_inputs->nameOf(input));
}

void ParameterReads::forgetUnshown(QWidget *input, ParameterValue::Shown why, uint raw)
{
    m_inputs->forgetValue(input);
    if (!m_run.active || m_run.server != m_inputs->shownServer()) {
        return;
    }
    const QString name = m_inputs->nameOf(input);
    const QString sent = ParameterValue::registerText(input, raw);
    if (why == ParameterValue::Shown::NoSuchOption) {
        m_run.unshown.append(
            tr("%1: the unit sent %2, which is none of its options.").arg(name, sent));
        return;
    }
    QString minimum;
    QString maximum;
    ParameterValue::rangeTexts(input, &minimum, &maximum);
    m_run.unshown.append(tr("%1: the unit sent %2, outside its range of %3 to %4.")
                             .arg(name, sent, minimum, maximum));
}

void ParameterReads::finish()
{
    m_stall->stop();
    const ReadRun run = m_run;
    m_run = ReadRun();
    m_runs->setRunning(false);
    m_runs->setButtonsEnabled(true);
    if (run.server != m_inputs->shownServer()) {
        return;
    }
    QStringList parts;
    if (!run.unread.isEmpty()) {
        parts.append(tr("These values could not be read:") + QLatin1Char('\n') +
                     ParameterRuns::listed(run.unread));
    }
    if (!run.unshown.isEmpty()) {
        parts.append(tr("These answers cannot be shown; their inputs were left blank:") +
                     QLatin1Char('\n') + ParameterRuns::listed(run.unshown));
    }
    if (!parts.isEmpty()) {
        MsgBox::error(run.title, parts.join(QLatin1Char('\n')));
    }
}
