#include "faultticker.h"

#include <QLabel>
#include <QTimer>

FaultTicker::FaultTicker(QLabel *alarmLine, QLabel *faultLine, QObject *parent)
    : QObject(parent)
    , m_alarmLine(alarmLine)
    , m_faultLine(faultLine)
    , m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("tickerTimer"));
    m_timer->setInterval(3000);
    connect(m_timer, &QTimer::timeout, this, &FaultTicker::turn);
    m_timer->start();
}

void FaultTicker::record(int level, const QString &text)
{
    QStringList &texts = level <= 0 ? m_alarmTexts : m_faultTexts;
    texts.append(text);
    while (texts.size() > 2) {
        texts.removeFirst();
    }
}

void FaultTicker::clear()
{
    m_alarmTexts.clear();
    m_faultTexts.clear();
    for (QLabel *ticker : {m_alarmLine, m_faultLine}) {
        ticker->clear();
        ticker->setToolTip(QString());
    }
}

void FaultTicker::turn()
{
    rotate(m_faultLine, m_faultTexts);
    rotate(m_alarmLine, m_alarmTexts);
}

void FaultTicker::refresh()
{
    refreshLine(m_faultLine, m_faultTexts);
    refreshLine(m_alarmLine, m_alarmTexts);
}

void FaultTicker::refreshLine(QLabel *label, const QStringList &texts)
{
    if (!texts.contains(label->text())) {
        label->clear();
        rotate(label, texts);
    }
}

void FaultTicker::rotate(QLabel *label, const QStringList &texts)
{
    QString next;
    if (texts.size() == 1) {
        next = texts.first();
    } else if (texts.size() > 1) {
        next = label->text() == texts.first() ? texts.at(1) : texts.first();
    }
    label->setText(next);
    // A long text is cut at the line's end on a small screen; its tool tip holds it whole.
    label->setToolTip(next);
}
