/*
 * Checks the trigger picture set. Numbers outside 1..Count must give null icons, and each number
 * in range must give its own 16x16 picture plus a different adding variant. Node kinds must differ
 * in outline at 16 and 32 pixels, and the three page states must differ in grey level.
 */
#include "triggers/TriggerImages.h"

#include <QImage>
#include <QTest>

namespace {

// The pixels a picture covers, whatever their colour.
QImage outline(const QIcon& icon, int size)
{
    // Converting to ARGB32 lets qAlpha read each pixel's coverage whatever the pixmap's own
    // format. Alpha above 64 of 255 counts as covered, so faint antialiased edges stay out of the
    // outline.
    const QImage picture = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage mask(picture.size(), QImage::Format_Mono);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            mask.setPixel(x, y, qAlpha(picture.pixel(x, y)) > 64 ? 1 : 0);
    }
    return mask;
}

} // namespace

class tst_triggerimages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyNumberHasItsOwnPicture();
    void nodeKindsDifferInShape_data();
    void nodeKindsDifferInShape();
};

void tst_triggerimages::everyNumberHasItsOwnPicture()
{
    // Numbers are 1-based: 0 and Count + 1 sit just outside the range on either side.
    QVERIFY(TriggerImages::Icon(0).isNull());
    QVERIFY(TriggerImages::Icon(TriggerImages::Count + 1).isNull());
    QList<QImage> pictures;
    for (int number = 1; number <= TriggerImages::Count; ++number) {
        const QImage picture = TriggerImages::Icon(number).pixmap(16, 16).toImage();
        QCOMPARE(picture.size(), QSize(16, 16));
        // Each picture is compared against every earlier one, so any two numbers with identical
        // pixels fail, naming the later number.
        QVERIFY2(!pictures.contains(picture), qPrintable(QString::number(number)));
        pictures.append(picture);
        // The toolbar's adding buttons show the same picture with a sign on it.
        QVERIFY(TriggerImages::AddIcon(number).pixmap(16, 16).toImage() != picture);
    }
}

void tst_triggerimages::nodeKindsDifferInShape_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
}

// Told apart by outline, not by colour alone; the three states of a trigger by their grey levels.
void tst_triggerimages::nodeKindsDifferInShape()
{
    QFETCH(int, size);
    using namespace TriggerImages;
    const int kinds[] = {Folder, Page, Event, Condition, Action, Timer};
    for (int a : kinds) {
        for (int b : kinds) {
            // a < b visits each unordered pair once and never compares a kind with itself.
            if (a < b)
                QVERIFY2(outline(Icon(a), size) != outline(Icon(b), size),
                         qPrintable(QStringLiteral("%1 and %2").arg(a).arg(b)));
        }
    }
    // Grey conversion drops hue, so these checks pass only if the page states differ in
    // brightness, not just in colour.
    const auto grey = [size](int number) {
        return Icon(number).pixmap(size, size).toImage().convertToFormat(QImage::Format_Grayscale8);
    };
    QVERIFY(grey(Page) != grey(PageOff));
    QVERIFY(grey(Page) != grey(Page3));
    QVERIFY(grey(PageOff) != grey(Page3));
}

QTEST_MAIN(tst_triggerimages)
#include "tst_triggerimages.moc"
