#include "windowquiet.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type TurnEnded = QEvent::Type(QEvent::registerEventType());

bool drawing(QEvent::Type type)
{
    switch (type) {
    case QEvent::LayoutRequest:
    case QEvent::UpdateRequest:
    case QEvent::Paint:
    case QEvent::Move:
    case QEvent::Resize:
        return true;
    default:
        return false;
    }
}

} // namespace

WindowQuiet::WindowQuiet(QWidget *window)
    : m_window(window)
{
    qApp->installEventFilter(this);
    postMarker();
}

WindowQuiet::~WindowQuiet()
{
    qApp->removeEventFilter(this);
}

void WindowQuiet::postMarker()
{
    m_busy = false;
    // Repaints are queued at low priority; a marker queued at normal priority would overtake
    // them and end a turn before the paint it was to wait for.
    QCoreApplication::postEvent(this, new QEvent(TurnEnded), Qt::LowEventPriority);
}

bool WindowQuiet::event(QEvent *event)
{
    if (event->type() != TurnEnded) {
        return QObject::event(event);
    }
    // A window gone draws nothing more.
    if (m_busy && m_window) {
        postMarker();
    } else {
        m_settled = true;
    }
    return true;
}

bool WindowQuiet::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_settled && m_window && watched->isWidgetType() && drawing(event->type())) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == m_window || m_window->isAncestorOf(widget)) {
            m_busy = true;
        }
    }
    return false;
}
