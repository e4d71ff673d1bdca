#include "startup.h"

#include "clog.h"
#include "languageswitch.h"
#include "logreader.h"
#include "searchdevicepanel.h"

#include <QCoreApplication>
#include <QFont>

namespace Startup {

const char formFontFamily[] = "微软雅黑";
const char substituteFontFamily[] = "WenQuanYi Micro Hei";

void prepareApplication()
{
    // The serial port scan walks the system's devices for tens of milliseconds; it runs
    // beside the store's opening and the building of the window instead of before them.
    SearchDevicePanel::scanPortsAhead();
    QCoreApplication::setApplicationVersion(QStringLiteral("V1.00b"));

    CLogOptions options;
    options.toFile = true;
    options.minLevel = CLog::RINFO;
    CLog::init(options);

    // The forms ask for a Windows font; this CJK font has the glyphs and the metrics
    // closest to it among those the platform installs.
    QFont::insertSubstitution(QString::fromUtf8(formFontFamily),
                              QString::fromLatin1(substituteFontFamily));

    qApp->setProperty("language", QStringLiteral("cn"));
    // Without it nothing of the session would be stored.
    LogReader::makeAnewIfMissing();
    QVariantMap config;
    {
        LogReader reader;
        config = reader.readConfig();
    }
    LanguageSwitch::installAtStartup(config);
}

} // namespace Startup
