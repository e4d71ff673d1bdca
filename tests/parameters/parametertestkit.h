#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class Configure;
class QPushButton;
class QWidget;

// What the parameter page tests share: finding the page's widgets and laying out the
// application folder the page reads.
namespace ParameterTestKit {

// The input "inputValue" + suffix of the page.
QWidget *input(const Configure &page, const QString &suffix);
template<typename T>
T *inputAs(const Configure &page, const QString &suffix)
{
    return qobject_cast<T *>(input(page, suffix));
}
QPushButton *button(const Configure &page, const char *name);

// The shipped deploy/xml/parameter.xml.
QByteArray deployedParameterXml();
// Writes folder/xml/parameter.xml (creating "xml"); false when it cannot.
bool writeParameterXml(const QString &folder, const QByteArray &content);

// Whether an input shows the state of "as read or written", "changed" or "request
// outstanding".
bool isPlain(const QWidget *input);
bool isChanged(const QWidget *input);
bool isOutstanding(const QWidget *input);

} // namespace ParameterTestKit
