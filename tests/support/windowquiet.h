#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Tells when a window has done drawing: once a whole turn of the event loop went by in which
// neither it nor any widget inside it laid out, moved, resized or painted. A change shown on
// screen settles over several turns (a label's new size reaches the layouts above it one turn
// at a time), so a fixed pause is too short on a busy machine; this follows the turns instead.
//
// Each turn ends at a marker posted behind everything already queued, painting included,
// so whatever the window still had to do when a turn began is done, and seen, before it ends.
class WindowQuiet : public QObject
{
public:
    explicit WindowQuiet(QWidget *window);
    ~WindowQuiet() override;

    // True once a quiet turn went by; poll it with QTRY_VERIFY.
    bool settled() const { return m_settled; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void postMarker();

    QPointer<QWidget> m_window;
    bool m_settled = false;
    bool m_busy = false;
};
