#include "devicemainpage.h"

#include "curvesink.h"
#include "devicedescription.h"
#include "deviceinformation.h"
#include "deviceselection.h"
#include "devicestatuspanel.h"
#include "logreader.h"
#include "mainpagereadcycle.h"
#include "mainpagereadings.h"
#include "modbus.h"
#include "screen.h"
#include "ui_devicemainpage.h"

#include <QLayout>

#include <QCoreApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

DeviceMainPage::DeviceMainPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DeviceMainPage)
{
    m_logReader = new LogReader(this);
    ui->setupUi(this);
    // The readings beside the power-flow panel sit on solid backgrounds that only the style
    // sheet paints, which Qt does not count as covering what lies beneath: each new reading
    // had the page stack, the window and their framed borders paint under it first. Filled,
    // the page's white and the temperatures' grey end that where they are.
    // The style sheet turns the fill off as it polishes a widget whose background it paints.
    for (QWidget *solid : std::initializer_list<QWidget *>{ui->widget, ui->lblValueTempT,
                                                           ui->lblValueTempM, ui->lblValueTempI}) {
        solid->ensurePolished();
        solid->setAutoFillBackground(true);
    }
    m_panel = ui->widgetDevices;
    m_readings = new MainPageReadings(m_panel, m_logReader, this);
    connect(m_readings, &MainPageReadings::reportFault, this, &DeviceMainPage::reportFault);

    m_cycle = new MainPageReadCycle(this, m_panel, m_readings);
    connect(m_cycle, &MainPageReadCycle::selectedSilent, this, [this] {
        clearValueLabels();
        checkShownDevice();
    });

    readParameterFromXml();

    ModBus *bus = ModBus::instance();
    connect(bus, &ModBus::readRegisterValueResult, this, &DeviceMainPage::readDeviceValue);
    connect(bus, &ModBus::readLogValueResult, this, &DeviceMainPage::readLogValueResult);
    // Closing sets `connected` only after it told its listeners.
    connect(bus, &ModBus::disconnectDeviceSignal, this, &DeviceMainPage::portStateChanged,
            Qt::QueuedConnection);
    connect(bus, &ModBus::deviceConnChanged, this, &DeviceMainPage::portStateChanged);
    connect(bus, &ModBus::reconnectDeviceFinishedSignal, this, &DeviceMainPage::portStateChanged);

    // Heard whether the page is shown or not: the readings of a unit that fell silent must go
    // even while the user looks at another page.
    m_selection = new DeviceSelection(this);
    connect(m_selection, &DeviceSelection::changed, this, &DeviceMainPage::checkShownDevice);
}

DeviceMainPage::~DeviceMainPage()
{
    delete ui;
}

DeviceStatusPanel *DeviceMainPage::statusPanel() const
{
    return m_panel;
}

QTimer *DeviceMainPage::valuesTimer() const
{
    return m_cycle->valuesTimer();
}

QTimer *DeviceMainPage::logTimer() const
{
    return m_cycle->logTimer();
}

void DeviceMainPage::readParameterFromXml()
{
    m_valueLabels.clear();
    m_readings->index(m_valueLabels);
    m_cycle->setDescription(MainPageReadCycle::Description());
    // The form's sample numbers (377.1V, 79.98Hz, 2000 kWh) must never pass for readings,
    // whether or not the description binds their labels.
    const QList<QLabel *> valueLabels =
        ui->widget->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^lblValue")));
    for (QLabel *label : valueLabels) {
        label->clear();
    }

    QList<DeviceDescription::Item> items;
    if (DeviceDescription::readInformation(&items) != DeviceDescription::Status::Ok) {
        return;
    }
    const QString key = DeviceDescription::nameKey();
    const QList<QLabel *> dialogLabels = m_panel->informationLabels();
    const QList<QLabel *> panelLabels = m_panel->nameLabels();
    MainPageReadCycle::Description description;
    description.frames = DeviceDescription::readFrames(items);

    for (const DeviceDescription::Item &item : qAsConst(items)) {
        const QString ctl = item.value(QStringLiteral("ctl"));
        if (ctl.isEmpty()) {
            continue;
        }
        const int address = DeviceDescription::hexAddress(item.value(QStringLiteral("address")));
        if (ctl == QLatin1String("txtLog") || ctl == QLatin1String("faultStatus")) {
            if (item.isSet(QStringLiteral("address")) && item.isSet(QStringLiteral("len"))) {
                MainPageReadCycle::Range &range =
                    ctl == QLatin1String("txtLog") ? description.log : description.fault;
                range.first = address;
                range.count = item.value(QStringLiteral("len")).toInt(nullptr, 10);
            }
            continue;
        }
        if (ctl == QLatin1String("pvStatus")) {
            m_panel->setPvStatusAddress(address);
            continue;
        }
        if (ctl == QLatin1String("batteryStatus")) {
            m_panel->setBatteryStatusAddress(address);
            continue;
        }
        if (ctl == QLatin1String("loadStatus")) {
            m_panel->setLoadStatusAddress(address);
            continue;
        }
        if (ctl == QLatin1String("lineStatus") || ctl == QLatin1String("pbBattery") ||
            ctl == QLatin1String("pbLoadRatio")) {
            continue;
        }

        QLabel *nameLabel = ui->widget->findChild<QLabel *>(ctl);
        if (!nameLabel || dialogLabels.contains(nameLabel)) {
            continue;
        }
        nameLabel->clear();
        QString suffix = nameLabel->objectName();
        suffix.remove(QStringLiteral("lblName"));
        QLabel *valueLabel = ui->widget->findChild<QLabel *>(QStringLiteral("lblValue") + suffix);
        if (!valueLabel || m_valueLabels.contains(valueLabel)) {
            continue;
        }
        m_valueLabels.append(valueLabel);
        // The form's sample number must not pass for a reading before the device answers.
        valueLabel->clear();
        if (!item.isVisible()) {
            continue;
        }
        // The power-flow panel writes its names with a colon; they keep it here, so a
        // language switch (which relabels them in the panel's manner) changes nothing else.
        const QString ending =
            panelLabels.contains(nameLabel) ? DeviceDescription::colonFor(key) : QString();
        for (const char *tag : {"cname", "ename"}) {
            if (!item.has(QLatin1String(tag))) {
                continue;
            }
            const QString name = item.raw(QLatin1String(tag));
            nameLabel->setProperty(tag, name);
            if (key == QLatin1String(tag)) {
                nameLabel->setText(name + ending);
            }
        }
        DeviceDescription::setRegisterProperties(valueLabel, item);
    }
    m_readings->index(m_valueLabels);
    description.valueLabels = m_valueLabels;
    m_cycle->setDescription(description);

    DeviceDescription::AppSettings settings;
    const DeviceDescription::Status appStatus = DeviceDescription::readApp(&settings);
    if (appStatus != DeviceDescription::Status::Ok &&
        appStatus != DeviceDescription::Status::Empty) {
        return;
    }
    if (settings.deviceAddress.isEmpty()) {
        return;
    }
    qApp->setProperty("deviceAddress", settings.deviceAddress);
    if (settings.infoInterval > 0) {
        m_cycle->valuesTimer()->setInterval(settings.infoInterval);
    }
    if (settings.logInterval > 0 && m_cycle->logTimer()) {
        m_cycle->logTimer()->setInterval(settings.logInterval);
    }
    // Every page paces itself by "frame"; a negative pause is no pause.
    qApp->setProperty("frame", qMax(0, settings.frameInterval));
}

void DeviceMainPage::readValues()
{
    m_cycle->readValues();
}

void DeviceMainPage::readDeviceValue(int server, int address, QVariant registers)
{
    m_cycle->valueAnswered(server, address, registers);
}

void DeviceMainPage::timeToReadLog()
{
    m_cycle->readLog();
}

void DeviceMainPage::readLogValueResult(int server, int address, QVariant registers)
{
    m_cycle->logAnswered(server, address, registers);
}

void DeviceMainPage::checkShownDevice()
{
    const int shown = m_cycle->shownServer();
    if (shown != 0 && MainPageReadCycle::readableServer() != shown) {
        forgetShownDevice();
    }
}

void DeviceMainPage::forgetShownDevice()
{
    m_cycle->forgetShownServer();
    m_readings->forgetFaultCodes();
    clearValueLabels();
    m_panel->clearReadings();
    emit faultsCleared();
}

void DeviceMainPage::portStateChanged()
{
    // The last values stay readable, but nothing flows on a line that is not there, and
    // there is nothing to read: the read timers rest until the port opens again.
    if (!ModBus::instance()->connected) {
        m_panel->stopFlows();
        m_cycle->stop();
        return;
    }
    if (isVisible()) {
        m_cycle->start();
    }
}

void DeviceMainPage::clearValueLabels()
{
    for (QLabel *label : qAsConst(m_valueLabels)) {
        label->clear();
    }
}

QWidget *DeviceMainPage::curveHolder() const
{
    return ui->widgetCurve->parentWidget();
}

void DeviceMainPage::setCurvePanel(CurveSink *panel)
{
    QWidget *placeholder = ui->widgetCurve;
    panel->setObjectName(placeholder->objectName());
    panel->setMinimumSize(placeholder->minimumSize());
    panel->setMaximumSize(placeholder->maximumSize());
    if (QLayout *layout = placeholder->parentWidget()->layout()) {
        delete layout->replaceWidget(placeholder, panel);
    } else {
        panel->setParent(placeholder->parentWidget());
    }
    ui->widgetCurve = panel;
    delete placeholder;
    m_curve = panel;
    m_readings->setCurve(panel);
    connect(this, &DeviceMainPage::selectOneDevice, panel, &CurveSink::readDeviceCurveFromDb);
}

void DeviceMainPage::translate()
{
    // The ticker's texts and the option values shown follow the language at once, not at the
    // next read of their registers.
    m_readings->translate(m_valueLabels, m_cycle->shownServer() != 0);
    m_panel->translate();
    if (m_curve) {
        m_curve->translate();
    }
    const QString key = DeviceDescription::nameKey();
    const QByteArray property = key.toLatin1();
    const QList<QLabel *> labels = ui->widgetInfo->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        const QVariant name = label->property(property.constData());
        if (name.isValid()) {
            label->setText(name.toString());
        }
    }
}

void DeviceMainPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (Screen::isSmall(this)) {
        ui->widgetInfo->setMaximumWidth(430);
        ui->widgetCurve->setMaximumHeight(250);
    }
}

void DeviceMainPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With the port closed there is nothing to read: the cycle starts when it opens.
    if (ModBus::instance()->connected) {
        m_cycle->start();
    }
}

void DeviceMainPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_cycle->stop();
}
