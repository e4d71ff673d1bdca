/*
 * Draws the power-flow panel: four pictures around the inverter, joined by pipes whose chevrons
 * blink while their flow is active, plus two gauges and labels bound to registers by the
 * description. Each flow setter stores its state in m_flow and resets its phase. flowsChanged then
 * passes m_flow and m_phase to m_pipes and starts or stops both timers, so the 500 ms blink and
 * the 1 s silence check run only while something flows. Gauge readings are taken only for the
 * selected device's address. clearReadings and clearReadingsIn stop the flows and empty the gauges
 * once the values no longer hold. The information dialog is built only once, shortly after the
 * first paint.
 */
#include "devicestatuspanel.h"

#include "batteryprogress.h"
#include "devicedescription.h"
#include "deviceinformation.h"
#include "deviceselection.h"
#include "registerdecoder.h"
#include "ringprogress.h"
#include "screen.h"
#include "ui_devicestatuspanel.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

namespace {

// Seven tenths, halves rounded up; in integers, since 0.7 has no exact binary form and
// 85 * 0.7 would round down.
QSize shrunk(const QSize &size)
{
    // For example, 85 gives (595 + 5) / 10 = 60, and 84 gives 593 / 10 = 59.
    return QSize((size.width() * 7 + 5) / 10, (size.height() * 7 + 5) / 10);
}

} // namespace

DeviceStatusPanel::DeviceStatusPanel(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DeviceStatusPanel)
{
    ui->setupUi(this);
    // Its paint covers the whole panel with the style sheet's white before the pipes: nothing
    // beneath shows through, so a blink or a reading on the panel need not have the window,
    // the page stack and the main page paint their backgrounds under it first, as they did
    // three times a second while a unit was watched.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Both gauges start at zero until a reading arrives.
    ui->widgetBatteryStatusPic->setValue(0);
    ui->widgetLoadStatusPic->setValue(0);

    m_drawTimer = new QTimer(this);
    m_drawTimer->setInterval(500);
    connect(m_drawTimer, &QTimer::timeout, this, &DeviceStatusPanel::timeoutDraw);

    // Looks for a unit gone silent under running flows; with nothing flowing there is
    // nothing to stop, so it runs with the blink.
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(1000);
    connect(m_statusTimer, &QTimer::timeout, this, &DeviceStatusPanel::checkStatus);

    // No dialog exists yet at this point, so informationLabels() is empty and the dialog filters
    // out no label on this first pass.
    readParameterFromXml();
}

DeviceStatusPanel::~DeviceStatusPanel()
{
    delete ui;
}

BatteryProgress *DeviceStatusPanel::batteryGauge() const
{
    return ui->widgetBatteryStatusPic;
}

RingProgress *DeviceStatusPanel::loadRatioGauge() const
{
    return ui->widgetLoadStatusPic;
}

DeviceInformation *DeviceStatusPanel::informationDialog()
{
    // The dialog is built once; the queued call from paintEvent and a click on the inverter
    // picture both end up here and share it.
    if (!m_informationDialog) {
        m_informationDialog = new DeviceInformation(this);
    }
    return m_informationDialog;
}

QList<QLabel *> DeviceStatusPanel::informationLabels() const
{
    // This stays empty until the dialog exists, so only passes made after that leave the dialog's
    // labels alone.
    return m_informationDialog ? m_informationDialog->nameLabels() : QList<QLabel *>();
}

void DeviceStatusPanel::readParameterFromXml()
{
    m_nameLabels.clear();
    QList<DeviceDescription::Item> items;
    // If the description cannot be read, m_nameLabels stays empty and the labels keep whatever
    // they showed before.
    if (DeviceDescription::readInformation(&items) != DeviceDescription::Status::Ok) {
        return;
    }
    const QString key = DeviceDescription::nameKey();
    const QString colon = DeviceDescription::colonFor(key);
    const QList<QLabel *> dialogLabels = informationLabels();

    for (const DeviceDescription::Item &item : items) {
        const QString ctl = item.value(QStringLiteral("ctl"));
        if (ctl.isEmpty()) {
            continue;
        }
        Progress *gauge = nullptr;
        if (ctl == QLatin1String("lblNameBatterySOC")) {
            gauge = ui->widgetBatteryStatusPic;
        } else if (ctl == QLatin1String("lblNameLoadRatio")) {
            gauge = ui->widgetLoadStatusPic;
        }
        // A gauge takes its caption and its register address (written in hex) from the item and
        // skips the label handling. If the item has no address, the gauge keeps its current one.
        if (gauge) {
            gauge->setCaption(item.raw(QStringLiteral("cname")), item.raw(QStringLiteral("ename")));
            if (item.isSet(QStringLiteral("address"))) {
                gauge->setRegisterAddress(
                    DeviceDescription::hexAddress(item.value(QStringLiteral("address"))));
            }
            continue;
        }

        QLabel *nameLabel = findChild<QLabel *>(ctl);
        // Labels the dialog claims belong to the dialog and are not touched here.
        if (!nameLabel || dialogLabels.contains(nameLabel)) {
            continue;
        }
        m_nameLabels.append(nameLabel);
        nameLabel->clear();
        QString suffix = nameLabel->objectName();
        suffix.remove(QStringLiteral("lblName"));
        QLabel *valueLabel = findChild<QLabel *>(QStringLiteral("lblValue") + suffix);
        if (!valueLabel) {
            continue;
        }
        // A hidden item leaves both labels blank and gives its value label no register properties.
        if (!item.isVisible()) {
            nameLabel->clear();
            valueLabel->clear();
            continue;
        }
        for (const char *tag : {"cname", "ename"}) {
            if (!item.has(QLatin1String(tag))) {
                continue;
            }
            const QString name = item.raw(QLatin1String(tag));
            nameLabel->setProperty(tag, name);
            // Both names are stored for translate(), but only the one matching the current
            // language is shown.
            if (key == QLatin1String(tag)) {
                nameLabel->setText(name + colon);
            }
        }
        DeviceDescription::setRegisterProperties(valueLabel, item);
    }
}

void DeviceStatusPanel::setPvStatus(int state)
{
    // Writing the same state again changes nothing, so the blink keeps its rhythm. A new state
    // restarts its phase at false.
    if (state == m_flow.pv) {
        return;
    }
    m_flow.pv = state;
    m_phase.pv = false;
    flowsChanged();
}

void DeviceStatusPanel::setLineMode(int state)
{
    if (state == m_flow.grid) {
        return;
    }
    m_flow.grid = state;
    m_phase.grid = false;
    // In line mode the load is fed straight from the line.
    if (state == 1) {
        ui->lblValueLoadVoltage->setText(ui->lblValueLineV->text());
    }
    flowsChanged();
}

void DeviceStatusPanel::setBatteryStatus(int state)
{
    if (state == m_flow.battery) {
        return;
    }
    m_flow.battery = state;
    m_phase.battery = false;
    flowsChanged();
}

void DeviceStatusPanel::setLoadStatus(int state)
{
    if (state == m_flow.load) {
        return;
    }
    m_flow.load = state;
    m_phase.load = false;
    flowsChanged();
}

void DeviceStatusPanel::setProgressValue(int server, int address, const QVariant &registers)
{
    // An answer from any server other than the selected one is dropped. For example, an answer
    // from server 3 while 5 is selected is ignored, and with nothing selected every answer is
    // ignored.
    const QObject *device = DeviceSelection::current();
    if (!device || server != DeviceSelection::address(device)) {
        return;
    }
    // Only the first register counts. With no register at all, the gauges keep their values.
    const std::optional<QVariant> value = RegisterDecoder::firstRegister(registers);
    if (!value) {
        return;
    }
    // An address that matches neither gauge changes nothing.
    if (address == ui->widgetBatteryStatusPic->registerAddress()) {
        ui->widgetBatteryStatusPic->setValue(value->toInt());
    } else if (address == ui->widgetLoadStatusPic->registerAddress()) {
        ui->widgetLoadStatusPic->setValue(value->toInt());
    }
}

int DeviceStatusPanel::batteryAddress() const
{
    return ui->widgetBatteryStatusPic->registerAddress();
}

int DeviceStatusPanel::loadRatioAddress() const
{
    return ui->widgetLoadStatusPic->registerAddress();
}

void DeviceStatusPanel::translate()
{
    const QString key = DeviceDescription::nameKey();
    const QString colon = DeviceDescription::colonFor(key);
    for (QLabel *label : qAsConst(m_nameLabels)) {
        // Each label's text is the name stored under the current language's key, followed by that
        // language's colon.
        label->setText(label->property(key.toLatin1().constData()).toString() + colon);
    }
    ui->widgetLoadStatusPic->translate();
    ui->widgetBatteryStatusPic->translate();
    // A dialog built later takes the language it is built in.
    if (m_informationDialog) {
        m_informationDialog->translate();
    }
}

void DeviceStatusPanel::clearReadings()
{
    stopFlows();
    ui->widgetBatteryStatusPic->clear();
    ui->widgetLoadStatusPic->clear();
}

void DeviceStatusPanel::clearReadingsIn(int first, int count)
{
    // An address below 1 counts as unbound and never matches, even when the range starts at 0. For
    // example, first 0x100 and count 16 cover 0x100 to 0x10F.
    const auto within = [first, count](int address) {
        return address >= 1 && address >= first && address < first + count;
    };
    // If any one of the three status registers falls in the range, all flows stop, not just that
    // one.
    if (within(m_pvStatusAddress) || within(m_batteryStatusAddress) ||
        within(m_loadStatusAddress)) {
        stopFlows();
    }
    if (within(batteryAddress())) {
        ui->widgetBatteryStatusPic->clear();
    }
    if (within(loadRatioAddress())) {
        ui->widgetLoadStatusPic->clear();
    }
}

void DeviceStatusPanel::checkStatus()
{
    // Flows stop when nothing is selected or the entry is marked 'R'. An entry whose type cannot
    // be read keeps its flows running.
    const QObject *device = DeviceSelection::current();
    if (device) {
        const QChar type = DeviceSelection::itemType(device);
        if (type.isNull() || type != QLatin1Char('R')) {
            return;
        }
    }
    stopFlows();
}

void DeviceStatusPanel::stopFlows()
{
    // With every state already idle, there is nothing to redraw, and flowsChanged has already
    // stopped both timers.
    if (m_flow == FlowState()) {
        return;
    }
    // A state that is already idle keeps its phase; it draws nothing either way.
    auto stop = [](int *state, bool *phase) {
        if (*state != 0) {
            *state = 0;
            *phase = false;
        }
    };
    stop(&m_flow.pv, &m_phase.pv);
    stop(&m_flow.grid, &m_phase.grid);
    stop(&m_flow.battery, &m_phase.battery);
    stop(&m_flow.load, &m_phase.load);
    flowsChanged();
}

void DeviceStatusPanel::flowsChanged()
{
    // The pipes receive the new states first; then the whole panel is repainted, since the flows
    // may have changed anywhere on it.
    m_pipes.showFlows(m_flow, m_phase);
    update();
    // Blinking is the only thing that changes the picture on its own, so the blink timer
    // runs only while something flows; an idle panel wakes nobody.
    if (m_flow == FlowState()) {
        m_drawTimer->stop();
        m_statusTimer->stop();
    } else if (!m_drawTimer->isActive()) {
        m_drawTimer->start();
        m_statusTimer->start();
    }
}

void DeviceStatusPanel::timeoutDraw()
{
    // This catches a timeout that was already queued when the last flow stopped.
    if (m_flow == FlowState()) {
        m_drawTimer->stop();
        m_statusTimer->stop();
        return;
    }
    // A blink moves chevrons along the pipes and nothing else; repainting the whole panel
    // also repainted the page beneath it and every label on it, twice a second, and the
    // pipes with a margin still took in the pictures where they end.
    update(m_pipes.blinkArea(m_flow));
    m_phase.pv = !m_phase.pv;
    m_phase.grid = !m_phase.grid;
    m_phase.battery = !m_phase.battery;
    m_phase.load = !m_phase.load;
    m_pipes.showFlows(m_flow, m_phase);
}

void DeviceStatusPanel::mousePressEvent(QMouseEvent *event)
{
    // Only a click on the inverter picture opens the dialog.
    if (!ui->lblDevicePic->geometry().contains(event->pos())) {
        return;
    }
    DeviceInformation *dialog = informationDialog();
    dialog->show();
    // The size the dialog settles on after showing is pinned, so it cannot be resized.
    dialog->setFixedSize(dialog->size());
}

void DeviceStatusPanel::paintEvent(QPaintEvent *event)
{
    // The dialog follows the selection while hidden, so it is built at once, but after the
    // first screen: a timer of 0 ms fires when this paint and the window's have ended.
    if (!m_informationDialog && !m_informationQueued) {
        // This flag stops every later paint from queuing another build.
        m_informationQueued = true;
        QTimer::singleShot(0, this, &DeviceStatusPanel::informationDialog);
    }
    QWidget::paintEvent(event);
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // The style sheet's background goes down first; the pipes are drawn over it and the chevrons
    // on top.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    // Pipes are light grey at m_pipeWidth. The chevrons are 2 px wide, green first and then
    // orange, so orange lies over green where they meet.
    painter.setPen(QPen(QBrush(QColor(230, 231, 235)), m_pipeWidth, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    painter.drawLines(m_pipes.pipes());

    QPen chevronPen(QBrush(QColor(69, 185, 124)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(chevronPen);
    painter.drawLines(m_pipes.greenChevrons());
    chevronPen.setColor(QColor(244, 121, 32));
    painter.setPen(chevronPen);
    painter.drawLines(m_pipes.orangeChevrons());
}

void DeviceStatusPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The pictures must be placed first, because layPipes reads their geometry.
    layoutPictures();
    layPipes();
}

void DeviceStatusPanel::layoutPictures()
{
    const int w = width();
    const int h = height();
    // m is the side margin, t the top offset and the gap to the text boxes, k the gap above the
    // battery box, and c how far the inverter sits above the centre. Small screens make all of
    // them tighter.
    int m = 30;
    int t = 10;
    int k = 20;
    int c = 0;
    if (!Screen::isSmall(this)) {
        ui->widgetBattery->setMinimumWidth(450);
        ui->widgetLoad->setMinimumWidth(450);
        ui->widgetBatteryStatusPic->setMinimumWidth(90);
        ui->widgetLoadStatusPic->setMinimumWidth(80);
    } else {
        // Shrinking scales the current size, so it runs only once. Doing it on every resize would
        // compound, giving 0.7 × 0.7 = 0.49 after the second resize.
        if (!m_picturesScaled) {
            // The solar, line and battery pictures all take the battery's shrunk size, and the
            // load picture copies the battery's size below.
            const QSize battery = shrunk(ui->lblBatteryPic->size());
            ui->lblSolarPic->resize(battery);
            ui->lblLinePic->resize(battery);
            ui->lblBatteryPic->resize(battery);
            ui->lblDevicePic->resize(shrunk(ui->lblDevicePic->size()));
            m_picturesScaled = true;
        }
        for (QWidget *box :
             {ui->widgetSolar, ui->widgetLine, ui->widgetBatteryInfo, ui->widgetLoadInfo}) {
            if (auto *form = qobject_cast<QFormLayout *>(box->layout())) {
                form->setVerticalSpacing(2);
            }
        }
        ui->widgetSolar->setMaximumHeight(80);
        ui->widgetLine->setMaximumHeight(80);
        ui->widgetBattery->setMaximumHeight(110);
        ui->widgetLoad->setMaximumHeight(110);
        ui->widgetLoadStatusPic->setMaximumWidth(80);
        ui->widgetBatteryStatusPic->setMinimumWidth(90);
        m = 10;
        t = 2;
        k = 4;
        c = 10;
    }

    QLabel *solar = ui->lblSolarPic;
    QLabel *line = ui->lblLinePic;
    QLabel *battery = ui->lblBatteryPic;
    QLabel *load = ui->lblLoadPic;
    QLabel *inverter = ui->lblDevicePic;
    load->resize(battery->size());
    solar->move(m, t);
    line->move(w - line->width() - m, t);
    // The battery picture sits above its box. For example, with h 600, a box 110 high, a picture
    // 60 high and k 4, y = 600 − 110 − 60 − 4 = 426.
    battery->move(m, h - ui->widgetBattery->height() - battery->height() - k);
    load->move(line->x(), battery->y());
    // The inverter is centred in the panel and then raised by c.
    inverter->move(w / 2 - inverter->width() / 2, h / 2 - inverter->height() / 2 - c);
    ui->widgetSolar->move(solar->geometry().right() + t, solar->y());
    ui->widgetLine->move(line->x() - ui->widgetLine->width() - t, line->y());
    // Each box is placed from its picture's geometry; bottom() and right() are the last pixel
    // inside, so the gap t is counted from there.
    ui->widgetBattery->move(battery->x(), battery->geometry().bottom() + t);
    ui->widgetLoad->move(load->geometry().right() - ui->widgetLoad->width(),
                         load->geometry().bottom() + t);
}

void DeviceStatusPanel::layPipes()
{
    m_pipes.lay({ui->lblSolarPic->geometry(), ui->lblLinePic->geometry(),
                 ui->lblBatteryPic->geometry(), ui->lblLoadPic->geometry(),
                 ui->lblDevicePic->geometry()},
                m_pipeOffset, m_pipeWidth);
    // The current flows are applied again to the new geometry, so the chevrons move with the
    // pipes.
    m_pipes.showFlows(m_flow, m_phase);
}
