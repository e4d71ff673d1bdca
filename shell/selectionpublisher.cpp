#include "selectionpublisher.h"

#include <QCoreApplication>
#include <QVariant>

SelectionPublisher *SelectionPublisher::instance()
{
    static SelectionPublisher publisher;
    return &publisher;
}

void SelectionPublisher::publish(const QVariant &device)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    const QVariant before = app->property("device");
    // Unsetting what is unset, or storing the same value of the same type again, is no news.
    const bool same =
        device.isValid()
            ? before.isValid() && before.userType() == device.userType() && before == device
            : !before.isValid();
    app->setProperty("device", device);
    if (!same) {
        emit instance()->changed();
    }
}
