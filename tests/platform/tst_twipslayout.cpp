#include "platform/TwipsLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace qm;

class tst_twipslayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fitCaptionsStretchesTheWindowForItsFont_data();
    void fitCaptionsStretchesTheWindowForItsFont();
    void fitCaptionsGivesLaidOutAndWrappedCaptionsTheirRoom();
    void fitCaptionsCountsTheTextsOfBoxes();
    void fitCaptionsClearsFrameCaptions();
    void fitCaptionsKeepsTheWindowWithinTheArea_data();
    void fitCaptionsKeepsTheWindowWithinTheArea();
    void fitCaptionsGrowsNoHigherThanItsCaptionsNeed();
};

void tst_twipslayout::fitCaptionsStretchesTheWindowForItsFont_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("small") << 8;
    QTest::newRow("wider") << 13;
    QTest::newRow("much wider") << 24;
}

// A window placed in pixels for a small font: a label with a box close beside it, and a check box
// in a frame.
void tst_twipslayout::fitCaptionsStretchesTheWindowForItsFont()
{
    QFETCH(int, pixelSize);
    QWidget window;
    QFont font = window.font();
    font.setPixelSize(pixelSize);
    window.setFont(font);
    window.setFixedSize(300, 120);
    auto* label = new QLabel(QStringLiteral("Only Need to answer:"), &window);
    label->setGeometry(8, 10, 88, 17);
    auto* box = new QLineEdit(&window);
    box->setGeometry(96, 8, 49, 21);
    auto* frame = new QGroupBox(&window);
    frame->setGeometry(150, 0, 150, 60);
    auto* check = new QCheckBox(QStringLiteral("Display in &HTML"), frame);
    check->setGeometry(10, 20, 112, 19);

    const qm::Stretch stretch = qm::fitCaptions(window, QSize(4000, 4000));

    QVERIFY(label->width() >= label->sizeHint().width());
    QVERIFY(label->height() >= label->sizeHint().height());
    for (const QWidget* control : {static_cast<QWidget*>(box), static_cast<QWidget*>(check)}) {
        QCOMPARE(qm::captionStretch(*control), 1.0);
        QCOMPARE(qm::captionStretchDown(*control, control->width()), 1.0);
    }
    // Neighbours keep their order and stay apart; the window grows with its controls.
    QVERIFY(box->x() > label->geometry().right());
    QVERIFY(frame->x() > box->geometry().right());
    QCOMPARE(frame->geometry().right(), window.width() - 1);
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.height(), int(std::lround(120 * stretch.down)));
    if (pixelSize == 8) {
        QCOMPARE(window.size(), QSize(300, 120));
        QCOMPARE(check->geometry(), QRect(10, 20, 112, 19));
    }
}

// A frame whose layout needs more room than it was drawn with gets it, and a caption that wraps
// gets the height its lines take; what the layout places follows the layout.
void tst_twipslayout::fitCaptionsGivesLaidOutAndWrappedCaptionsTheirRoom()
{
    QWidget window;
    window.setFixedSize(200, 100);
    auto* wrapped = new QLabel(QStringLiteral("A caption far too long for its place, which wraps"), &window);
    wrapped->setWordWrap(true);
    wrapped->setGeometry(8, 8, 60, 40);
    auto* frame = new QGroupBox(&window);
    frame->setGeometry(8, 50, 100, 40);
    auto* laidOut = new QLabel(QStringLiteral("Another caption far too long for its frame"));
    (new QVBoxLayout(frame))->addWidget(laidOut);
    qm::fitCaptions(window, QSize(4000, 4000));
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(wrapped->height() >= wrapped->heightForWidth(wrapped->width()));
    QVERIFY(frame->width() >= frame->minimumSizeHint().width());
    QVERIFY(frame->height() >= frame->minimumSizeHint().height());
    QVERIFY(laidOut->width() >= laidOut->sizeHint().width());
    QVERIFY(frame->geometry().contains(laidOut->geometry().translated(frame->pos())));
    QVERIFY(frame->y() > wrapped->geometry().bottom());
}

// The texts a combo box lists and a read-only box shows count as captions; what is typed in a
// box that can be edited does not.
void tst_twipslayout::fitCaptionsCountsTheTextsOfBoxes()
{
    QWidget window;
    window.setFixedSize(200, 80);
    auto* list = new QComboBox(&window);
    list->setGeometry(8, 8, 120, 21);
    list->addItems({QStringLiteral("Short"), QStringLiteral("Variable - Current question's custom field")});
    auto* shown = new QLineEdit(QStringLiteral("Server Mode: Normal, and then some more"), &window);
    shown->setReadOnly(true);
    shown->setGeometry(8, 40, 60, 21);
    auto* typed = new QLineEdit(QStringLiteral("A name typed by the operator, far too long"), &window);
    typed->setGeometry(130, 40, 60, 21);
    QVERIFY(qm::captionStretch(*list) > 1 && qm::captionStretch(*shown) > 1);
    QCOMPARE(qm::captionStretch(*typed), 1.0);
    qm::fitCaptions(window, QSize(4000, 4000));
    QVERIFY(window.width() > 200);
    QCOMPARE(qm::captionStretch(*list), 1.0);
    QCOMPARE(qm::captionStretch(*shown), 1.0);
    QVERIFY(list->width() >
            qm::textBoxWidth(*list, {QStringLiteral("Variable - Current question's custom field")}) - 1);
}

// A frame's caption takes the room its font needs above the controls in the frame: they move
// down, and so does what lies below the frame, while what lies above stays.
void tst_twipslayout::fitCaptionsClearsFrameCaptions()
{
    QWidget window;
    QFont font = window.font();
    font.setPixelSize(20);
    window.setFont(font);
    window.setFixedSize(300, 200);
    auto* above = new QCheckBox(QStringLiteral("x"), &window);
    above->setGeometry(8, 0, 30, 30);
    auto* frame = new QGroupBox(QStringLiteral("Question Type && Question"), &window);
    frame->setGeometry(8, 40, 284, 100);
    auto* inside = new QWidget(frame);
    inside->setGeometry(8, 6, 268, 40);
    auto* below = new QWidget(&window);
    below->setGeometry(8, 150, 284, 40);

    qm::fitCaptions(window, QSize(4000, 4000));

    const QRect caption = qm::frameCaptionRect(*frame);
    QVERIFY(inside->y() > caption.bottom());
    const int moved = inside->y() - 6;
    QCOMPARE(frame->height(), 100 + moved);
    QCOMPARE(below->y(), 150 + moved);
    QCOMPARE(window.height(), 200 + moved);
    QCOMPARE(above->y(), 0);
    QCOMPARE(frame->y(), 40);
}

void tst_twipslayout::fitCaptionsKeepsTheWindowWithinTheArea_data()
{
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<QSize>("drawn");
    QTest::newRow("fixed, too large") << false << QSize(500, 400);
    QTest::newRow("fixed, too high") << false << QSize(250, 400);
    QTest::newRow("resizable, too large") << true << QSize(500, 400);
}

// A window larger than the area it may take is held to it: a fixed window keeps its controls at
// their places in a scroll area, a resizable one is made smaller.
void tst_twipslayout::fitCaptionsKeepsTheWindowWithinTheArea()
{
    QFETCH(bool, resizable);
    QFETCH(QSize, drawn);
    const QSize area(300, 200);
    QWidget window;
    if (resizable)
        window.resize(drawn);
    else
        window.setFixedSize(drawn);
    const QRect cornerPlace(drawn.width() - 100, drawn.height() - 40, 90, 30);
    auto* corner = new QCheckBox(QStringLiteral("Far corner"), &window);
    corner->setGeometry(cornerPlace);
    auto* hidden = new QCheckBox(QStringLiteral("Hidden"), &window);
    hidden->setGeometry(8, 8, 90, 30);
    hidden->hide();

    qm::fitCaptions(window, area);
    window.show();

    QVERIFY(window.width() <= area.width() && window.height() <= area.height());
    auto* scroller = window.findChild<QScrollArea*>();
    QCOMPARE(scroller != nullptr, !resizable);
    QCOMPARE(corner->geometry(), cornerPlace);
    QVERIFY(corner->isVisible() && !hidden->isVisible());
    if (resizable) {
        QCOMPARE(window.size(), area);
        return;
    }
    // Only as high as the area, it takes the width of the scroll bar beside its controls.
    const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QCOMPARE(window.size(),
             drawn.width() + bar <= area.width() ? QSize(drawn.width() + bar, area.height()) : area);
    QCOMPARE(scroller->geometry(), window.rect());
    QCOMPARE(scroller->widget()->size(), drawn);
    QCOMPARE(corner->parentWidget(), scroller->widget());
    // Scrolled to, the far corner shows within the window.
    scroller->ensureWidgetVisible(corner);
    QVERIFY(scroller->viewport()->rect().contains(
        QRect(corner->mapTo(scroller->viewport(), QPoint()), corner->size())));
}

// Heights are worked out at the widths the window is stretched to: a wrapped label that needs a
// second line only at its drawn width needs none once the window is wider.
void tst_twipslayout::fitCaptionsGrowsNoHigherThanItsCaptionsNeed()
{
    QWidget window;
    window.setFixedSize(300, 100);
    const QString words = QStringLiteral("Seven words that fit on one line");
    auto* label = new QLabel(words, &window);
    label->setWordWrap(true);
    const int oneLine = label->fontMetrics().horizontalAdvance(words);
    label->setGeometry(8, 8, oneLine / 2, label->fontMetrics().height() + 2);
    auto* button = new QPushButton(QStringLiteral("A caption far wider than its button"), &window);
    button->setGeometry(8 + oneLine / 2 + 4, 8, 20, label->fontMetrics().height() + 12);
    QVERIFY(qm::captionStretch(*button) * (oneLine / 2) > oneLine + 4);

    const qm::Stretch stretch = qm::fitCaptions(window, QSize());

    QCOMPARE(stretch.down, 1.0);
    QCOMPARE(window.height(), 100);
    QVERIFY(label->heightForWidth(label->width()) <= label->height());
}

QTEST_MAIN(tst_twipslayout)
#include "tst_twipslayout.moc"
