#include "serialrules.h"

#include "commsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace {

// The texts keep the settings file's own context, where the catalogues hold them.
const char kContext[] = "CommSettings";

bool isWholeNumber(const QString &text, qint64 lowest, qint64 highest, qint64 *value)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok && *value >= lowest && *value <= highest;
}

// What a rule makes of a value.
enum class Verdict {
    Taken,
    // No serial line has it.
    Unusable,
    // A serial line may have it, the ports of this system cannot.
    NotHere,
};

struct Rule
{
    const char *key;
    // Reads the trimmed text into the line.
    Verdict (*take)(const QString &text, SerialRules::Line *line);
    // What belongs in the setting, as the user is told.
    const char *wanted;
    // What can be used instead of a value this system cannot take.
    const char *usable;
};

Verdict takeBaudRate(const QString &text, SerialRules::Line *line)
{
    qint64 value = 0;
    if (!isWholeNumber(text, 1, 4000000, &value) ||
        !SerialRules::baudRates().contains(qint32(value))) {
        return Verdict::Unusable;
    }
    line->baudRate = qint32(value);
    return Verdict::Taken;
}

Verdict takeDataBits(const QString &text, SerialRules::Line *line)
{
    qint64 value = 0;
    if (!isWholeNumber(text, 5, 8, &value)) {
        return Verdict::Unusable;
    }
    line->dataBits = QSerialPort::DataBits(value);
    return Verdict::Taken;
}

// By its letter, as the communication page stores it ("N"), or its name, as a file edited by
// hand may spell it out ("None"), in any case; a word that only begins like one is none.
Verdict takeParity(const QString &text, SerialRules::Line *line)
{
    if (text.isEmpty()) {
        // Left as it was, as when the setting is absent.
        return Verdict::Taken;
    }
    const QString code = SerialRules::parityCode(text);
    if (code.isEmpty()) {
        return Verdict::Unusable;
    }
    switch (code.at(0).unicode()) {
    case 'N':
        line->parity = QSerialPort::NoParity;
        break;
    case 'E':
        line->parity = QSerialPort::EvenParity;
        break;
    case 'O':
        line->parity = QSerialPort::OddParity;
        break;
    case 'M':
        line->parity = QSerialPort::MarkParity;
        break;
    default:
        line->parity = QSerialPort::SpaceParity;
        break;
    }
    return Verdict::Taken;
}

Verdict takeStopBits(const QString &text, SerialRules::Line *line)
{
    if (text == QLatin1String("1")) {
        line->stopBits = QSerialPort::OneStop;
        return Verdict::Taken;
    }
    if (text == QLatin1String("2")) {
        line->stopBits = QSerialPort::TwoStop;
        return Verdict::Taken;
    }
    if (text == QLatin1String("1.5")) {
#ifdef Q_OS_WIN
        line->stopBits = QSerialPort::OneAndHalfStop;
        return Verdict::Taken;
#else
        // The termios driver has no one and a half stop bits: the port would run at one
        // without a word.
        return Verdict::NotHere;
#endif
    }
    return Verdict::Unusable;
}

// Stored for the communication page; the port is never set to it.
Verdict checkFlowControl(const QString &text, SerialRules::Line *)
{
    qint64 value = 0;
    return isWholeNumber(text, 0, 2, &value) ? Verdict::Taken : Verdict::Unusable;
}

const Rule rules[] = {
    {"commBaudRate", takeBaudRate,
     QT_TRANSLATE_NOOP("CommSettings", "one of the baud rates the communication page offers: %1"),
     nullptr},
    {"commDataBits", takeDataBits,
     QT_TRANSLATE_NOOP("CommSettings", "a number of data bits from 5 to 8"), nullptr},
    {"commParity", takeParity,
     QT_TRANSLATE_NOOP("CommSettings",
                       "a parity: N, E, O, M or S, or its name: None, Even, Odd, Mark or Space"),
     nullptr},
#ifdef Q_OS_WIN
    {"commStopBit", takeStopBits,
     QT_TRANSLATE_NOOP("CommSettings", "a number of stop bits: 1, 1.5 or 2"), nullptr},
#else
    {"commStopBit", takeStopBits,
     QT_TRANSLATE_NOOP("CommSettings", "a number of stop bits: 1 or 2"),
     QT_TRANSLATE_NOOP("CommSettings", "1 or 2 stop bits can be used")},
#endif
    {"commFlowControl", checkFlowControl,
     QT_TRANSLATE_NOOP("CommSettings", "a flow control: 0, 1 or 2"), nullptr},
};

// What belongs in a setting, as the user is told.
QString wantedText(const Rule &rule)
{
    QString wanted = QCoreApplication::translate(kContext, rule.wanted);
    if (qstrcmp(rule.key, "commBaudRate") == 0) {
        QStringList rates;
        for (const qint32 rate : SerialRules::baudRates()) {
            rates.append(QString::number(rate));
        }
        wanted = wanted.arg(rates.join(QStringLiteral(", ")));
    }
    return wanted;
}

} // namespace

const QList<qint32> &SerialRules::baudRates()
{
    static const QList<qint32> rates{1200, 2400, 4800, 9600, 19200, 38400, 56000, 115200};
    return rates;
}

QString SerialRules::parityCode(const QString &text)
{
    static const QStringList names{QStringLiteral("None"), QStringLiteral("Even"),
                                   QStringLiteral("Odd"), QStringLiteral("Mark"),
                                   QStringLiteral("Space")};
    const QString word = text.trimmed();
    for (const QString &name : names) {
        if (word.compare(name.left(1), Qt::CaseInsensitive) == 0 ||
            word.compare(name, Qt::CaseInsensitive) == 0) {
            return name.left(1);
        }
    }
    return QString();
}

std::optional<SerialRules::Line> SerialRules::read(const QVariantMap &settings, QString *problem)
{
    Line line;
    line.portName = settings.value(QStringLiteral("commPort")).toString().trimmed();
    for (const Rule &rule : rules) {
        const QString key = QLatin1String(rule.key);
        if (!settings.contains(key)) {
            continue;
        }
        const QString text = settings.value(key).toString().trimmed();
        const Verdict verdict = rule.take(text, &line);
        if (verdict == Verdict::Taken) {
            continue;
        }
        if (problem) {
            const QString file = QDir::toNativeSeparators(CommSettings::filePath());
            *problem =
                verdict == Verdict::NotHere
                    ? QCoreApplication::translate(
                          "CommSettings",
                          "The serial settings in %1 cannot open a port: the setting "
                          "\"%2\" holds \"%3\", which the serial ports of this system "
                          "cannot take: %4.")
                          .arg(file, key, text, QCoreApplication::translate(kContext, rule.usable))
                    : QCoreApplication::translate(
                          "CommSettings",
                          "The serial settings in %1 cannot open a port: the setting "
                          "\"%2\" holds \"%3\", where %4 belongs.")
                          .arg(file, key, text, wantedText(rule));
        }
        return std::nullopt;
    }
    if (problem) {
        problem->clear();
    }
    return line;
}
