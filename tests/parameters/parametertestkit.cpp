#include "parametertestkit.h"

#include "configure.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace ParameterTestKit {

QWidget *input(const Configure &page, const QString &suffix)
{
    return page.findChild<QWidget *>(QStringLiteral("inputValue") + suffix);
}

QPushButton *button(const Configure &page, const char *name)
{
    return page.findChild<QPushButton *>(QLatin1String(name));
}

QByteArray deployedParameterXml()
{
    QFile file(qEnvironmentVariable("KARVEL_SOURCE_DIR") +
               QStringLiteral("/deploy/xml/parameter.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeParameterXml(const QString &folder, const QByteArray &content)
{
    if (!QDir(folder).mkpath(QStringLiteral("xml"))) {
        return false;
    }
    QFile file(folder + QStringLiteral("/xml/parameter.xml"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool isPlain(const QWidget *input)
{
    const QString style = input->styleSheet();
    return style == QLatin1String("background-color:white;") ||
           style == QLatin1String("QComboBox:!editable{}");
}

bool isChanged(const QWidget *input)
{
    return input->styleSheet().contains(QLatin1String("background-color:red;"));
}

bool isOutstanding(const QWidget *input)
{
    return input->styleSheet() == QLatin1String("border-color:blue;");
}

} // namespace ParameterTestKit
