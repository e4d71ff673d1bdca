/*
 * Loads, installs and swaps the program's translator and Qt's, keeping the installed ones
 * reachable as void-pointer properties of the application object so that a later call can find,
 * remove and delete them. installAtStartup retires any earlier pair and installs those of the
 * configured code. switchTo swaps the program translator first, reinstalling the old one when the
 * new one fails, and only then replaces the Qt one. Each successful change ends by asking
 * NoticeBoard to retranslate.
 */
#include "languageswitch.h"

#include "appfolder.h"
#include "noticeboard.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QVariant>

namespace {

const char kLanguage[] = "language";
const char kTranslator[] = "translator";
const char kQtTranslator[] = "qtTranslator";

QTranslator *publishedTranslator(const char *name)
{
    const QVariant value = qApp->property(name);
    // A property that is unset or holds anything but a void pointer reads as no translator.
    if (value.userType() != QMetaType::VoidStar) {
        return nullptr;
    }
    return static_cast<QTranslator *>(value.value<void *>());
}

void publishTranslator(const char *name, QTranslator *translator)
{
    qApp->setProperty(name, translator ? QVariant::fromValue(static_cast<void *>(translator))
                                       : QVariant());
}

// Removes the published translator when it is installed; one that is not installed
// is left alone, since nothing says who owns it then.
void retire(const char *name)
{
    QTranslator *translator = publishedTranslator(name);
    if (translator && QCoreApplication::removeTranslator(translator)) {
        delete translator;
    }
    publishTranslator(name, nullptr);
}

QTranslator *loadAndInstall(const QString &file)
{
    // On a failed load or install it is deleted at once, so the caller sees nullptr for either
    // failure.
    auto *translator = new QTranslator(qApp);
    if (translator->load(AppFolder::filePath(file)) &&
        QCoreApplication::installTranslator(translator)) {
        return translator;
    }
    delete translator;
    return nullptr;
}

} // namespace

void LanguageSwitch::installAtStartup(const QVariantMap &config)
{
    retire(kTranslator);
    retire(kQtTranslator);

    QString code = QStringLiteral("cn");
    // An empty map keeps "cn"; otherwise the stored LANGUAGE value is taken as it stands.
    if (!config.isEmpty()) {
        code = config.value(QStringLiteral("LANGUAGE")).toString();
    }
    qApp->setProperty(kLanguage, code);
    // A translator that fails to load publishes an empty property, which later reads as none.
    publishTranslator(kTranslator, loadAndInstall(programFile(code)));
    publishTranslator(kQtTranslator, loadAndInstall(qtFile(code)));
    // What went wrong before the language was known (data.db3 read for it) is told in it.
    NoticeBoard::retranslate();
}

bool LanguageSwitch::switchTo(const QString &code)
{
    QTranslator *old = publishedTranslator(kTranslator);
    // Nothing is swapped unless the published program translator could be taken back from Qt.
    if (!old || !QCoreApplication::removeTranslator(old)) {
        return false;
    }
    QTranslator *fresh = loadAndInstall(programFile(code));
    if (!fresh) {
        // The old one was removed above; installing it again leaves the interface as before.
        QCoreApplication::installTranslator(old);
        return false;
    }
    qApp->setProperty(kLanguage, code);
    publishTranslator(kTranslator, fresh);
    delete old;

    // No fallback here: if Qt's file for the code fails to load, the switch still counts as done.
    retire(kQtTranslator);
    publishTranslator(kQtTranslator, loadAndInstall(qtFile(code)));
    NoticeBoard::retranslate();
    return true;
}

QString LanguageSwitch::otherLanguage(const QString &code)
{
    // Any code other than "cn", an empty one included, yields "cn".
    return code == QLatin1String("cn") ? QStringLiteral("en") : QStringLiteral("cn");
}

QString LanguageSwitch::programFile(const QString &code)
{
    return QStringLiteral("lang_%1.qm").arg(code);
}

QString LanguageSwitch::qtFile(const QString &code)
{
    // For example "cn" gives "qt_zh_CN.qm"; every other code, "en" among them, gives "qt_en.qm".
    return code == QLatin1String("cn") ? QStringLiteral("qt_zh_CN.qm") : QStringLiteral("qt_en.qm");
}
