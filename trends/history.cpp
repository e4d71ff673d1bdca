#include "history.h"

#include "devicedescription.h"
#include "deviceselection.h"
#include "linktiming.h"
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
#include <QStringList>
#include <QTime>
#include <QTimer>

namespace {

constexpr int RecordCount = 16;
// The link gives up on a request after its reply timeout and each retry (2 s installed);
// answers queue behind each other, so a pass can take this long per record still due: the
// tries and half a timeout more. Of the timing the port was opened with.
int longestAnswerMs()
{
    const LinkTiming timing = LinkTiming::current();
    return (timing.retries + 1) * timing.replyTimeoutMs + timing.replyTimeoutMs / 2;
}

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
    connect(ModBus::instance(), &ModBus::readFaultHisValueRefused, this,
            &History::readFaultHisValueRefused);
    connect(ui->btnRefresh, &QPushButton::clicked, this, &History::onBtnRefreshClicked);

    m_passGuard = new QTimer(this);
    m_passGuard->setSingleShot(true);
    connect(m_passGuard, &QTimer::timeout, this, &History::endPass);

    LogReader reader;
    m_faults = reader.readFaults();

    // The records belong to one unit: another selection, none, or the unit turning silent
    // empties the table, and the pass still running for it is forgotten.
    m_shownServer = DeviceSelection::shownAddress();
    auto *selection = new DeviceSelection(this);
    connect(selection, &DeviceSelection::changed, this, [this] {
        const int server = DeviceSelection::shownAddress();
        if (server == m_shownServer) {
            return;
        }
        m_shownServer = server;
        clearRecords();
        if (m_passServer != 0) {
            // Still selected but marked silent: the refresh the user asked for went
            // unanswered, and an empty table would read as "no faults". Another selection
            // or none only leaves the pass behind.
            const bool unanswered =
                m_refreshing && DeviceSelection::currentAddress() == m_passServer;
            m_passServer = 0;
            m_pending = 0;
            m_sending = false;
            m_refreshing = false;
            m_passGuard->stop();
            ui->btnRefresh->setEnabled(true);
            if (unanswered) {
                // Not from inside the tree's handling of the probe that marked the unit.
                QTimer::singleShot(0, this, &History::tellUnanswered);
            }
        }
    });
}

void History::clearRecords()
{
    m_rowRefused.fill(0);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (int column = 0; column < m_model->columnCount(); ++column) {
            QStandardItem *item = m_model->item(row, column);
            item->setData(QVariant(), Qt::DisplayRole);
            item->setData(QVariant(), Qt::TextAlignmentRole);
        }
    }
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
    m_answered = 0;
    m_refreshing = true;
    readFaultInfo();
    if (!self) {
        return;
    }
    if (m_passServer == 0) {
        // Nothing was sent: the button must not stay dead.
        endPass();
    } else if (m_pending == 0) {
        // Every answer is in already.
        passAnswered();
    } else if (!ui->btnRefresh->isEnabled()) {
        // Some answers never come (a request that could not be sent, the port closing).
        m_passGuard->start(m_pending * longestAnswerMs());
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
    m_shownServer = DeviceSelection::shownAddress();
    m_passServer = server;
    m_answered = 0;
    m_rowAnswered = QVector<bool>(m_model->rowCount(), false);
    m_rowRefused = QVector<int>(m_model->rowCount(), 0);
    m_askedAgain = false;
    const int start = m_start;
    const int pause = qMax(0, qApp->property("frame").toInt());
    clearRecords();
    m_sending = true;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // Another unit was selected meanwhile: the rest of the pass is not asked of it.
        if (m_passServer != server) {
            break;
        }
        ++m_pending;
        ModBus::instance()->readFaultHisValue(server, start + m_recordLength * row, m_recordLength);
        QEventLoop loop;
        // On an open line the first record says whether the unit answers at all: fifteen
        // more requests to a silent unit would only keep the button off for half a minute.
        if (row == 0 && ModBus::instance()->connected) {
            QTimer::singleShot(longestAnswerMs(), &loop, &QEventLoop::quit);
            m_firstAnswer = &loop;
            loop.exec();
            m_firstAnswer = nullptr;
            if (!self) {
                return;
            }
            if (m_passServer == server && m_answered == 0) {
                m_sending = false;
                return;
            }
            continue;
        }
        QTimer::singleShot(pause, &loop, &QEventLoop::quit);
        loop.exec();
        if (!self) {
            return;
        }
    }
    m_sending = false;
}

void History::readFaultHisValueResult(int server, int address, QVariant registers)
{
    // A late answer of the unit selected before is not this unit's record.
    if (server == 0 || server != m_passServer) {
        return;
    }
    if (m_pending > 0) {
        --m_pending;
    }
    const int row = (address - m_start) / m_recordLength;
    const QVariantList list = registers.toList();
    if (address >= 0 && !list.isEmpty()) {
        ++m_answered;
        if (address >= m_start && row < m_rowAnswered.size()) {
            m_rowAnswered[row] = true;
            // The unit gave the record it refused before: what it says now stands, an empty
            // record included.
            forgetRefusal(row);
        }
    }
    if (m_firstAnswer) {
        m_firstAnswer->quit();
    }
    bool ok = false;
    const int code = list.isEmpty() ? 0 : list.first().toInt(&ok);
    // A record needs its code and the three time registers; anything shorter is not shown.
    if (server == m_shownServer && registers.isValid() && ok && code >= 1 && list.size() >= 4 &&
        row >= 0 && row < m_model->rowCount()) {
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

    if (!m_sending && m_pending == 0 && m_refreshing) {
        passAnswered();
    }
}

void History::readFaultHisValueRefused(int server, int address, int exceptionCode)
{
    if (server == 0 || server != m_passServer || address < m_start) {
        return;
    }
    const int row = (address - m_start) / m_recordLength;
    if (row >= m_rowRefused.size() || m_rowAnswered.value(row)) {
        return;
    }
    // The unit is there: a refusal is no silence, and the pass goes on. The failed result of
    // the read follows and ends the request.
    ++m_answered;
    m_rowRefused[row] = exceptionCode;
    if (server == m_shownServer) {
        showRefusal(row);
    }
}

void History::forgetRefusal(int row)
{
    if (row < 0 || row >= m_rowRefused.size() || m_rowRefused.at(row) == 0) {
        return;
    }
    m_rowRefused[row] = 0;
    QStandardItem *item = m_model->item(row, 1);
    item->setData(QVariant(), Qt::DisplayRole);
    item->setData(QVariant(), Qt::TextAlignmentRole);
}

void History::showRefusal(int row)
{
    QStandardItem *item = m_model->item(row, 1);
    item->setText(tr("Refused by the unit (exception %1)").arg(m_rowRefused.at(row)));
    item->setTextAlignment(Centred);
}

void History::passAnswered()
{
    // A unit that answered none of the first round did not answer at all: that is told, and
    // a person's next Refresh asks again.
    if (m_askedAgain || m_answered == 0 || !m_rowAnswered.contains(false)) {
        endPass();
        return;
    }
    m_askedAgain = true;
    // Not from inside the link's delivery of the last answer: the pass pauses between requests.
    QTimer::singleShot(0, this, &History::askAgain);
}

void History::askAgain()
{
    const int server = m_passServer;
    if (!m_refreshing || server == 0 || m_sending) {
        return;
    }
    const int pause = qMax(0, qApp->property("frame").toInt());
    QPointer<History> self(this);
    m_sending = true;
    for (int row = 0; row < m_rowAnswered.size(); ++row) {
        if (m_passServer != server) {
            break;
        }
        if (m_rowAnswered.at(row)) {
            continue;
        }
        // The row tells what this try brings: a refusal again, the record, or no answer.
        forgetRefusal(row);
        ++m_pending;
        ModBus::instance()->readFaultHisValue(server, m_start + m_recordLength * row,
                                              m_recordLength);
        QEventLoop loop;
        QTimer::singleShot(pause, &loop, &QEventLoop::quit);
        loop.exec();
        if (!self) {
            return;
        }
    }
    m_sending = false;
    if (!m_refreshing) {
        return;
    }
    if (m_pending == 0 || m_passServer != server) {
        endPass();
    } else {
        m_passGuard->start(m_pending * longestAnswerMs());
    }
}

void History::endPass()
{
    m_passGuard->stop();
    ui->btnRefresh->setEnabled(true);
    const bool told = m_refreshing;
    m_refreshing = false;
    const bool unanswered = m_passServer != 0 && m_answered == 0;
    // A record the unit did not give in either try leaves its row without a fault, which
    // alone reads as "no fault".
    QStringList unread;
    if (told && m_passServer != 0 && !unanswered) {
        for (int row = 0; row < m_rowAnswered.size(); ++row) {
            if (m_rowAnswered.at(row)) {
                continue;
            }
            const int refusal = m_rowRefused.value(row);
            unread << (refusal != 0 ? tr("Fault record %1 was refused by the unit (exception %2).")
                                          .arg(row + 1)
                                          .arg(refusal)
                                    : tr("Fault record %1 could not be read.").arg(row + 1));
        }
    }
    m_passServer = 0;
    m_pending = 0;
    // An empty table would read as "no faults".
    if (told && unanswered) {
        tellUnanswered();
    } else if (!unread.isEmpty()) {
        MsgBox::error(ui->btnRefresh->text(), unread.join(QLatin1Char('\n')));
    }
}

void History::tellUnanswered()
{
    MsgBox::error(ui->btnRefresh->text(),
                  tr("The unit did not answer: its fault history could not be read."));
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
        if (m_rowRefused.value(row) != 0) {
            showRefusal(row);
            continue;
        }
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
