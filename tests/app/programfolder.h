#pragma once

#include "linefixture.h"
#include "testdatabase.h"

#include <QString>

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
