#pragma once

#include <QString>
#include <QVariantMap>

// The two translators of the interface: the program's own "lang_<code>.qm" and Qt's,
// both loaded from the application folder. The installed ones are published as the
// application properties "translator" and "qtTranslator", the code as "language".
class LanguageSwitch
{
public:
    LanguageSwitch() = delete;

    // Takes the language from the stored configuration ("cn" when the table gave
    // nothing) and installs what loads of both translators. Called again, it first
    // removes the translators it installed before.
    static void installAtStartup(const QVariantMap &config);

    // Replaces both translators by those of `code`. Returns false and changes nothing
    // when no program translator is installed or the one of `code` does not load.
    static bool switchTo(const QString &code);

    // The other language of the two.
    static QString otherLanguage(const QString &code);

    static QString programFile(const QString &code);
    static QString qtFile(const QString &code);
};
