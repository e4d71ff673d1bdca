#pragma once

#include "linefixture.h"
#include "startup.h"
#include "testdatabase.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Lays the fixture's folder out as the installed program finds it: every description
// file, and data.db3 with the stored language. Empty when done, else what failed.
inline QString installProgramFolder(const LineFixture &fixture, const QString &language)
{
    if (!fixture.installAllXml()) {
        return QStringLiteral("the description files could not be installed");
    }
    const QString built = TestDatabase::build(fixture.path());
    if (!built.isEmpty()) {
        return built;
    }
    FixtureConnection db(fixture.filePath(QStringLiteral("data.db3")),
                         QStringLiteral("program folder"));
    if (!db.exec(QStringLiteral("update config set code_v=? where code='LANGUAGE'"), {language})) {
        return QStringLiteral("the language could not be stored");
    }
    return QString();
}

// Stores stand-alone units in the table Device as an earlier search left them, so the tree
// shows them at start. Empty when done, else what failed.
inline QString storeStandAloneUnits(const LineFixture &fixture, const QList<int> &addresses)
{
    FixtureConnection db(fixture.filePath(QStringLiteral("data.db3")),
                         QStringLiteral("stored units"));
    for (const int address : addresses) {
        if (!db.exec(QStringLiteral("insert into Device (device_no,device_addr,device_group_id,"
                                    "device_status,device_color,phase) values "
                                    "(?,'0xE201',0,1,'G','')"),
                     {address})) {
            return QStringLiteral("unit %1 could not be stored").arg(address);
        }
    }
    return QString();
}

// Sets the text of every element `element` in the installed xml/<file>, a setting the program
// reads from it. Empty when done, else what failed.
inline QString setXmlSetting(const LineFixture &fixture, const QString &file,
                             const QString &element, const QString &value)
{
    QFile installed(fixture.filePath(QStringLiteral("xml/") + file));
    if (!installed.open(QIODevice::ReadOnly)) {
        return file + QStringLiteral(" could not be read");
    }
    QString content = QString::fromUtf8(installed.readAll());
    installed.close();
    const QRegularExpression pattern(QStringLiteral("<%1>[^<]*</%1>").arg(element));
    if (!content.contains(pattern)) {
        return file + QStringLiteral(" names no ") + element;
    }
    content.replace(pattern, QStringLiteral("<%1>%2</%1>").arg(element, value));
    return fixture.writeXml(file, content.toUtf8())
               ? QString()
               : file + QStringLiteral(" could not be written");
}

// Sets the pause after each request in the installed app.xml, which the program publishes as
// "frame" when its main page is made. Empty when done, else what failed.
inline QString setFrameInterval(const LineFixture &fixture, int milliseconds)
{
    return setXmlSetting(fixture, QStringLiteral("app.xml"), QStringLiteral("frameInterval"),
                         QString::number(milliseconds));
}

// What a test of the program's window on the line starts from: the folder laid out as
// installed with the stored language, the pause after each request set in app.xml (unless
// `frameMs` is negative, which keeps the installed one), the application prepared as main
// prepares it, and the simulated line started with `simulatorOptions`; the port stays
// closed. Empty when done, else what failed.
inline QString prepareProgramLine(LineFixture &fixture, const QStringList &simulatorOptions = {},
                                  int frameMs = -1, const QString &language = QStringLiteral("en"))
{
    const QString laidOut = installProgramFolder(fixture, language);
    if (!laidOut.isEmpty()) {
        return laidOut;
    }
    if (frameMs >= 0) {
        const QString paced = setFrameInterval(fixture, frameMs);
        if (!paced.isEmpty()) {
            return paced;
        }
    }
    Startup::prepareApplication();
    return fixture.startLine(simulatorOptions) ? QString()
                                               : QStringLiteral("the line did not start");
}
