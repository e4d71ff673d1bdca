#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

class QEventLoop;
class QStandardItemModel;
class QTimer;

namespace Ui {
class History;
}

// The fault history page: on Refresh it reads the sixteen fault records that the selected
// device keeps from the register "faultHisAddress" of "app.xml" on, one record of sixteen
// registers per request, shows each with the name and troubleshooting tip of its code from
// the table `fault` in the current language, and hands every record to the store's `FaultHis`.
class History : public QWidget
{
    Q_OBJECT

public:
    explicit History(QWidget *parent = nullptr);
    ~History() override;

    Q_INVOKABLE void translate();

    QStandardItemModel *model() const { return m_model; }

public slots:
    void readFaultInfo();
    void onBtnRefreshClicked();
    void readFaultHisValueResult(int server, int address, QVariant registers);
    // The unit refused the record at address: an answer, so no silence, and said in its row.
    void readFaultHisValueRefused(int server, int address, int exceptionCode);

private:
    // Looks "faultHisAddress" up once it is not yet known; false when no request can be made.
    bool lookUpAddress();
    // The name and the troubleshooting tip of a row, in the current language.
    void setTexts(int row, const QVariantMap &fault);
    void showRefusal(int row);
    // The row's refusal no longer holds: the record was given, or is being asked again.
    void forgetRefusal(int row);
    void endPass();
    // Ends the pass, or first asks once more for the records whose read went unanswered: one
    // failed exchange must not leave a row empty, which reads as "no fault".
    void passAnswered();
    void askAgain();
    // The refresh went unanswered: an empty table alone would read as "no faults".
    void tellUnanswered();
    void clearRecords();

    Ui::History *ui;
    QStandardItemModel *m_model = nullptr;
    int m_recordLength = 16;
    QVariantList m_faults;
    QString m_cachedFaultHisAddress;
    int m_start = 0;
    // Answers still due in the running pass; the button comes back when none is.
    int m_pending = 0;
    QTimer *m_passGuard = nullptr;
    // The unit whose records the table shows, and the one the running pass asks.
    int m_shownServer = 0;
    int m_passServer = 0;
    // Records answered in the running pass; none means the unit did not answer.
    int m_answered = 0;
    // Which rows the unit answered in the running pass, and whether the rows it did not
    // answer have been asked again.
    QVector<bool> m_rowAnswered;
    // The exception code each row's record was last refused with, 0 for none; kept with the
    // rows, so a language switch says it again.
    QVector<int> m_rowRefused;
    bool m_askedAgain = false;
    bool m_sending = false;
    // A pass the user started with Refresh: it ends with the button back, and a word when
    // nothing answered.
    bool m_refreshing = false;
    QEventLoop *m_firstAnswer = nullptr;
};
