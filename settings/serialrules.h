#pragma once

#include <QList>
#include <QSerialPort>
#include <QString>
#include <QVariantMap>

#include <optional>

// The serial settings of the settings file "communication", each read by one rule that both
// checks its text and gives the value the port is set to: what passes the check is exactly
// what is applied. A value is read with the blanks and line breaks around it left out, as a
// file edited by hand or laid out by an editor has them.
class SerialRules
{
public:
    // The line as the settings describe it. A setting the file leaves out is unset here and
    // the port keeps what it had.
    struct Line
    {
        QString portName;
        std::optional<qint32> baudRate;
        std::optional<QSerialPort::DataBits> dataBits;
        std::optional<QSerialPort::Parity> parity;
        std::optional<QSerialPort::StopBits> stopBits;
    };

    // The line the settings describe, or none when a value is one no serial line takes or
    // one this system's ports cannot take; `problem` then names the file, the setting, its
    // value and what can be used instead.
    static std::optional<Line> read(const QVariantMap &settings, QString *problem = nullptr);

    // The baud rates the communication page offers, lowest first; the file is held to them,
    // as a rate the page cannot show would be stored over by the next change made there.
    static const QList<qint32> &baudRates();
    // The letter the settings file stores for a parity written as its letter or its name in
    // any case ("N", "none", "Even", "s"); empty when the text names none.
    static QString parityCode(const QString &text);
};
