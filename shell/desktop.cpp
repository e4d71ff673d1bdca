#include "desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

Desktop::Opener &replacement()
{
    static Desktop::Opener opener;
    return opener;
}

} // namespace

namespace Desktop {

bool openUrl(const QUrl &url)
{
    if (replacement()) {
        return replacement()(url);
    }
    return QDesktopServices::openUrl(url);
}

void setOpenerForTesting(Opener opener)
{
    replacement() = std::move(opener);
}

} // namespace Desktop
