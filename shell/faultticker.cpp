#include "faultticker.h"

#include <QLabel>
#include <QTimer>

namespace {

// What the next ticker takes; only tests change it.
int turnMs = FaultTicker::TurnMs;

} // namespace

void FaultTicker::setTurnMs(int milliseconds)
{
    turnMs = milliseconds > 0 ? milliseconds : TurnMs;
}

FaultTicker::FaultTicker(QLabel *alarmLine, QLabel *faultLine, QObject *parent)
    : QObject(parent)
    , m_alarmLine(alarmLine)
    , m_faultLine(faultLine)
    , m_timer(new QTimer(this))
    , m_resume(new QTimer(this))
    , m_turnMs(turnMs)
{
    m_timer->setObjectName(QStringLiteral("tickerTimer"));
    m_timer->setInterval(m_turnMs);
    connect(m_timer, &QTimer::timeout, this, &FaultTicker::turn);
    // Nothing to show yet: the window is not woken every few seconds for empty lines. A text
    // recorded later is shown when the turn it would have waited for comes.
    m_resume->setObjectName(QStringLiteral("tickerResume"));
    m_resume->setSingleShot(true);
    connect(m_resume, &QTimer::timeout, this, [this]() {
        m_timer->start();
        turn();
    });
    m_beat.start();
}

void FaultTicker::record(int level, const QString &text)
{
    QStringList &texts = level <= 0 ? m_alarmTexts : m_faultTexts;
    texts.append(text);
    while (texts.size() > 2) {
        texts.removeFirst();
    }
    wake();
}

void FaultTicker::clear()
{
    m_alarmTexts.clear();
    m_faultTexts.clear();
    for (QLabel *ticker : {m_alarmLine, m_faultLine}) {
        ticker->clear();
        ticker->setToolTip(QString());
    }
    m_timer->stop();
    m_resume->stop();
}

void FaultTicker::turn()
{
    rotate(m_faultLine, m_faultTexts);
    rotate(m_alarmLine, m_alarmTexts);
    // Each line shows what every further turn would show again: rest until a text comes.
    if (!turnChangesSomething()) {
        m_timer->stop();
    }
}

void FaultTicker::refresh()
{
    refreshLine(m_faultLine, m_faultTexts);
    refreshLine(m_alarmLine, m_alarmTexts);
    wake();
}

bool FaultTicker::turnChangesSomething() const
{
    return nextText(m_faultLine, m_faultTexts) != m_faultLine->text() ||
           nextText(m_alarmLine, m_alarmTexts) != m_alarmLine->text();
}

void FaultTicker::wake()
{
    // A turn would show what is on screen already: no turn is needed until a text comes.
    if (!turnChangesSomething()) {
        m_timer->stop();
        m_resume->stop();
        return;
    }
    if (m_timer->isActive() || m_resume->isActive()) {
        return;
    }
    const qint64 sinceBeat = m_beat.elapsed() % m_turnMs;
    m_resume->start(int(m_turnMs - sinceBeat));
}

void FaultTicker::refreshLine(QLabel *label, const QStringList &texts)
{
    if (!texts.contains(label->text())) {
        label->clear();
        rotate(label, texts);
    }
}

QString FaultTicker::nextText(const QLabel *label, const QStringList &texts)
{
    if (texts.size() == 1) {
        return texts.first();
    }
    if (texts.size() > 1) {
        return label->text() == texts.first() ? texts.at(1) : texts.first();
    }
    return QString();
}

void FaultTicker::rotate(QLabel *label, const QStringList &texts)
{
    const QString next = nextText(label, texts);
    label->setText(next);
    // A long text is cut at the line's end on a small screen; its tool tip holds it whole.
    label->setToolTip(next);
}
