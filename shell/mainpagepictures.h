#pragma once

#include <QString>

// A picture of the main page's set in the program's resources, by its file name without
// ".png": the window's buttons and the device tree's group headings draw from the same set.
inline QString mainPagePicture(const QString &name)
{
    return QStringLiteral(":/mainpage/pic/mainpage/%1.png").arg(name);
}
