#include "communication.h"

#include "appfolder.h"
#include "commsettings.h"
#include "modbus.h"
#include "msgbox.h"
#include "searchdevicepanel.h"
#include "serialrules.h"
#include "ui_communication.h"
#include "xmlconfig.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QTextDocument>

namespace {

const char kCommSettings[] = "communication";
// A reply later than this after its request no longer pairs with it.
constexpr int kPairingWindowSecs = 5;

QDateTime &pinnedNow()
{
    static QDateTime pinned;
    return pinned;
}

QDateTime currentTime()
{
    return pinnedNow().isValid() ? pinnedNow() : QDateTime::currentDateTime();
}

bool languageIsSet()
{
    return QCoreApplication::instance()->property("language").isValid();
}

void selectText(QComboBox *box, const QVariantMap &settings, const QString &key)
{
    const int index = box->findText(settings.value(key).toString(), Qt::MatchExactly);
    if (index >= 0) {
        box->setCurrentIndex(index);
    }
}

// Parity and stop bits are found by the code the file stores, never by the
// shown text, which changes with the language.
void selectCode(QComboBox *box, const QString &code)
{
    if (code.isEmpty()) {
        return;
    }
    const int index = box->findData(code);
    if (index >= 0) {
        box->setCurrentIndex(index);
    }
}

} // namespace

Communication::Communication(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Communication)
{
    ui->setupUi(this);
    saving = false;
    loading = false;
    ui->textBrowser->document()->setMaximumBlockCount(TrafficLines);

    loadConfig();

    if (languageIsSet()) {
        setRecordSwitch(QStringLiteral(
            "QAbstractButton{border-image:url(:/mainpage/pic/mainpage/switch_%1.png);}"));
    }

    const auto lists = ui->widgetCom->findChildren<QComboBox *>();
    for (QComboBox *list : lists) {
        connect(list, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &Communication::onComboboxSelectedChanged);
    }
    connect(ui->btnRecordData, &QToolButton::clicked, this, &Communication::onBtnRecordDataClicked);

    ModBus *bus = ModBus::instance();
    connect(bus, &ModBus::searchDeviceResult, this, &Communication::scanResult);
}

Communication::~Communication()
{
    delete ui;
}

void Communication::setNowForTesting(const QDateTime &fixed)
{
    pinnedNow() = fixed;
}

void Communication::showEvent(QShowEvent *event)
{
    loadConfig();
    QWidget::showEvent(event);
}

void Communication::loadConfig()
{
    loading = true;
    passwordRegisters = readPasswordRegisters();

    ui->comValueCommPort->clear();
    for (const QString &port : SearchDevicePanel::offeredPorts()) {
        ui->comValueCommPort->addItem(port, port);
    }

    ui->comValueBaudRate->clear();
    for (const qint32 rate : SerialRules::baudRates()) {
        ui->comValueBaudRate->addItem(QString::number(rate));
    }

    ui->comValueDataBit->clear();
    ui->comValueDataBit->addItems(
        {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")});

    ui->comValueCheckBit->clear();
    ui->comValueCheckBit->addItem(tr("None"), QStringLiteral("N"));
    ui->comValueCheckBit->addItem(tr("Odd"), QStringLiteral("O"));
    ui->comValueCheckBit->addItem(tr("Even"), QStringLiteral("E"));
    // The link opens the port with each parity the file may hold: the page offers them all, or
    // it would show a parity the port does not have and store it over the file's at the next
    // change of any setting.
    ui->comValueCheckBit->addItem(tr("Mark"), QStringLiteral("M"));
    ui->comValueCheckBit->addItem(tr("Space"), QStringLiteral("S"));

    ui->comValueStopBit->clear();
    for (const QString &stopBits :
         {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}) {
        ui->comValueStopBit->addItem(stopBits, stopBits);
    }
    ui->comValueStopBit->setCurrentIndex(ui->comValueStopBit->findData(QStringLiteral("2")));

    const std::shared_ptr<const QVariantMap> settings = CommSettings::current();
    if (settings) {
        selectText(ui->comValueCommPort, *settings, QStringLiteral("commPort"));
        selectText(ui->comValueBaudRate, *settings, QStringLiteral("commBaudRate"));
        selectText(ui->comValueDataBit, *settings, QStringLiteral("commDataBits"));
        selectCode(ui->comValueStopBit, settings->value(QStringLiteral("commStopBit")).toString());
        // Read as the link reads it, so the page shows the parity the port is opened with.
        selectCode(
            ui->comValueCheckBit,
            SerialRules::parityCode(settings->value(QStringLiteral("commParity")).toString()));

        bool ok = false;
        int flowControl =
            settings->value(QStringLiteral("commFlowControl")).toString().toInt(&ok, 10);
        // An index the list does not have would leave it blank and be stored so.
        if (!ok || flowControl < 0 || flowControl >= ui->comValueFlowControl->count()) {
            flowControl = 0;
        }
        ui->comValueFlowControl->setCurrentIndex(flowControl);
    }

    loading = false;
}

void Communication::saveConfig()
{
    if (saving) {
        return;
    }
    saving = true;

    QVariantMap settings;
    settings.insert(QStringLiteral("commPort"), ui->comValueCommPort->currentText());
    settings.insert(QStringLiteral("commBaudRate"), ui->comValueBaudRate->currentText());
    settings.insert(QStringLiteral("commDataBits"), ui->comValueDataBit->currentText());
    settings.insert(QStringLiteral("commStopBit"), ui->comValueStopBit->currentData().toString());
    const QString parity = ui->comValueCheckBit->currentData().toString();
    if (!parity.isEmpty()) {
        settings.insert(QStringLiteral("commParity"), parity);
    }
    settings.insert(QStringLiteral("commFlowControl"), ui->comValueFlowControl->currentIndex());
    QString failure;
    if (!XmlConfig().writeXml(QLatin1String(kCommSettings), settings, &failure)) {
        // The lists go back to what the file holds, which is what the link will use.
        loadConfig();
        saving = false;
        MsgBox::instance();
        MsgBox::error(QString(), failure);
        return;
    }

    saving = false;
    emit reConfigDeviceComm();
}

void Communication::onComboboxSelectedChanged(int index)
{
    Q_UNUSED(index)
    if (!loading) {
        saveConfig();
    }
}

void Communication::onBtnRecordDataClicked()
{
    const bool wasRecording = recording;
    recording = !recording;
    // The page hears the traffic only while it records: the link builds the traffic texts
    // only while someone hears them.
    if (recording) {
        connect(ModBus::instance(), &ModBus::readWriteLog, this, &Communication::reportLog,
                Qt::UniqueConnection);
    } else {
        disconnect(ModBus::instance(), &ModBus::readWriteLog, this, &Communication::reportLog);
    }
    setRecordSwitch(QStringLiteral(
        "border-style:none;border-image: url(:/mainpage/pic/mainpage/switch_%1.png);"));
    if (wasRecording) {
        ui->textBrowser->clear();
    }
}

void Communication::setRecordSwitch(const QString &styleTemplate)
{
    ui->btnRecordData->setStyleSheet(
        styleTemplate.arg(recording ? QStringLiteral("on") : QStringLiteral("off")));
}

void Communication::reportLog(bool isReply, int server, int address, QByteArray data)
{
    if (data.isEmpty() || !recording) {
        return;
    }
    if (server == ModBus::NoUnit) {
        // Bytes that answered no request belong to no unit: whichever is selected, the line
        // carried them.
        ui->textBrowser->append(
            QStringLiteral("<span style='color:rgb(144, 144, 144);'>[%1]</span>&nbsp;%2")
                .arg(currentTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                     QString::fromUtf8(data.constData()).toHtmlEscaped()));
        ui->textBrowser->append(QString());
        return;
    }
    const QObject *device = QCoreApplication::instance()->property("device").value<QObject *>();
    if (!device) {
        return;
    }
    bool ok = false;
    const int selected = device->property("address").toInt(&ok);
    if (!ok || selected != server) {
        return;
    }

    const QDateTime now = currentTime();
    if (!isReply) {
        // Requests that will never see their reply (the online probe's, whose
        // replies are not logged) would otherwise pile up while no reply comes.
        dropStaleRequests(now);
        QVariantMap request;
        request.insert(QStringLiteral("device"), server);
        request.insert(QStringLiteral("address"), address);
        request.insert(QStringLiteral("time"), now);
        request.insert(QStringLiteral("data"), maskPasswords(data));
        pendingRequests.append(request);
        return;
    }

    dropStaleRequests(now);
    for (auto it = pendingRequests.begin(); it != pendingRequests.end(); ++it) {
        if (it->value(QStringLiteral("device")).toInt() != server ||
            it->value(QStringLiteral("address")).toInt() != address) {
            continue;
        }
        ui->textBrowser->append(logLine(it->value(QStringLiteral("time")).toDateTime(), tr("send"),
                                        server, address,
                                        it->value(QStringLiteral("data")).toByteArray()));
        ui->textBrowser->append(QString());
        ui->textBrowser->append(logLine(now, tr("receive"), server, address, data));
        ui->textBrowser->append(QString());
        pendingRequests.erase(it);
        return;
    }
}

void Communication::dropStaleRequests(const QDateTime &now)
{
    // A request exactly at the edge of the window still pairs.
    for (auto it = pendingRequests.begin(); it != pendingRequests.end();) {
        if (it->value(QStringLiteral("time")).toDateTime().addSecs(kPairingWindowSecs) < now) {
            it = pendingRequests.erase(it);
        } else {
            ++it;
        }
    }
}

QSet<int> Communication::readPasswordRegisters()
{
    // The parameter page's password inputs are the rows "R01" and "R02" of its form; their
    // registers come from the same file that binds them.
    QSet<int> registers;
    QFile file(AppFolder::filePath(QStringLiteral("xml/parameter.xml")));
    constexpr qint64 maxBytes = 4 * 1024 * 1024;
    QDomDocument document;
    if (file.size() > maxBytes || !file.open(QIODevice::ReadOnly) ||
        !document.setContent(file.read(maxBytes))) {
        return registers;
    }
    const QDomElement root = document.documentElement();
    for (QDomElement entry = root.firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement()) {
        const QString control = entry.firstChildElement(QStringLiteral("ctl")).text().trimmed();
        if (control != QLatin1String("lblNameR01") && control != QLatin1String("lblNameR02")) {
            continue;
        }
        bool ok = false;
        const int reg = entry.firstChildElement(QStringLiteral("address"))
                            .text()
                            .trimmed()
                            .remove(QStringLiteral("0x"), Qt::CaseInsensitive)
                            .toInt(&ok, 16);
        if (ok && reg >= 0 && reg <= 0xFFFF) {
            registers.insert(reg);
        }
    }
    return registers;
}

QByteArray Communication::maskPasswords(const QByteArray &request) const
{
    // A write of holding registers: function, first register, count, byte count, the data
    // bytes, then the CRCs that follow them. The data of a password register is hidden, and
    // so is every CRC after it: a CRC over a frame with one unknown register is undone by
    // trying its 65,536 values. The head of the frame stays as it went on the line.
    QList<QByteArray> bytes = request.split(' ');
    constexpr int dataAt = 6;
    if (passwordRegisters.isEmpty() || bytes.size() <= dataAt || bytes.at(0).toLower() != "10") {
        return request;
    }
    bool ok = true;
    const auto byteAt = [&bytes, &ok](int index) {
        bool valid = false;
        const int value = bytes.at(index).toInt(&valid, 16);
        ok = ok && valid;
        return value;
    };
    const int first = byteAt(1) << 8 | byteAt(2);
    const int count = byteAt(3) << 8 | byteAt(4);
    const int byteCount = byteAt(5);
    if (!ok) {
        return request;
    }
    bool masked = false;
    for (int i = 0; i < count && dataAt + 2 * i + 1 < bytes.size() && 2 * i + 1 < byteCount; ++i) {
        if (passwordRegisters.contains(first + i)) {
            bytes[dataAt + 2 * i] = "**";
            bytes[dataAt + 2 * i + 1] = "**";
            masked = true;
        }
    }
    if (!masked) {
        return request;
    }
    for (int i = dataAt + byteCount; i < bytes.size(); ++i) {
        bytes[i] = "**";
    }
    return bytes.join(' ');
}

QString Communication::logLine(const QDateTime &time, const QString &direction, int server,
                               int address, const QByteArray &data) const
{
    // Error texts arrive as UTF-8; the text goes into rich text, so it is escaped.
    const QString text = QString::fromUtf8(data.constData());
    return QStringLiteral(
               "<span style='color:rgb(144, 144, 144);'>[%1]</span>&nbsp;%2(0x%3):\t%4 %5")
        .arg(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), direction,
             QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper(),
             QStringLiteral("%1").arg(server, 2, 10, QLatin1Char('0')), text.toHtmlEscaped());
}

void Communication::translate()
{
    ui->retranslateUi(this);
    // The lists the page fills itself, refilled in the new language with the stored choices,
    // as the page does each time it is shown: one that stays on screen would otherwise offer
    // the old language's entries.
    loadConfig();
    if (languageIsSet()) {
        setRecordSwitch(QStringLiteral(
            "QAbstractButton{border-image:url(:/mainpage/pic/mainpage/switch_%1.png);}"));
    }
    const QString port = ui->comValueCommPort->currentText();
    const QString baudRate = ui->comValueBaudRate->currentText();
    emit commOpenStatusChanged(
        ModBus::instance()->connected
            ? tr("comm port:%1 baud rate:%2 success communication:opened").arg(port, baudRate)
            : tr("comm port:%1 baud rate:%2 fail communication:closed").arg(port, baudRate));
}
