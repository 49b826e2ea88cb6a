#include "gui/progress_bar.h"
#include "gui/progress_canvas.h"

#include <QtTest>

namespace {

int bar_width(const ProgressCanvas& canvas)
{
    int width = -1, chunks = 0;
    for (const auto& item : canvas.items()) {
        if (item.tag == "bar_chunk") {
            width = static_cast<int>(item.x2);
            ++chunks;
            if (item.x1 != 1 || item.y1 != 1 || item.y2 != 19)
                return -2;
        }
    }
    return chunks > 1 ? -3 : (chunks == 0 ? 0 : width);
}

int count_tag(const ProgressCanvas& canvas, const QString& tag)
{
    return static_cast<int>(std::count_if(canvas.items().begin(), canvas.items().end(),
                                          [&](const auto& item) { return item.tag == tag; }));
}

} // namespace

class ProgressBarTest : public QObject {
    Q_OBJECT
private slots:
    void width_follows_value_and_maximum_data()
    {
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("width");
        QTest::newRow("1 of 3") << 3.0 << 1.0 << 250;
        QTest::newRow("3 of 4 truncates") << 4.0 << 3.0 << 562;
        QTest::newRow("1 of 750") << 750.0 << 1.0 << 1;
        QTest::newRow("1 of 1000 draws nothing") << 1000.0 << 1.0 << 0;
        QTest::newRow("7 of 7") << 7.0 << 7.0 << 750;
        QTest::newRow("8 of 7 is full") << 7.0 << 8.0 << 750;
        QTest::newRow("zero") << 10.0 << 0.0 << 0;
        QTest::newRow("negative") << 10.0 << -3.0 << 0;
        QTest::newRow("maximum 0 counts as 1") << 0.0 << 0.0 << 0;
        QTest::newRow("maximum 0, value 1") << 0.0 << 1.0 << 750;
    }

    void width_follows_value_and_maximum()
    {
        QFETCH(double, maximum);
        QFETCH(double, value);
        QFETCH(int, width);
        ProgressCanvas canvas;
        CanvasProgressBarProxy bar(&canvas);
        bar.configure(maximum, value);
        QCOMPARE(bar_width(canvas), width);
        QCOMPARE(count_tag(canvas, "bar_highlight"), width > 0 ? 1 : 0);
        QVERIFY(bar.get("maximum") >= 1);
    }

    void keys_and_redraws()
    {
        ProgressCanvas canvas;
        canvas.create_line(0, 0, 750, 0, Qt::gray);
        CanvasProgressBarProxy bar(&canvas);
        QCOMPARE(bar.get("maximum"), 100.0);
        QCOMPARE(bar.get("value"), 0.0);
        QCOMPARE(bar.get("colour"), 0.0);
        QCOMPARE(canvas.items().size(), size_t(1)); // construction draws nothing

        bar.set("maximum", 4);
        bar.set("value", 2);
        QCOMPARE(bar_width(canvas), 375);
        bar.set("maximum", 8); // the old bar stays until the next value
        QCOMPARE(bar_width(canvas), 375);
        bar.set("value", 2);
        QCOMPARE(bar_width(canvas), 187);
        bar.set("colour", 5); // ignored
        bar.configure(std::nullopt, 8);
        QCOMPARE(bar_width(canvas), 750);
        QCOMPARE(count_tag(canvas, "bar_highlight"), 1);
        bar.config(-5);
        QCOMPARE(bar.get("maximum"), 1.0);
        bar.set("value", 0);
        QCOMPARE(canvas.items().size(), size_t(1)); // only the border line is left
    }
};

QTEST_MAIN(ProgressBarTest)
#include "progress_bar_test.moc"
