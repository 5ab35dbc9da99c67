// The shared screen elements, as real widgets offscreen: the button's sizes and content,
// the filter field's reporting, the label/value line, and the zoomable picture's limits and
// steps under real wheel and double-click events.

#include "util/focus_handle.h"
#include "util/text_holder.h"
#include "widgets/button.h"
#include "widgets/icons.h"
#include "widgets/input_text.h"
#include "widgets/metrics.h"
#include "widgets/notice.h"
#include "test_clock.h"
#include "widgets/rich_text_generator.h"
#include "widgets/theme.h"
#include "widgets/zoomable_image_view.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTextDocument>
#include <QWheelEvent>
#include <QtTest>

namespace {

// The bounding box of the white pixels of a grab: what a button draws in white.
QRect whiteBox(const QImage &image)
{
    // A default QRect is null, and united() with a null rectangle returns the other one, so the
    // first white pixel starts the box. With no white pixel at all the null rectangle is returned,
    // which callers test with isValid() or isNull(). The threshold of 235 leaves out edge pixels
    // blended with a darker background, so the box can be slightly tighter than the drawn shape.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 235 && c.green() > 235 && c.blue() > 235)
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

// A plain opaque image, since the zoom tests depend only on its size.
QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// Sends one wheel event at the view's centre, however many notches it carries: 3 gives an angle
// delta of 360, and a negative count turns the other way. sendEvent() delivers synchronously and
// doesn't take ownership, so the event can live on the stack and the caller can read the new scale
// at once.
void wheel(QWidget *view, int notches)
{
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data runs before its namesake and
// supplies its rows. The tests share no members: each builds its own widgets, so they don't depend
// on their order.
class TstWidgets : public QObject
{
    Q_OBJECT

private slots:
    void buttonSizes_data()
    {
        // The values of each row below must follow the order and types of these columns, and
        // QFETCH must name the same types.
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("paddingVertical");
        QTest::addColumn<int>("paddingHorizontal");
        QTest::addColumn<int>("fontSize");
        QTest::newRow("compact") << true << 5 << 15 << 15;
        QTest::newRow("large") << false << 10 << 20 << 25;
    }

    void buttonSizes()
    {
        QFETCH(bool, compact);
        QFETCH(int, paddingVertical);
        QFETCH(int, paddingHorizontal);
        QFETCH(int, fontSize);
        Button button(QStringLiteral("ACTUALIZAR VISITANTES"), {}, compact);
        // Starting from the face's own font keeps its family, while size and weight are forced to
        // the expected values. The expected size is then measured apart from the button's own
        // sizeHint().
        QFont caption = button.face()->font();
        caption.setPixelSize(fontSize);
        caption.setWeight(QFont::Bold);
        const QFontMetrics metrics(caption);
        // Padding counts on both sides: the compact row expects the caption's advance plus 30 by
        // the font height plus 10, the large row plus 40 and plus 20.
        QCOMPARE(button.face()->sizeHint(),
                 QSize(2 * paddingHorizontal + metrics.horizontalAdvance(QStringLiteral("ACTUALIZAR VISITANTES")),
                       2 * paddingVertical + metrics.height()));
        QCOMPARE(button.face()->accessibleName(), QStringLiteral("ACTUALIZAR VISITANTES"));
    }

    void buttonMarginsAndAction()
    {
        int presses = 0;
        Button button(QStringLiteral("ACTUALIZAR VISITANTES"), [&] { ++presses; }, false, {}, {30, 0, 30, 0});
        // At exactly its size hint the button has no spare room, so the distances measured below
        // are the margins alone.
        button.resize(button.sizeHint());
        button.show();
        QCOMPARE(button.face()->geometry().left(), 30);
        // QRect::right() is left + width - 1, hence the extra -1: in a button 300 wide, a face
        // covering 30 to 269 leaves 300 - 269 - 1 = 30.
        QCOMPARE(button.width() - button.face()->geometry().right() - 1, 30);
        QCOMPARE(button.face()->geometry().top(), 0);
        QTest::mouseClick(button.face(), Qt::LeftButton);
        QTest::keyClick(button.face(), Qt::Key_Space);
        // One press from the mouse and one from the space bar, so both routes must call the action
        // exactly once.
        QCOMPARE(presses, 2);
    }

    // An icon alone stands in the middle; with a caption it stands at the left, five pixels
    // before the caption, which is centred in the rest.
    void buttonContent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("icon");
        QTest::newRow("icon alone") << "" << true;
        QTest::newRow("caption alone") << "Reg. salida" << false;
        QTest::newRow("icon and caption") << "Reg. salida" << true;
    }

    void buttonContent()
    {
        QFETCH(QString, text);
        QFETCH(bool, icon);
        ButtonFace face(text, icon ? Icons::exit(Theme::onPrimary()) : QIcon(), true);
        // The 60 extra pixels make the two layouts distinguishable: centred content moves 30
        // pixels to the right, while content held at the left stays at the padding.
        face.resize(face.sizeHint().width() + 60, face.sizeHint().height());
        const QRect white = whiteBox(face.grab().toImage());
        // Without this check a face that drew nothing white would give a null box, and the
        // positions below would mean nothing.
        QVERIFY(white.isValid());
        const int middle = face.width() / 2;
        if (!icon || text.isEmpty()) {
            QVERIFY2(std::abs(white.center().x() - middle) <= 2, qPrintable(QString::number(white.center().x())));
        } else {
            // With the padding of 15 that the compact row of buttonSizes expects, white must begin
            // by pixel 18; a centred icon and caption would begin near 45.
            QVERIFY2(white.left() <= Metrics::kCompactButton.paddingHorizontal + 3, qPrintable(QString::number(white.left())));
        }
        if (icon && !text.isEmpty()) {
            // No gap is added when there is nothing to part.
            ButtonFace iconOnly(QString(), Icons::exit(Theme::onPrimary()), true);
            ButtonFace textOnly(text, QIcon(), true);
            // Each single hint includes both side paddings, so their sum has one pair too many.
            // For an icon i and a caption t wide, with padding 15 and gap 5: (i + 30) + (t + 30) -
            // 30 + 5 = i + t + 35.
            QCOMPARE(face.sizeHint().width(), iconOnly.sizeHint().width() + textOnly.sizeHint().width()
                                                  - 2 * Metrics::kCompactButton.paddingHorizontal
                                                  + Metrics::kButtonIconGap);
        }
    }

    void inputTextReportsTypingOnly()
    {
        // The holder, the handle and the list are declared before the field, so they're destroyed
        // after it and the references it receives stay valid throughout.
        TextHolder holder;
        FocusHandle focus;
        QStringList reported;
        InputText field({.label = QStringLiteral("Filtrar por nombre/dirección/placa/razón"),
                         .leadingIcon = Icons::search(Theme::primaryDark()),
                         .onTextChanged = [&](const QString &text) { reported << text; }},
                        holder, focus);
        field.show();
        QTest::keyClicks(field.editor(), QStringLiteral("ab"));
        QCOMPARE(reported, (QStringList{"a", "ab"}));
        QCOMPARE(holder.text(), QStringLiteral("ab"));
        QTest::keyClick(field.editor(), Qt::Key_Backspace);
        QTest::keyClick(field.editor(), Qt::Key_Backspace);
        // Each keystroke reports the whole text, and emptying the field is reported too, as an
        // empty string.
        QCOMPARE(reported, (QStringList{"a", "ab", "a", ""}));

        reported.clear();
        // Text set through the holder must reach the editor without calling onTextChanged.
        holder.setText(QStringLiteral("puesto por el programa"));
        QCOMPARE(field.editor()->text(), QStringLiteral("puesto por el programa"));
        QCOMPARE(reported, QStringList());

        // A widget has keyboard focus only while its window is active, so hasFocus() would stay
        // false without this activation and wait.
        QApplication::setActiveWindow(&field);
        QVERIFY(QTest::qWaitForWindowActive(&field));
        // Focus is dropped first, so that having it afterwards can only come from the request.
        // QTRY_VERIFY allows for the focus arriving through the event loop.
        field.editor()->clearFocus();
        focus.requestFocus();
        QTRY_VERIFY(field.editor()->hasFocus());
        // Released: the field no longer answers the handle.
        field.editor()->clearFocus();
        focus.release();
        focus.requestFocus();
        // Runs the event loop briefly, so that a focus change still queued would show before the
        // check.
        QTest::qWait(20);
        QVERIFY(!field.editor()->hasFocus());
    }

    void richTextLine_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("plain");
        QTest::newRow("label and value") << "Tipo:" << "Proveedor" << "Tipo: Proveedor";
        // The separating space stays even when no value follows it.
        QTest::newRow("empty value") << "Comentario:" << "" << "Comentario: ";
        // The value has to be escaped: inserted raw, the tags would be parsed as markup and the
        // plain text would read "Visita a: Casa & 5".
        QTest::newRow("markup from the server stays text") << "Visita a:" << "<b>Casa</b> & 5" << "Visita a: <b>Casa</b> & 5";
    }

    void richTextLine()
    {
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(QString, plain);
        RichTextGenerator line(label, value);
        QTextDocument document;
        // Parsing the generated markup and reading it back as plain text checks what a reader
        // sees, not the exact tags used.
        document.setHtml(line.text());
        QCOMPARE(document.toPlainText(), plain);
        QCOMPARE(line.font().pixelSize(), 15);
        QVERIFY(line.wordWrap());
        // The label is bold, the value normal weight.
        QTextCursor cursor(&document);
        // charFormat() describes the character before the cursor, so position 1 is the label's
        // first character. The bold may come from the markup or from the widget's own font.
        cursor.setPosition(1);
        QCOMPARE(cursor.charFormat().fontWeight() >= QFont::Bold || line.font().bold(), true);
        if (!value.isEmpty()) {
            // Skips the label and the space to stand just after the value's first character:
            // "Tipo:" has 5 characters, so position 7 describes the "P" of "Proveedor".
            cursor.setPosition(label.size() + 2);
            QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Normal));
        }
    }

    // (picture, limits, events) -> the scale after each event. "2" is a double click, "+N"
    // and "-N" are N notches of the wheel.
    void zoomSteps_data()
    {
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<bool>("snapshot"); // the camera panel's limits; else the picture page's
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QList<double>>("scales");
        const QSize wide(800, 400); // in 400 x 300: contain 0.5, cover 0.75, own size 1
        QTest::newRow("fitted, covering, own size, fitted") << wide << false << QStringList{"2", "2", "2"}
                                                            << QList<double>{0.75, 1.0, 0.5};
        // 100 x 50 in 400 x 300 gives contain 4 and cover 6. Its own size, 1, lies below the
        // minimum, so the double click goes from 6 straight back to 4.
        QTest::newRow("a small picture skips its own size") << QSize(100, 50) << false << QStringList{"2", "2"}
                                                             << QList<double>{6.0, 4.0};
        // Unlimited, 40 notches would give 0.5 * 1.15^40, about 134; the limit is 50 * 0.5 = 25.
        QTest::newRow("the wheel stops at 50 times fitted") << wide << false << QStringList{"+40"} << QList<double>{25.0};
        // Each notch multiplies by 1.15, so two give about 0.661; thirty back would go far below
        // 0.5 and stop there.
        QTest::newRow("never smaller than fitted") << wide << false << QStringList{"+2", "-30"} << QList<double>{0.5 * 1.15 * 1.15, 0.5};
        // Three notches give about 0.760, which is none of the double click's stops. The next
        // double click returns to fitted rather than going on to 1, and the one after it starts
        // the cycle again.
        QTest::newRow("after the wheel, back to fitted") << wide << false << QStringList{"+3", "2", "2"}
                                                         << QList<double>{0.5 * std::pow(1.15, 3), 0.5, 0.75};
        // Here the maximum is measured from cover: 2 * 0.75 = 1.5.
        QTest::newRow("snapshot: at most twice covering") << wide << true << QStringList{"+40"} << QList<double>{1.5};
        QTest::newRow("snapshot: the same steps") << wide << true << QStringList{"2", "2", "2"}
                                                  << QList<double>{0.75, 1.0, 0.5};
    }

    void zoomSteps()
    {
        QFETCH(QSize, pictureSize);
        QFETCH(bool, snapshot);
        QFETCH(QStringList, events);
        QFETCH(QList<double>, scales);
        // Each limit is a factor and the base it multiplies: first the minimum, then the maximum.
        const ScaleLimits limits = snapshot ? ScaleLimits{1.0, ScaleLimits::Base::Contain, 2.0, ScaleLimits::Base::Cover}
                                            : ScaleLimits{1.0, ScaleLimits::Base::Contain, 50.0, ScaleLimits::Base::Contain};
        ZoomableImageView view(limits);
        // The expected scales in the rows are worked out for this size, so the two must change
        // together.
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setImage(picture(pictureSize));
        QCOMPARE(view.scale(), view.containScale());
        // Fitted and centred at first.
        const QSizeF shown = QSizeF(pictureSize) * view.scale();
        // The wide picture shows as 400 x 200, giving the offset (0, 50); so does the small one at
        // scale 4.
        QCOMPARE(view.offset(), QPointF((400 - shown.width()) / 2, (300 - shown.height()) / 2));
        // The view keeps its state between events, so each expected scale depends on those before
        // it, and a row needs one scale per event.
        for (int i = 0; i < events.size(); ++i) {
            const QString &event = events[i];
            // Anything but "2" is a notch count; toInt() accepts the leading sign, so "+40" is 40
            // and "-30" is -30.
            if (event == QLatin1String("2"))
                QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(200, 150));
            else
                wheel(&view, event.toInt());
            QVERIFY2(qFuzzyCompare(view.scale(), scales[i]),
                     qPrintable(QStringLiteral("after %1: %2, expected %3").arg(event).arg(view.scale()).arg(scales[i])));
        }
    }

    void dragMovesAZoomedPictureWithinItsEdges()
    {
        ZoomableImageView view({1.0, ScaleLimits::Base::Contain, 50.0, ScaleLimits::Base::Contain});
        view.resize(400, 300);
        view.show();
        view.setImage(picture(QSize(800, 400)));
        QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(200, 150)); // covering: 600 x 300
        const QPointF before = view.offset();
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseMove(&view, QPoint(150, 150));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(150, 150));
        // The covering picture is 200 pixels wider than the view, so x can run from -200 to 0.
        // From the centred -100 a drag of 50 to the left fits, and the picture follows the mouse
        // one to one.
        QCOMPARE(view.offset().x(), before.x() - 50);
        // Dragged far: the picture's edge stops at the view's.
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseMove(&view, QPoint(-600, 150));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(-600, 150));
        // The right edges meet at -200, although the mouse moved 800 pixels.
        QCOMPARE(view.offset().x(), 400.0 - 600.0);
    }

    void loadingAndFailure()
    {
        ZoomableImageView view({1.0, ScaleLimits::Base::Contain, 50.0, ScaleLimits::Base::Contain});
        view.resize(200, 200);
        view.setLoading(0.5);
        QCOMPARE(view.state(), ZoomableImageView::State::Loading);
        const QImage loading = view.grab().toImage();
        QVERIFY(loading.pixelColor(100, 91) != QColor(Qt::black)); // the ring, in the middle
        // A null image ends the loading state and puts the view into Failed.
        view.setImage(QImage()); // bytes that did not decode
        QCOMPARE(view.state(), ZoomableImageView::State::Failed);
        const QImage failed = view.grab().toImage();
        QCOMPARE(failed.pixelColor(5, 5), QColor(Qt::black));
        QVERIFY(whiteBox(failed).isNull()); // grey, not white
        // Looks for any fairly bright pixel in the 40 x 40 square at the centre. Together with the
        // absence of white above, this shows the failure mark is drawn in a middling tone. The
        // search stops at the first hit.
        bool grey = false;
        for (int x = 80; x < 120 && !grey; ++x)
            for (int y = 80; y < 120 && !grey; ++y)
                grey = failed.pixelColor(x, y).red() > 100;
        QVERIFY(grey);
    }

    // A notice goes by itself after its time on the program's clock; a new one replaces it
    // and starts its time again. It is an alert to a screen reader and never takes the focus.
    void aNoticeGoesByItself()
    {
        // The clock and its registration are declared before the host, so they outlive the notice
        // that runs on them. Time moves only through advance(), so the test needs no real waiting.
        ManualClock clock;
        const Clock::Registration liveClock(clock);
        QWidget host;
        host.resize(400, 200);
        auto *field = new QLineEdit(&host);
        auto *notice = new Notice(&host);
        host.show();
        field->setFocus();
        // Showing a parent also shows its children unless they were explicitly hidden, so the
        // notice must have hidden itself.
        QVERIFY(!notice->isVisible());
        notice->showMessage(QStringLiteral("Salida registrada: Ana"));
        QVERIFY(notice->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(notice)->role(), QAccessible::AlertMessage);
        QCOMPARE(QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Name), QStringLiteral("Salida registrada: Ana"));
        QCOMPARE(notice->focusPolicy(), Qt::NoFocus);
        clock.advance(Notice::kShown - std::chrono::milliseconds(100));
        QVERIFY(notice->isVisible());
        notice->showMessage(QStringLiteral("Salida registrada: Luis"));
        clock.advance(Notice::kShown - std::chrono::milliseconds(100));
        // Almost two full periods have passed since the first message, so the notice is still here
        // only because the second message restarted its time.
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Salida registrada: Luis"));
        // Brings the second message to 100 ms past its time.
        clock.advance(std::chrono::milliseconds(200));
        QVERIFY(!notice->isVisible());
        // A duration of zero means no time limit: the notice is still up after ten normal periods.
        notice->showMessage(QStringLiteral("fija"), std::chrono::milliseconds(0));
        clock.advance(Notice::kShown * 10);
        QVERIFY(notice->isVisible());
    }

    // The keyboard zooms a picture that has the focus; 0 shows it whole.
    void keysZoomAPicture()
    {
        ZoomableImageView view({1.0, ScaleLimits::Base::Contain, 4.0, ScaleLimits::Base::Contain});
        view.resize(200, 200);
        // 400 x 300 in 200 x 200 fits at 0.5, so the maximum factor of 4 gives a largest scale of
        // 2.
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        view.setImage(picture);
        const double whole = view.scale();
        QCOMPARE(view.focusPolicy(), Qt::StrongFocus);
        QTest::keyClick(&view, Qt::Key_Plus);
        QVERIFY(view.scale() > whole);
        // With the press above this makes 21, enough to reach the maximum as long as one step
        // enlarges by about 7 percent or more; a smaller step would need more presses here.
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(&view, Qt::Key_Plus);
        QCOMPARE(view.scale(), view.maxScale());
        QTest::keyClick(&view, Qt::Key_Minus);
        QVERIFY(view.scale() < view.maxScale());
        // Goes back to the whole picture in one press, from a scale only one step below the
        // maximum.
        QTest::keyClick(&view, Qt::Key_0);
        QCOMPARE(view.scale(), whole);
        QTest::keyClick(&view, Qt::Key_Minus);
        QCOMPARE(view.scale(), whole); // never below the whole picture
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TstWidgets)
#include "tst_widgets.moc"
