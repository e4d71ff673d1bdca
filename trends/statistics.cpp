#include "statistics.h"

#include "appfolder.h"
#include "devicedescription.h"
#include "deviceselection.h"
#include "modbus.h"
#include "noticeboard.h"
#include "registerdecoder.h"
#include "screen.h"
#include "statisticsbarpanel.h"
#include "statisticsseries.h"
#include "ui_statistics.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

// Longer than a read's timeout and retry behind a few other reads: a total without any result
// after this long was dropped, and the round goes on without it.
constexpr int TotalAnswerWaitMs = 5000;

const QStringList ItemKeys = {QStringLiteral("cname"),   QStringLiteral("ename"),
                              QStringLiteral("address"), QStringLiteral("len"),
                              QStringLiteral("rate"),    QStringLiteral("format"),
                              QStringLiteral("unit")};

// "cname" unless the language is set to something other than "cn".
QString nameKey()
{
    const QVariant language = qApp->property("language");
    return !language.isValid() || language.toString() == QLatin1String("cn")
               ? QStringLiteral("cname")
               : QStringLiteral("ename");
}

QString chooserText(const QVariantMap &item, const QString &key)
{
    return QStringLiteral("%1(%2)").arg(item.value(key).toString(),
                                        item.value(QStringLiteral("unit")).toString());
}

// The document of "statistics.xml" with its root "statistics"; a null document when there is
// no file (Missing), or it is larger than any real description, does not parse or has no
// such root (Malformed).
QDomDocument readDocument(DeviceDescription::Status *status)
{
    const QDir folder(AppFolder::filePath(QStringLiteral("xml")));
    const QString path = folder.filePath(QStringLiteral("statistics.xml"));
    *status = DeviceDescription::Status::Missing;
    if (!folder.exists() || !QFileInfo::exists(path)) {
        return QDomDocument();
    }
    *status = DeviceDescription::Status::Malformed;
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > DeviceDescription::MaxFileSize ||
        !file.open(QIODevice::ReadOnly)) {
        return QDomDocument();
    }
    const QByteArray content = file.read(DeviceDescription::MaxFileSize + 1);
    QDomDocument document;
    if (content.size() > DeviceDescription::MaxFileSize || !document.setContent(content) ||
        document.firstChildElement(QStringLiteral("statistics")).isNull()) {
        return QDomDocument();
    }
    *status = DeviceDescription::Status::Ok;
    return document;
}

QString statisticsPath()
{
    return AppFolder::filePath(QStringLiteral("xml/statistics.xml"));
}

// An "address" that is no hexadecimal register names none: read as 0 it would ask the
// device for register 0. It is told, or a file whose every address is so would leave the
// page empty without a word.
bool usableAddress(const QString &address)
{
    if (DeviceDescription::isHexAddress(address)) {
        return true;
    }
    NoticeBoard::tellUnreadableAddress(statisticsPath(), address);
    return false;
}

void keepHexAddress(QVariantMap *item)
{
    const QString address = item->value(QStringLiteral("address")).toString();
    if (!address.isEmpty() && !usableAddress(address)) {
        item->remove(QStringLiteral("address"));
    }
}

// The accepted entries of a week or day section by their position among its child nodes;
// comments and refused entries take a position too, so week and day pair by file layout.
QMap<int, QVariant> readSeries(const QDomElement &section)
{
    QMap<int, QVariant> items;
    int position = 0;
    for (QDomNode node = section.firstChild(); !node.isNull();
         node = node.nextSibling(), ++position) {
        const QDomElement ctl = node.firstChildElement(QStringLiteral("ctl"));
        if (ctl.isNull() || ctl.text().trimmed().isEmpty()) {
            continue;
        }
        QVariantMap item;
        for (const QString &key : ItemKeys) {
            const QDomElement element = node.firstChildElement(key);
            if (!element.isNull()) {
                item.insert(key, element.text().trimmed());
            }
        }
        keepHexAddress(&item);
        items.insert(position, item);
    }
    return items;
}

} // namespace

Statistics::Statistics(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Statistics)
{
    ui->setupUi(this);
    m_series = new StatisticsSeries(ui->widgetChart, this);
    connect(ui->cmbStatistic, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Statistics::onCmbStatisticCurrentIndexChanged);

    readParameterFromXml();

    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(1000);
    connect(m_readTimer, &QTimer::timeout, this, &Statistics::readTotalValue);

    connect(ModBus::instance(), &ModBus::readStatisticTotalValueResult, this,
            &Statistics::readStatisticTotalValueResult);

    // Bars belong to one device and to their dates: a new selection clears them at once and
    // a new day moves them; either way the next pass reads the series again.
    // So are the totals: nothing of the unit before, of none or of a silent one stays.
    m_shownServer = DeviceSelection::shownAddress();
    auto *selection = new DeviceSelection(this);
    connect(selection, &DeviceSelection::changed, this, [this]() {
        const int server = DeviceSelection::shownAddress();
        if (server == m_shownServer) {
            return;
        }
        m_shownServer = server;
        m_series->clear();
        m_chartIndex = -1;
        clearTotals();
    });
    // Half a series answered before the date moved on pairs with nothing answered after it.
    connect(ui->widgetChart, &StatisticsBarPanel::daysMoved, this, [this]() {
        m_chartIndex = -1;
        if (!m_series->isComplete()) {
            m_series->clear();
        }
    });

    if (Screen::isSmall(this)) {
        ui->horizontalLayout->setContentsMargins(0, 15, 0, 15);
    }
}

Statistics::~Statistics()
{
    delete ui;
}

StatisticsBarPanel *Statistics::chart() const
{
    return ui->widgetChart;
}

StatisticsSeries *Statistics::series() const
{
    return m_series;
}

void Statistics::clearTotals()
{
    const QList<QLabel *> labels = ui->frameInfo->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->objectName().startsWith(QLatin1String("lblValue"))) {
            label->clear();
        }
    }
}

void Statistics::readParameterFromXml()
{
    m_weekItems.clear();
    m_dayItems.clear();

    const QList<QLabel *> labels = ui->frameInfo->findChildren<QLabel *>();
    // Emptied whatever the file says: the form's sample totals must not pass for readings.
    clearTotals();

    DeviceDescription::Status status = DeviceDescription::Status::Missing;
    const QDomDocument document = readDocument(&status);
    DeviceDescription::tellStatus(statisticsPath(), status);
    const QDomElement root = document.firstChildElement(QStringLiteral("statistics"));
    if (root.isNull()) {
        return;
    }
    const QString key = nameKey();

    QList<QLabel *> pool;
    for (QLabel *label : labels) {
        const QString name = label->objectName();
        if (name.startsWith(QLatin1String("lblValue")) ||
            name.startsWith(QLatin1String("lblUnit")) ||
            name.startsWith(QLatin1String("lblName"))) {
            label->clear();
            pool.append(label);
        }
    }

    const QDomElement totals = root.firstChildElement(QStringLiteral("total"));
    for (QDomNode node = totals.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QString no = node.firstChildElement(QStringLiteral("no")).text().trimmed();
        if (no.isEmpty() || pool.isEmpty()) {
            continue;
        }
        QLabel *valueLabel = nullptr;
        QLabel *nameLabel = nullptr;
        QLabel *unitLabel = nullptr;
        for (auto it = pool.begin(); it != pool.end();) {
            QLabel *label = *it;
            const QString name = label->objectName();
            if (name.right(1) != no) {
                ++it;
                continue;
            }
            it = pool.erase(it);
            if (name.contains(QLatin1String("Value"))) {
                valueLabel = label;
            } else if (name.contains(QLatin1String("Name"))) {
                nameLabel = label;
            } else {
                unitLabel = label;
            }
        }
        if (!valueLabel || !nameLabel || !unitLabel) {
            continue;
        }

        for (const char *tag : {"cname", "ename"}) {
            const QDomElement element = node.firstChildElement(QLatin1String(tag));
            if (!element.isNull()) {
                nameLabel->setProperty(tag, element.text());
            }
        }
        nameLabel->setText(nameLabel->property(key.toLatin1().constData()).toString());

        for (const char *tag : {"address", "len", "rate", "format"}) {
            const QDomElement element = node.firstChildElement(QLatin1String(tag));
            if (!element.isNull() &&
                (qstrcmp(tag, "address") != 0 || usableAddress(element.text().trimmed()))) {
                valueLabel->setProperty(tag, element.text().trimmed());
            }
        }
        const QDomElement unit = node.firstChildElement(QStringLiteral("unit"));
        if (!unit.isNull()) {
            unitLabel->setText(unit.text().trimmed());
        }
    }

    const QDomElement week = root.firstChildElement(QStringLiteral("week"));
    if (!week.isNull() && week.hasChildNodes()) {
        ui->cmbStatistic->clear();
        m_weekItems = readSeries(week);
        for (auto it = m_weekItems.cbegin(); it != m_weekItems.cend(); ++it) {
            ui->cmbStatistic->addItem(chooserText(it.value().toMap(), key), it.key());
        }
    }
    const QDomElement day = root.firstChildElement(QStringLiteral("day"));
    if (!day.isNull()) {
        m_dayItems = readSeries(day);
    }

    m_series->setItems(m_weekItems, m_dayItems);
}

void Statistics::onCmbStatisticCurrentIndexChanged(int index)
{
    if (ui->cmbStatistic->currentIndex() < 0 || !DeviceSelection::isSet() ||
        !ModBus::instance()->connected) {
        return;
    }
    const int key = ui->cmbStatistic->currentData(Qt::UserRole).toInt();
    QPointer<Statistics> self(this);
    m_series->readHistoryValue(key);
    if (!self) {
        return;
    }
    if (key >= 0) {
        m_chartIndex = index;
    }
}

void Statistics::readTotalValue()
{
    if (!DeviceSelection::isSet() || m_reading) {
        return;
    }
    // The address is taken once: the tree entry may be deleted during the waits.
    const int server = DeviceSelection::shownAddress();
    // Without a device there is nobody to ask; server 0 would be a broadcast. A silent unit
    // is left to the online probe.
    if (server == 0) {
        return;
    }
    const int pause = qMax(0, qApp->property("frame").toInt());

    QPointer<Statistics> self(this);
    m_reading = true;
    const QList<QLabel *> labels = ui->frameInfo->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        const QVariant address = label->property("address");
        if (!address.isValid()) {
            continue;
        }
        // One total on the line at a time: periodic reads take their turns in order, so a
        // whole round queued at once put the curve polling of the unit behind every one of
        // them, seconds with a unit that answers late.
        {
            QEventLoop answered;
            bool done = false;
            connect(ModBus::instance(), &ModBus::readStatisticTotalValueResult, &answered,
                    [&answered, &done] {
                        done = true;
                        answered.quit();
                    });
            QTimer::singleShot(TotalAnswerWaitMs, &answered, &QEventLoop::quit);
            ModBus::instance()->readStatisticTotalValue(
                server, DeviceDescription::hexAddress(address.toString()),
                label->property("len").toString().toInt());
            // A read the link refused at once has its result already.
            if (!done) {
                answered.exec();
            }
            if (!self) {
                return;
            }
        }
        QEventLoop loop;
        QTimer::singleShot(pause, &loop, &QEventLoop::quit);
        loop.exec();
        if (!self) {
            return;
        }
    }
    m_reading = false;

    // A series counts as loaded once the unit answered both its parts: a part whose exchange
    // failed (a bad CRC, a busy unit, no answer) is asked again on every pass until it is.
    if (m_chartIndex < 0) {
        onCmbStatisticCurrentIndexChanged(ui->cmbStatistic->currentIndex());
    } else if (!m_series->isComplete()) {
        m_series->readMissing();
    }
}

void Statistics::readStatisticTotalValueResult(int server, int address, QVariant registers)
{
    const QVariantList list = registers.toList();
    // A late answer of the unit selected before is not this one's total.
    if (list.isEmpty() || server == 0 || server != m_shownServer) {
        return;
    }
    const int raw = convertToValue(list);

    QLabel *target = nullptr;
    const QList<QLabel *> labels = ui->frameInfo->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        const QVariant text = label->property("address");
        if (text.isValid() && DeviceDescription::hexAddress(text.toString()) == address) {
            target = label;
            break;
        }
    }
    if (!target) {
        return;
    }

    float value = float(raw);
    const QString rate = target->property("rate").toString();
    if (!rate.isEmpty()) {
        value = rate.toFloat() * value;
    }
    const QString format = target->property("format").toString();
    if (format.isEmpty()) {
        return;
    }
    // The format comes from an installed file: RegisterDecoder hands printf only one checked
    // conversion and prints anything else as the plain number.
    QString text;
    if (format.contains(QLatin1String("%d"), Qt::CaseInsensitive)) {
        text = RegisterDecoder::print(format, std::trunc(double(value)));
    } else if (format.contains(QLatin1Char('f'), Qt::CaseInsensitive)) {
        text = RegisterDecoder::print(format, double(value));
    }
    target->setText(text);
}

int Statistics::convertToValue(const QVariantList &registers)
{
    if (registers.isEmpty()) {
        return 0;
    }
    if (registers.size() == 1) {
        return registers.first().toInt();
    }
    QString digits;
    for (const QVariant &reg : registers) {
        digits += QStringLiteral("%1").arg(uint(reg.toInt()) & 0xFFFFu, 4, 16, QLatin1Char('0'));
    }
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    return ok ? value : 0;
}

void Statistics::translate()
{
    ui->label_2->setText(tr("Nearly 7 days:"));
    ui->widgetChart->translate();
    const QString key = nameKey();
    for (int i = 0; i < ui->cmbStatistic->count(); ++i) {
        const int itemKey = ui->cmbStatistic->itemData(i, Qt::UserRole).toInt();
        ui->cmbStatistic->setItemText(i, chooserText(m_weekItems.value(itemKey).toMap(), key));
    }
    for (int n = 1; n <= 6; ++n) {
        if (QLabel *label =
                ui->frameInfo->findChild<QLabel *>(QStringLiteral("lblName%1").arg(n))) {
            label->setText(label->property(key.toLatin1().constData()).toString());
        }
    }
}

void Statistics::showEvent(QShowEvent *event)
{
    // Opening the page asks again what the unit refused, at the next pass.
    m_series->forgetRefusals();
    if (!m_readTimer->isActive()) {
        m_readTimer->start();
    }
    QWidget::showEvent(event);
}

void Statistics::hideEvent(QHideEvent *event)
{
    m_readTimer->stop();
    QWidget::hideEvent(event);
}
