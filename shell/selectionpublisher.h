#pragma once

#include <QObject>

class QVariant;

// The one writer of the application property "device", the entry the user works on. Pages
// keep reading the property; those that must react the moment it changes connect to
// changed() instead of each watching every event of the application.
class SelectionPublisher : public QObject
{
    Q_OBJECT

public:
    // Lives as long as the program; created on first use in the GUI thread.
    static SelectionPublisher *instance();

    // Sets "device" (an invalid value unsets it) and emits changed() when the stored value
    // differs from the one before, which is when the application announces a property change.
    static void publish(const QVariant &device);

signals:
    void changed();

private:
    SelectionPublisher() = default;
};
