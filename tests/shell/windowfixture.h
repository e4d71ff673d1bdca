#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// A fresh application folder for one test: <tmp>/app, so that the log folder
// "<app>/../logs" stays inside the temporary folder too, with data.db3 built from
// deploy/data.sql and AppFolder pointed at it for the fixture's life.
class AppFolderFixture
{
public:
    explicit AppFolderFixture(bool withDatabase = true);
    ~AppFolderFixture();
    AppFolderFixture(const AppFolderFixture &) = delete;
    AppFolderFixture &operator=(const AppFolderFixture &) = delete;

    bool isValid() const { return m_valid; }
    QString path() const;
    QString filePath(const QString &relative) const;

    bool writeFile(const QString &relative, const QByteArray &content) const;
    // Copies the built catalogues ("lang_cn.qm", "qt_zh_CN.qm" with the module
    // catalogues it names, ...) into the folder.
    bool installTranslations(const QStringList &files) const;
    static QStringList allTranslations();
    // Copies the installed description files (deploy/xml) into "xml/", as beside the
    // program: without them the window opens with notices about them.
    bool installDescriptions() const;

    // The stored configuration code "LANGUAGE", through the sqlite3 tool.
    bool setStoredLanguage(const QString &code) const;
    QString storedLanguage() const;
    bool clearConfiguration() const;

private:
    QString sql(const QString &statement, bool *ok = nullptr) const;

    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Restarts the application's quit state: a window that confirms quitting calls
// QCoreApplication::quit(), after which no modal loop of this test process would run.
void clearQuitRequest();
