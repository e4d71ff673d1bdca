/*
 * Checks the battery and ring gauges through their widgets and their static helpers: caption and
 * font by language and screen height, size limits, value text, the battery's fill rectangle, the
 * ring's arc span and text place, and the cleared state. Cases that build a gauge set the
 * screen-height override and the language property first, because the gauges apply them when built
 * or when a caption is set; cleanup puts both back. The static helpers (textFor, fillRectFor,
 * spanFor, textRectFor) are checked on numbers alone. The widget cases size the picture label
 * before setting a value, since the pixmap and the rectangles follow that label's size.
 */
#include "batteryprogress.h"
#include "karvelresources.h"
#include "ringprogress.h"
#include "screen.h"
#include "testmessages.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

// The battery and load-ratio gauges: captions, sizing for small screens, and what a value
// turns into (numbers, fill, arc), without looking at pixels.
class TestGauges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void caption_data();
    void caption();
    void captionBeforeAnySet();
    void sizing_data();
    void sizing();
    void batteryValue_data();
    void batteryValue();
    void batteryPicture();
    void ringValue_data();
    void ringValue();
    void ringTextPlace_data();
    void ringTextPlace();
    void ringPicture();
    void clearedShowsNoReading();
};

void TestGauges::initTestCase()
{
    initKarvelResources();
}

void TestGauges::cleanup()
{
    // Back to 0 and an invalid language, so a height or a language one case set never reaches the
    // next case's gauges.
    Screen::setAvailableHeightForTesting(0);
    qApp->setProperty("language", QVariant());
}

void TestGauges::caption_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("pointSize");

    // The Chinese caption is chosen only for "cn"; every other language, here "en" and "de", shows
    // the English one.
    QTest::newRow("Chinese") << "cn" << 900 << "Load ratio (%)"
                             << "负载率" << 9;
    // At height 900 an English caption of eleven characters drops to 7 points while the
    // ten-character row keeps 9, so the limit sits at ten characters; at height 1000 the same
    // caption keeps 9.
    QTest::newRow("long English on a small screen") << "en" << 900 << "Battery SOC"
                                                    << "Battery SOC" << 7;
    QTest::newRow("ten characters on a small screen") << "en" << 900 << "Load ratio"
                                                      << "Load ratio" << 9;
    QTest::newRow("long English on a large screen") << "en" << 1000 << "Battery SOC"
                                                    << "Battery SOC" << 9;
    QTest::newRow("other language shows English at 9 points") << "de" << 900 << "Battery SOC"
                                                              << "Battery SOC" << 9;
}

void TestGauges::caption()
{
    QFETCH(QString, language);
    QFETCH(int, screenHeight);
    QFETCH(QString, english);
    QFETCH(QString, shown);
    QFETCH(int, pointSize);

    qApp->setProperty("language", language);
    Screen::setAvailableHeightForTesting(screenHeight);
    RingProgress ring;
    BatteryProgress battery;
    // Both gauges are driven through their Progress base, so the same caption rule is checked once
    // for each kind.
    for (Progress *gauge : std::initializer_list<Progress *>{&ring, &battery}) {
        gauge->setCaption(QStringLiteral("负载率"), english);
        const auto *text = gauge->findChild<QLabel *>(QStringLiteral("lblText"));
        QVERIFY(text);
        QCOMPARE(text->text(), shown);
        QCOMPARE(text->font().pointSize(), pointSize);
    }

    // Translating applies the stored captions for the language now in force.
    qApp->setProperty("language", language == QLatin1String("cn") ? "en" : "cn");
    // Only the ring is translated; the expected text is the other caption of the pair set above.
    ring.translate();
    QCOMPARE(ring.captionText(),
             language == QLatin1String("cn") ? english : QStringLiteral("负载率"));
}

void TestGauges::captionBeforeAnySet()
{
    RingProgress ring;
    // Before any setCaption the ring holds a built-in English caption, and translate with no
    // stored pair empties it rather than keeping it.
    QCOMPARE(ring.captionText(), QStringLiteral("Battery SOC(%)"));
    ring.translate();
    QCOMPARE(ring.captionText(), QString());
}

void TestGauges::sizing_data()
{
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<QSize>("pictureFrame");
    QTest::addColumn<QSize>("gaugeLimit");
    QTest::addColumn<int>("pointSize");

    const QSize unlimited(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // For the battery gauge 999 is still a small screen and 1000 a large one; the small screen
    // also caps the whole gauge at 70 by 90 and drops its caption to 8 points.
    QTest::newRow("small screen") << 999 << QSize(40, 60) << QSize(70, 90) << 8;
    QTest::newRow("large screen") << 1000 << QSize(48, 81) << unlimited << 9;
}

void TestGauges::sizing()
{
    QFETCH(int, screenHeight);
    QFETCH(QSize, pictureFrame);
    QFETCH(QSize, gaugeLimit);
    QFETCH(int, pointSize);

    Screen::setAvailableHeightForTesting(screenHeight);
    qApp->setProperty("language", "en");
    BatteryProgress battery;
    battery.setCaption(QString(), QStringLiteral("SOC"));
    // Shown and exposed first so the resize goes through the layout; QTRY waits because the new
    // limits need not hold right after resize returns.
    battery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&battery));
    battery.resize(120, 110);
    QTRY_COMPARE(battery.findChild<QWidget *>(QStringLiteral("widgetPicP"))->maximumSize(),
                 pictureFrame);
    QCOMPARE(battery.maximumSize(), gaugeLimit);
    QCOMPARE(battery.findChild<QLabel *>(QStringLiteral("lblText"))->font().pointSize(), pointSize);

    // Whichever came last holds: a caption set after the resize brings 9 points back.
    battery.setCaption(QString(), QStringLiteral("SOC"));
    QCOMPARE(battery.findChild<QLabel *>(QStringLiteral("lblText"))->font().pointSize(), 9);
}

void TestGauges::batteryValue_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("fill");

    // fillRectFor(percent, 50, 100) keeps x at 2, makes the width 50 − 3 = 47, takes the height
    // straight from the percent of 100 rows and puts the top at 2 + 100 − height: 42 gives top 60
    // and height 42. The text is padded to three characters.
    QTest::newRow("empty") << 0 << "  0" << QRect(2, 102, 47, 0);
    QTest::newRow("one digit") << 5 << "  5" << QRect(2, 97, 47, 5);
    QTest::newRow("two digits") << 42 << " 42" << QRect(2, 60, 47, 42);
    QTest::newRow("ninety-nine") << 99 << " 99" << QRect(2, 3, 47, 99);
    QTest::newRow("full") << 100 << "100" << QRect(2, 2, 47, 100);
    // Neither end is clamped: 150 puts the top above the picture at −48, and −5 gives a negative
    // height.
    QTest::newRow("above full is not limited") << 150 << "150" << QRect(2, -48, 47, 150);
    QTest::newRow("negative") << -5 << "  -5" << QRect(2, 107, 47, -5);
}

void TestGauges::batteryValue()
{
    QFETCH(int, percent);
    QFETCH(QString, text);
    QFETCH(QRect, fill);

    QCOMPARE(BatteryProgress::textFor(percent), text);
    QCOMPARE(BatteryProgress::fillRectFor(percent, 50, 100), fill);
}

void TestGauges::batteryPicture()
{
    BatteryProgress battery;
    QCOMPARE(battery.percentValue(), 0);
    auto *picture = battery.findChild<QLabel *>(QStringLiteral("lblPic"));
    QVERIFY(picture);
    picture->resize(48, 81);
    battery.setValue(73);
    QCOMPARE(battery.percentValue(), 73);
    QCOMPARE(battery.valueText(), QStringLiteral(" 73"));
    // 73 % of 81 rows is 59, inside the two-pixel edge of the outline.
    QCOMPARE(battery.fillRect(), QRect(2, 24, 45, 59));
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).size(), QSize(48, 81));

    // A register far out of range draws without trouble.
    battery.setValue(65535);
    QCOMPARE(battery.valueText(), QStringLiteral("65535"));
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).size(), QSize(48, 81));
    // The smallest int is kept unchanged as the value; only percentValue is checked for it.
    battery.setValue(std::numeric_limits<int>::min());
    QCOMPARE(battery.percentValue(), std::numeric_limits<int>::min());
}

void TestGauges::ringValue_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("span");
    QTest::addColumn<QString>("text");

    // spanFor counts in sixteenths of a degree, 57.6 per percent as a whole number: 7 gives 403.2,
    // kept as 403, and 100 gives 5760, one full turn.
    QTest::newRow("zero") << 0 << 0 << " 0%";
    QTest::newRow("seven") << 7 << 403 << " 7%";
    QTest::newRow("forty-two") << 42 << 2419 << "42%";
    QTest::newRow("full circle") << 100 << 5760 << "100%";
    QTest::newRow("past a full turn") << 150 << 8640 << "150%";
    // A negative percent gives a negative span, and 65535 gives 3774816, many turns, still within
    // int.
    QTest::newRow("negative runs clockwise") << -10 << -576 << " -10%";
    QTest::newRow("largest register") << 65535 << 3774816 << "65535%";
}

void TestGauges::ringValue()
{
    QFETCH(int, percent);
    QFETCH(int, span);
    QFETCH(QString, text);

    QCOMPARE(RingProgress::spanFor(percent), span);
    QCOMPARE(RingProgress::textFor(percent), text);
}

void TestGauges::ringTextPlace_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("smallScreen");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");

    // A ring of 81 pixels has its centre at 40.
    QTest::newRow("small, one digit") << 9 << true << 26 << 60;
    // Every row's text place starts at 31 and is 20 high, 9 above the centre; on a large screen
    // two digits run from centre − 15 over 36 pixels (25 to 60) and three digits widen to 21..65,
    // while on a small screen each digit count gets its own left edge.
    QTest::newRow("small, two digits") << 10 << true << 28 << 60;
    QTest::newRow("small, three digits") << 100 << true << 25 << 60;
    QTest::newRow("large, two digits") << 99 << false << 25 << 60;
    QTest::newRow("large, three digits") << 100 << false << 21 << 65;
}

void TestGauges::ringTextPlace()
{
    QFETCH(int, percent);
    QFETCH(bool, smallScreen);
    QFETCH(int, left);
    QFETCH(int, right);

    const QRect place = RingProgress::textRectFor(81, percent, smallScreen);
    QCOMPARE(place.left(), left);
    QCOMPARE(place.right(), right);
    QCOMPARE(place.top(), 31);
    QCOMPARE(place.height(), 20);
}

void TestGauges::ringPicture()
{
    // At 1000 the ring is still the small one (a 60 by 60 label, with top and bottom labels
    // hidden); 1001 builds the large one.
    Screen::setAvailableHeightForTesting(1000);
    RingProgress small;
    auto *picture = small.findChild<QLabel *>(QStringLiteral("lblPic"));
    QCOMPARE(picture->minimumSize(), QSize(60, 60));
    QVERIFY(!picture->hasScaledContents());
    QVERIFY(small.findChild<QLabel *>(QStringLiteral("lblTop"))->isHidden());
    QVERIFY(small.findChild<QLabel *>(QStringLiteral("lblBottom"))->isHidden());

    Screen::setAvailableHeightForTesting(1001);
    RingProgress large;
    picture = large.findChild<QLabel *>(QStringLiteral("lblPic"));
    QCOMPARE(picture->minimumSize(), QSize(80, 80));

    // The ring follows the picture label's size at every value and resize.
    picture->resize(120, 95);
    large.setValue(55);
    QCOMPARE(large.value(), 55);
    // 55 × 57.6 = 3168 sixteenths, that is 198 degrees.
    QCOMPARE(large.arcSpan(), 3168);
    QCOMPARE(large.valueText(), QStringLiteral("55%"));
    // The ring is drawn in a square as big as the label's smaller side: 120 by 95 gives 95 by 95.
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).size(), QSize(95, 95));
    // Two digits on a large screen, about the centre (47, 47) of a 95-pixel ring.
    QCOMPARE(large.textRect(), QRect(32, 38, 36, 20));
    // What shows: the ring starts at the top and runs 198 degrees counter-clockwise, past the
    // left and the bottom; the right of the ring keeps the track's light grey.
    const QImage drawn = picture->pixmap(Qt::ReturnByValue).toImage();
    const QColor arc(49, 126, 178);
    const QColor track(233, 234, 236);
    QCOMPARE(drawn.pixelColor(47, 4), arc);
    QCOMPARE(drawn.pixelColor(4, 47), arc);
    QCOMPARE(drawn.pixelColor(47, 90), arc);
    QCOMPARE(drawn.pixelColor(90, 47), track);
    // Inside the ring nothing is drawn, so the pixmap stays transparent there.
    QCOMPARE(drawn.pixelColor(30, 30).alpha(), 0);

    large.show();
    QVERIFY(QTest::qWaitForWindowExposed(&large));
    large.resize(200, 200);
    QTRY_COMPARE(large.size(), QSize(200, 200));
    // The label is 95 pixels wide in the larger gauge and taller than that: the ring is the
    // square its width allows.
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).size(), QSize(95, 95));
    QCOMPARE(large.arcSpan(), 3168);
}

void TestGauges::clearedShowsNoReading()
{
    BatteryProgress battery;
    auto *batteryPicture = battery.findChild<QLabel *>(QStringLiteral("lblPic"));
    batteryPicture->resize(48, 81);
    battery.setValue(73);
    // clear drops the reading but keeps a pixmap of the picture label's size.
    battery.clear();
    QCOMPARE(battery.valueText(), QString());
    QCOMPARE(battery.fillRect().height(), 0);
    // The outline stays: the gauge is there, its reading is not.
    QCOMPARE(batteryPicture->pixmap(Qt::ReturnByValue).size(), QSize(48, 81));
    battery.setValue(5);
    QCOMPARE(battery.valueText(), QStringLiteral("  5"));

    RingProgress ring;
    auto *ringPicture = ring.findChild<QLabel *>(QStringLiteral("lblPic"));
    ringPicture->resize(95, 95);
    ring.setValue(55);
    ring.clear();
    QCOMPARE(ring.arcSpan(), 0);
    QCOMPARE(ring.valueText(), QString());
    QCOMPARE(ringPicture->pixmap(Qt::ReturnByValue).size(), QSize(95, 95));
    // A resize redraws it as it is: still without a reading.
    ring.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ring));
    ring.resize(200, 200);
    QTRY_COMPARE(ring.size(), QSize(200, 200));
    QCOMPARE(ring.valueText(), QString());
    // setValue(0) after clear shows " 0%", so a cleared ring and a ring at zero differ by their
    // text.
    ring.setValue(0);
    QCOMPARE(ring.valueText(), QStringLiteral(" 0%"));
}

KARVEL_TEST_MAIN(TestGauges)
#include "tst_gauges.moc"
