// The yardstick of bench_startup: a bare Qt window with one label, in a program that links
// Qt Widgets and nothing else.
#include "firstpaint.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Hello")));
    window.resize(1280, 800);
    FirstPaint watch(&window);
    window.show();
    return app.exec();
}
