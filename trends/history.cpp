#include "history.h"

#include "devicedescription.h"
#include "deviceselection.h"
#include "logreader.h"
#include "modbus.h"
#include "msgbox.h"
#include "screen.h"
#include "ui_history.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QStandardItemModel>
#include <QTime>
#include <QTimer>

namespace {

constexpr int RecordCount = 16;
// The link gives up on a request after its reply timeout (1000 ms) and one retry; answers
// queue behind each other, so a pass can take this long per record still due.
constexpr int LongestAnswerMs = 2500;

const Qt::Alignment Centred = Qt::AlignHCenter | Qt::AlignVCenter;

// The first register of the block: hexadecimal, with or without "0x", and leaving room for
// all sixteen records below 0x10000.
bool parseStart(const QString &text, int *start)
{
    QString digits = text;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits.remove(0, 2);
    }
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    if (!ok || value < 0 || value + RecordCount * RecordCount > 0x10000) {
        return false;
    }
    *start = value;
    return true;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The language suffix of the `fault` columns: none for Chinese, "_en" for anything else.
QString languageSuffix()
{
    return qApp->property("language").toString() == QLatin1String("cn") ? QString()
                                                                        : QStringLiteral("_en");
}

} // namespace

History::History(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::History)
{
    ui->setupUi(this);

    m_model = new QStandardItemModel(this);
    m_model->setColumnCount(4);
    const QStringList headers = {tr("Fault code"), tr("Fault name"), tr("Fault time"),
                                 tr("Troubleshooting tips")};
    for (int column = 0; column < headers.size(); ++column) {
        m_model->setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::EditRole);
    }
    m_model->setRowCount(RecordCount);

    ui->tableView->setModel(m_model);
    ui->tableView->setWordWrap(true);
    ui->tableView->setColumnWidth(0, 100);
    ui->tableView->setColumnWidth(1, 200);
    ui->tableView->setColumnWidth(2, 250);
    ui->tableView->horizontalHeader()->setStretchLastSection(true);
    ui->tableView->horizontalHeader()->setDefaultAlignment(Centred);

    const bool small = Screen::isSmall(this);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!small) {
            ui->tableView->setRowHeight(row, 45);
        }
        for (int column = 0; column < m_model->columnCount(); ++column) {
            auto *item = new QStandardItem;
            item->setTextAlignment(Centred);
            m_model->setItem(row, column, item);
        }
    }

    connect(ModBus::instance(), &ModBus::readFaultHisValueResult, this,
            &History::readFaultHisValueResult);
    connect(ui->btnRefresh, &QPushButton::clicked, this, &History::onBtnRefreshClicked);

    m_passGuard = new QTimer(this);
    m_passGuard->setSingleShot(true);
    connect(m_passGuard, &QTimer::timeout, this, &History::endPass);

    LogReader reader;
    m_faults = reader.readFaults();
}

History::~History()
{
    delete ui;
}

void History::onBtnRefreshClicked()
{
    const QString title = ui->btnRefresh->text();
    if (!DeviceSelection::isSet()) {
        MsgBox::error(title, tr("Please select one device from left."));
        return;
    }
    if (!ModBus::instance()->connected) {
        MsgBox::error(title, tr("Serial port is not opened."));
        return;
    }
    ui->btnRefresh->setEnabled(false);
    QPointer<History> self(this);
    m_pending = 0;
    readFaultInfo();
    if (!self) {
        return;
    }
    if (m_pending == 0) {
        // Nothing was sent, or every answer is in: the button must not stay dead.
        endPass();
    } else if (!ui->btnRefresh->isEnabled()) {
        // Some answers never come (a request that could not be sent, the port closing).
        m_passGuard->start(m_pending * LongestAnswerMs);
    }
}

bool History::lookUpAddress()
{
    if (!m_cachedFaultHisAddress.isEmpty()) {
        return true;
    }
    DeviceDescription::AppSettings settings;
    const DeviceDescription::Status status = DeviceDescription::readApp(&settings);
    if (status == DeviceDescription::Status::Missing ||
        status == DeviceDescription::Status::Malformed) {
        return false;
    }
    // A text that names no register is as good as none: reading from register 0 would show
    // whatever lies there as faults.
    int start = 0;
    if (settings.faultHisAddress.isEmpty() || !parseStart(settings.faultHisAddress, &start)) {
        MsgBox::error(ui->btnRefresh->text(), tr("Can not find address in app.xml"));
        return false;
    }
    m_cachedFaultHisAddress = settings.faultHisAddress;
    m_start = start;
    return true;
}

void History::readFaultInfo()
{
    QPointer<History> self(this);
    if (!lookUpAddress() || !self) {
        return;
    }
    if (!DeviceSelection::current()) {
        return;
    }
    // Fixed for the whole pass; the tree entry itself may be deleted during the waits.
    const int server = DeviceSelection::currentAddress();
    if (server == 0) {
        return;
    }
    const int start = m_start;
    const int pause = qMax(0, qApp->property("frame").toInt());

    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (int column = 0; column < m_model->columnCount(); ++column) {
            QStandardItem *item = m_model->item(row, column);
            item->setData(QVariant(), Qt::DisplayRole);
            item->setData(QVariant(), Qt::TextAlignmentRole);
        }
        ++m_pending;
        ModBus::instance()->readFaultHisValue(server, start + m_recordLength * row, m_recordLength);
        QEventLoop loop;
        QTimer::singleShot(pause, &loop, &QEventLoop::quit);
        loop.exec();
        if (!self) {
            return;
        }
    }
}

void History::readFaultHisValueResult(int server, int address, QVariant registers)
{
    Q_UNUSED(server)
    if (m_pending > 0) {
        --m_pending;
    }
    const int row = (address - m_start) / m_recordLength;
    const QVariantList list = registers.toList();

    bool ok = false;
    const int code = list.isEmpty() ? 0 : list.first().toInt(&ok);
    // A record needs its code and the three time registers; anything shorter is not shown.
    if (registers.isValid() && ok && code >= 1 && list.size() >= 4 && row >= 0 &&
        row < m_model->rowCount()) {
        qDebug() << "fault record at" << address << "code" << code;
        m_model->item(row, 0)->setText(twoDigits(code));
        m_model->item(row, 0)->setTextAlignment(Centred);

        const int date = list.at(1).toInt() & 0xFFFF;
        const int dayHour = list.at(2).toInt() & 0xFFFF;
        const int minuteSecond = list.at(3).toInt() & 0xFFFF;
        const int year = date >> 8;
        const int month = date & 0xFF;
        const int day = dayHour >> 8;
        const int hour = dayHour & 0xFF;
        const int minute = minuteSecond >> 8;
        const int second = minuteSecond & 0xFF;
        const QString time = QStringLiteral("20%1-%2-%3 %4:%5:%6")
                                 .arg(twoDigits(year), twoDigits(month), twoDigits(day),
                                      twoDigits(hour), twoDigits(minute), twoDigits(second));
        m_model->item(row, 2)->setText(time);
        m_model->item(row, 2)->setTextAlignment(Centred);

        for (const QVariant &entry : qAsConst(m_faults)) {
            const QVariantMap fault = entry.toMap();
            if (fault.value(QStringLiteral("code")).toInt() == code) {
                m_model->item(row, 1)->setTextAlignment(Centred);
                setTexts(row, fault);
                break;
            }
        }
        ui->tableView->resizeRowsToContents();

        // The table keeps times as 14 digits that sort as times; a record whose bytes make no
        // real date (an erased or garbled record) is shown but not stored.
        if (year <= 99 && QDate(2000 + year, month, day).isValid() &&
            QTime(hour, minute, second).isValid()) {
            QString digits = time;
            digits.remove(QLatin1Char('-')).remove(QLatin1Char(' ')).remove(QLatin1Char(':'));
            LogReader reader;
            reader.recordFaultHistory(code, digits);
        }
    }

    if (row >= m_model->rowCount() - 1 || (m_pending == 0 && m_passGuard->isActive())) {
        endPass();
    }
}

void History::endPass()
{
    m_passGuard->stop();
    ui->btnRefresh->setEnabled(true);
}

void History::setTexts(int row, const QVariantMap &fault)
{
    const QString suffix = languageSuffix();
    // `fault` names each fault in both languages; a row without the English name keeps the
    // Chinese one rather than showing none.
    const QString name = fault.value(QStringLiteral("name") + suffix).toString();
    m_model->item(row, 1)->setText(
        !name.isEmpty() ? name : fault.value(QStringLiteral("name")).toString());
    const QString tip = fault.value(QStringLiteral("resolve") + suffix).toString();
    m_model->item(row, 3)->setText(
        !tip.isEmpty() ? tip : fault.value(QStringLiteral("desc") + suffix).toString());
}

void History::translate()
{
    ui->btnRefresh->setText(tr("Refresh"));
    const QStringList headers = {tr("Fault code"), tr("Fault name"), tr("Fault time"),
                                 tr("Troubleshooting tips")};
    for (int column = 0; column < headers.size(); ++column) {
        m_model->setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::EditRole);
    }
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString text = m_model->item(row, 0)->text();
        if (text.isEmpty()) {
            continue;
        }
        const int code = text.toInt();
        for (const QVariant &entry : qAsConst(m_faults)) {
            const QVariantMap fault = entry.toMap();
            if (fault.value(QStringLiteral("code")).toInt() == code) {
                setTexts(row, fault);
                break;
            }
        }
    }
}
