#include "support/qt_test_main.h"
#include "gui/progress_bar.h"
#include "gui/progress_section.h"
#include "gui/window_parts.h"

#include <QLabel>
#include <QtTest>

class ProgressBarTest : public QObject {
    Q_OBJECT
private slots:
    void width_follows_value_and_maximum_data()
    {
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("width");
        QTest::newRow("1 of 3") << 3.0 << 1.0 << 250;
        // 3 / 4 of the full 750 pixels is 562.5, and the fraction is dropped.
        QTest::newRow("3 of 4 truncates") << 4.0 << 3.0 << 562;
        QTest::newRow("1 of 750") << 750.0 << 1.0 << 1;
        QTest::newRow("1 of 1000 draws nothing") << 1000.0 << 1.0 << 0;
        QTest::newRow("7 of 7") << 7.0 << 7.0 << 750;
        QTest::newRow("8 of 7 is full") << 7.0 << 8.0 << 750;
        QTest::newRow("zero") << 10.0 << 0.0 << 0;
        QTest::newRow("negative") << 10.0 << -3.0 << 0;
        QTest::newRow("maximum 0 counts as 1") << 0.0 << 0.0 << 0;
        // With the maximum taken as 1, the share is 1 / 1 and the band is full, where a real 0
        // would mean a division by zero.
        QTest::newRow("maximum 0, value 1") << 0.0 << 1.0 << 750;
    }

    void width_follows_value_and_maximum()
    {
        QFETCH(double, maximum);
        QFETCH(double, value);
        QFETCH(int, width);
        QCOMPARE(ProgressBar::bar_width(maximum, value), width);
    }

    // The label and the bar always show the same pair, and the band is drawn
    // where the rule says, on a canvas wider than the full band.
    void section_shows_label_and_bar_together()
    {
        ProgressSection section;
        section.resize(800, 120);
        QCOMPARE(section.progress_text(), QString("0 / 0"));
        auto* bar = part<ProgressBar>(section, "progress");
        QCOMPARE(bar->maximum(), 100.0);

        section.show_progress(3, 4);
        QCOMPARE(section.progress_text(), QString("3 / 4"));
        QCOMPARE(bar->value(), 3.0);
        QCOMPARE(bar->maximum(), 4.0);
        section.show();
        const QImage image = bar->grab().toImage();
        QCOMPARE(image.pixelColor(300, 10), QColor(0x00, 0x66, 0xFF));   // band
        QCOMPARE(image.pixelColor(300, 3), QColor(0x66, 0xA3, 0xFF));    // its lighter top
        QCOMPARE(image.pixelColor(600, 10), QColor(0xE2, 0xE8, 0xF0));   // beyond 562: empty

        section.show_progress(0, 0);
        QCOMPARE(section.progress_text(), QString("0 / 0"));
        // The label keeps the raw 0, while the bar holds the raised maximum.
        QCOMPARE(bar->maximum(), 1.0);
    }
};

BRENVIK_QTEST_MAIN(ProgressBarTest)
#include "progress_bar_test.moc"
