// Stored times read cheaply must read exactly as the store's format reads them, in runs
// of rows as a reload hands them over, across hours, days and garbage.
#include "storedtime.h"
#include "testmessages.h"

#include <QDateTime>
#include <QtTest>

class TestStoredTime : public QObject
{
    Q_OBJECT

private slots:
    void readsAsTheFormatDoes_data();
    void readsAsTheFormatDoes();
    void aDayOfRowsNewestFirst();
};

void TestStoredTime::readsAsTheFormatDoes_data()
{
    // Read in order by one reader; an empty expectation means the text is refused.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("valid");
    QTest::newRow("one time") << QStringList{"20240615134712"} << QList<bool>{true};
    QTest::newRow("same hour") << QStringList{"20240615134712", "20240615130000", "20240615135959"}
                               << QList<bool>{true, true, true};
    QTest::newRow("across midnight and a month")
        << QStringList{"20240701000005", "20240630235959", "20240630230000"}
        << QList<bool>{true, true, true};
    QTest::newRow("leap day") << QStringList{"20240229120000", "20230301120000"}
                              << QList<bool>{true, true};
    QTest::newRow("garbage between good ones")
        << QStringList{"20240615134712", "2024061513471",   "202406151347123", "2024O615134712",
                       "20240230120000", "20240615246000",  "20240615136000",  "",
                       "+2024061513471", " 20240615134712", "20240615134713"}
        << QList<bool>{true, false, false, false, false, false, false, false, false, false, true};
}

void TestStoredTime::readsAsTheFormatDoes()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, valid);
    QCOMPARE(texts.size(), valid.size());
    StoredTimeReader reader;
    for (int i = 0; i < texts.size(); ++i) {
        const qint64 read = reader.toMSecs(texts.at(i));
        if (!valid.at(i)) {
            QCOMPARE(read, qint64(-1));
            continue;
        }
        const QDateTime expected =
            QDateTime::fromString(texts.at(i), QStringLiteral("yyyyMMddhhmmss"));
        QVERIFY(expected.isValid());
        QCOMPARE(read, expected.toMSecsSinceEpoch());
    }
}

void TestStoredTime::aDayOfRowsNewestFirst()
{
    // Every 5 s back over a day, the way a reload hands them over.
    StoredTimeReader reader;
    const QDateTime newest(QDate(2024, 6, 15), QTime(12, 0, 3));
    for (int i = 0; i < 24 * 720; ++i) {
        const QDateTime time = newest.addSecs(-5 * i);
        const QString text = time.toString(QStringLiteral("yyyyMMddhhmmss"));
        QCOMPARE(reader.toMSecs(text), time.toMSecsSinceEpoch());
    }
}

KARVEL_TEST_GUILESS_MAIN(TestStoredTime)
#include "tst_storedtime.moc"
