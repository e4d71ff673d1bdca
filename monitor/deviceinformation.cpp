#include "deviceinformation.h"

#include "devicedescription.h"
#include "deviceselection.h"
#include "meteorlinecontrol.h"
#include "modbus.h"
#include "registerdecoder.h"
#include "ui_deviceinformation.h"
#include "unitrefusal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

namespace {

int retryIntervalMs = DeviceInformation::RetryMs;

} // namespace

void DeviceInformation::setRetryMs(int milliseconds)
{
    retryIntervalMs = milliseconds > 0 ? milliseconds : RetryMs;
}

int DeviceInformation::retryMs()
{
    return retryIntervalMs;
}

DeviceInformation::DeviceInformation(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DeviceInformation)
{
    ui->setupUi(this);
    m_nameLabels = {ui->lblNameSoftVer1, ui->lblNameSoftVer2, ui->lblNameBulid, ui->lblNameRate,
                    ui->lblNameSn};
    // What a unit reports is shown as it is: markup in its text must not lay out the dialog.
    for (QLabel *value : valueLabels()) {
        value->setTextFormat(Qt::PlainText);
    }
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ModBus::instance(), &ModBus::readDeviceInfoValueResult, this,
            &DeviceInformation::readDeviceInfoValueResult);
    connect(ModBus::instance(), &ModBus::readRefused, this, &DeviceInformation::readRefused);

    // The main page's log timer may stop for good; the dialog follows the selection and the
    // port by itself. A pass waits between its requests, so it never runs inside the handler
    // of the change that asked for it.
    m_refreshSoon = new QTimer(this);
    m_refreshSoon->setSingleShot(true);
    m_refreshSoon->setInterval(0);
    connect(m_refreshSoon, &QTimer::timeout, this, &DeviceInformation::refresh);
    // A read the unit did not answer (a bad CRC, a busy unit, the line held up) leaves its field
    // empty only until this pass while the person looks at it: nothing else would ask for it
    // while the selection stands. Hidden, the dialog leaves the line to the pages on screen.
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(retryMs());
    connect(m_retry, &QTimer::timeout, this, &DeviceInformation::refresh);

    m_selection = new DeviceSelection(this);
    connect(m_selection, &DeviceSelection::changed, this, &DeviceInformation::selectionChanged);
    connect(ModBus::instance(), &ModBus::deviceConnChanged, m_refreshSoon,
            qOverload<>(&QTimer::start));
    connect(ModBus::instance(), &ModBus::reconnectDeviceFinishedSignal, m_refreshSoon,
            qOverload<>(&QTimer::start));
    m_refreshSoon->start();
}

DeviceInformation::~DeviceInformation()
{
    delete ui;
}

MeteorLineControl *DeviceInformation::control() const
{
    return ui->widgetCtrl;
}

void DeviceInformation::setMachineState(int state)
{
    ui->widgetCtrl->setMachineState(state);
}

void DeviceInformation::translate()
{
    ui->retranslateUi(this);
}

QLabel *DeviceInformation::valueLabelOf(const QLabel *nameLabel) const
{
    QString suffix = nameLabel->objectName();
    suffix.remove(QStringLiteral("lblName"));
    return findChild<QLabel *>(QStringLiteral("lblValue") + suffix);
}

bool DeviceInformation::allAnswered() const
{
    return !m_asked.isEmpty() && m_answered.contains(m_asked);
}

void DeviceInformation::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Opening the dialog asks again what the unit refused: the person is there to see whether
    // it still does, and until it says, the field shows nothing it said before. What it has
    // not answered yet is asked from now on.
    for (QLabel *label : valueLabels()) {
        if (m_refused.contains(label)) {
            label->clear();
        }
    }
    m_answered.subtract(m_refused);
    m_refused.clear();
    m_refreshSoon->start();
}

void DeviceInformation::hideEvent(QHideEvent *event)
{
    m_retry->stop();
    QDialog::hideEvent(event);
}

void DeviceInformation::clearValues()
{
    m_asked.clear();
    m_answered.clear();
    m_refused.clear();
    for (const QLabel *nameLabel : qAsConst(m_nameLabels)) {
        if (QLabel *valueLabel = valueLabelOf(nameLabel)) {
            valueLabel->clear();
        }
    }
}

void DeviceInformation::selectionChanged()
{
    // The same unit turning silent or answering again: a unit that answers again after it was
    // read is not read again, and what it has not answered yet is read once it answers.
    m_refreshSoon->start();
    if (DeviceSelection::currentAddress() == m_lastDevice && m_lastDevice != 0) {
        return;
    }
    clearValues();
    m_lastDevice = 0;
}

void DeviceInformation::refresh()
{
    // A pass already running stops by itself when the selection moves on, and then reads the
    // new device.
    if (m_refreshing) {
        return;
    }
    if (!DeviceSelection::isSet() || !ModBus::instance()->connected) {
        return;
    }
    // Only the address is kept: the entry itself may be gone after any of the waits below.
    int server = 0;
    if (const QObject *device = DeviceSelection::current()) {
        server = DeviceSelection::address(device);
        if (server == 0 || DeviceSelection::itemType(device) == QLatin1Char('R') ||
            (server == m_lastDevice && allAnswered())) {
            return;
        }
        if (server != m_lastDevice) {
            m_asked.clear();
            m_answered.clear();
            m_refused.clear();
        }
        m_lastDevice = server;
    }

    QList<DeviceDescription::Item> items;
    if (DeviceDescription::readInformation(&items) != DeviceDescription::Status::Ok) {
        return;
    }
    const QString key = DeviceDescription::nameKey();
    const QString colon =
        key == QLatin1String("cname") ? QStringLiteral("：") : QStringLiteral(":");
    const int pause = qMax(0, qApp->property("frame").toInt());

    QPointer<DeviceInformation> self(this);
    m_refreshing = true;
    bool asked = false;
    for (const DeviceDescription::Item &item : qAsConst(items)) {
        if (!item.isSet(QStringLiteral("ctl"))) {
            continue;
        }
        const QString ctl = item.raw(QStringLiteral("ctl"));
        QLabel *nameLabel = nullptr;
        for (QLabel *label : qAsConst(m_nameLabels)) {
            if (label->objectName() == ctl) {
                nameLabel = label;
                break;
            }
        }
        if (!nameLabel) {
            continue;
        }
        nameLabel->clear();
        QLabel *valueLabel = valueLabelOf(nameLabel);
        if (!valueLabel) {
            continue;
        }
        if (!item.isVisible()) {
            nameLabel->clear();
            valueLabel->clear();
            continue;
        }
        if (item.has(key)) {
            nameLabel->setText(item.value(key) + colon);
        }
        for (const char *tag : {"unit", "address", "rate", "format"}) {
            const QString text = item.value(QLatin1String(tag));
            if (!text.isEmpty()) {
                valueLabel->setProperty(tag, text);
            }
        }
        const QString len = item.value(QStringLiteral("len"));
        valueLabel->setProperty("len", len.isEmpty() ? QStringLiteral("1") : len);

        const QString address = valueLabel->property("address").toString();
        if (server == 0 || address.isEmpty() || m_answered.contains(valueLabel)) {
            continue;
        }
        m_asked.insert(valueLabel);
        asked = true;
        ModBus::instance()->readDeviceInfoValue(server, DeviceDescription::hexAddress(address),
                                                valueLabel->property("len").toString().toInt());
        if (pause > 0) {
            QEventLoop loop;
            QTimer::singleShot(pause, &loop, &QEventLoop::quit);
            loop.exec();
            if (!self) {
                return;
            }
        }
        // The rest of this pass belongs to a device that is no longer selected.
        if (m_lastDevice != server || DeviceSelection::currentAddress() != server) {
            break;
        }
    }
    m_refreshing = false;
    // A new selection that came during the waits found this pass running.
    if (DeviceSelection::currentAddress() != server) {
        m_refreshSoon->start();
    } else if (asked && isVisible()) {
        m_retry->start();
    }
}

QList<QLabel *> DeviceInformation::valueLabels() const
{
    return {ui->lblValueSoftVer1, ui->lblValueSoftVer2, ui->lblValueBulid, ui->lblValueSn,
            ui->lblValueRate};
}

QLabel *DeviceInformation::valueLabelAt(int address) const
{
    for (QLabel *label : valueLabels()) {
        const QString text = label->property("address").toString();
        if (!text.isEmpty() && DeviceDescription::hexAddress(text) == address) {
            return label;
        }
    }
    return nullptr;
}

bool DeviceInformation::isCurrent(int server) const
{
    // Another device's answer must never fill the fields next to this device's buttons.
    return server > 0 && server == m_lastDevice && server == DeviceSelection::currentAddress();
}

void DeviceInformation::readRefused(int server, int address, int exceptionCode)
{
    if (UnitRefusal::answersLater(exceptionCode) || !isCurrent(server)) {
        return;
    }
    QLabel *target = valueLabelAt(address);
    if (!target || !m_asked.contains(target)) {
        return;
    }
    m_answered.insert(target);
    m_refused.insert(target);
    target->setText(tr("Refused (exception %1)").arg(exceptionCode));
}

void DeviceInformation::readDeviceInfoValueResult(int server, int address, QVariant registers)
{
    if (!registers.isValid()) {
        return;
    }
    if (!isCurrent(server)) {
        return;
    }
    const QVariantList list = registers.toList();
    QLabel *target = valueLabelAt(address);
    if (!target) {
        return;
    }
    if (!list.isEmpty()) {
        m_answered.insert(target);
        m_refused.remove(target);
    }
    const QString unit = target->property("unit").toString();

    if (target == ui->lblValueSoftVer1 || target == ui->lblValueSoftVer2) {
        if (!list.isEmpty()) {
            target->setText(QString::asprintf("%.2f", list.first().toInt() * 0.01) + unit);
        }
    } else if (target == ui->lblValueBulid) {
        target->setText(RegisterDecoder::lowByteText(list));
    } else if (target == ui->lblValueSn) {
        target->setText(RegisterDecoder::pairText(list));
    } else if (!list.isEmpty()) {
        const QString rate = target->property("rate").toString();
        const float value =
            rate.isEmpty() ? float(list.first().toInt()) : list.first().toInt() * rate.toFloat();
        const QString format = target->property("format").toString();
        if (format.isEmpty()) {
            target->clear();
            return;
        }
        const RegisterDecoder decoder(rate, format, QString(), unit, QString());
        target->setText(decoder.withUnit(decoder.numberText(value)));
    }
}
