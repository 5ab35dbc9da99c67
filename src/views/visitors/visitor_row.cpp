/*
 * Shows one visit as a card whose widgets are built once and then filled again for each visitor
 * the row is bound to. The constructor nests the pictures in a grid of their own beside the
 * details, and placePictures() moves the button and the details between the layouts when
 * arrangeFor() finds that the row's width calls for another arrangement. bind() stores the
 * visitor's id, which the click handlers and showPending() read later, so they act on the visitor
 * bound at that moment. The mark under the details follows Exits, both on each bind and whenever
 * Exits reports a change.
 */
#include "visitor_row.h"

#include "providers/exits.h"
#include "providers/shared_objects.h"

#include "widgets/button.h"
#include "widgets/icons.h"
#include "widgets/image_network.h"
#include "widgets/metrics.h"
#include "widgets/rich_text_generator.h"
#include "widgets/theme.h"
#include "widgets/utils.h"
#include "util/clock.h"

#include <QGridLayout>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Given to both pictures, the plate's as well as the face's.
const QString kPlaceholder = QStringLiteral("images/face_placeholder.jpg");
} // namespace

QString VisitorRow::facePath(qint64 id, bool thumbnail)
{
    // The two sizes differ only by the "T/" step: id 42 gives "vst/C2/T/42" for the thumbnail and
    // "vst/C2/42" for the full picture.
    return (thumbnail ? QStringLiteral("vst/C2/T/") : QStringLiteral("vst/C2/")) + QString::number(id);
}

QString VisitorRow::platePath(qint64 id, bool thumbnail)
{
    return (thumbnail ? QStringLiteral("vst/L/T/") : QStringLiteral("vst/L/")) + QString::number(id);
}

QString VisitorRow::timeInside(const std::optional<QDateTime> &entry, const QDateTime &now)
{
    if (!entry)
        return QStringLiteral("-- HORA(S)");
    // Whole hours, the fraction dropped toward zero: an entry in the future gives -1.
    const qint64 hours = entry->msecsTo(now) / (3600LL * 1000);
    // An entry at 10:00 seen at 12:59 gives 2. An entry 30 minutes ahead gives 0, and one 90
    // minutes ahead gives -1.
    return QString::number(hours) + QStringLiteral(" HORA(S)");
}

VisitorRow::VisitorRow(QWidget *parent)
    : QFrame(parent)
    , m_face(new ImageNetwork(QString(), kPlaceholder, std::nullopt, Metrics::kRowFirstPictureHeight, this))
    , m_plate(new ImageNetwork(QString(), kPlaceholder, Metrics::kRowSecondColumn, Metrics::kRowSecondPictureHeight, this))
    , m_timeInside(new QLabel(this))
    , m_exit(new Button(QStringLiteral("Reg. salida"), {}, true, Icons::exit(Theme::onPrimary()), {}, this))
{
    setObjectName(QStringLiteral("visitorRow"));
    setFrameShape(QFrame::NoFrame);

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(Metrics::kRowPadding, Metrics::kRowPadding, Metrics::kRowPadding, Metrics::kRowPadding);
    m_grid->setHorizontalSpacing(Metrics::kRowSpacing);
    m_grid->setVerticalSpacing(Metrics::kRowSpacing);
    // Spare width goes to the second column, where the details stand unless they are stacked.
    m_grid->setColumnStretch(1, 1);

    // The pictures in a box of their own: the details beside it never stretch its rows.
    m_pictures = new QWidget(this);
    m_picturesGrid = new QGridLayout(m_pictures);
    m_picturesGrid->setContentsMargins(0, 0, 0, 0);
    m_picturesGrid->setHorizontalSpacing(Metrics::kRowSpacing);
    m_picturesGrid->setVerticalSpacing(Metrics::kRowSecondColumnGap);
    m_grid->addWidget(m_pictures, 0, 0, Qt::AlignTop);

    m_first = new QWidget(m_pictures);
    auto *firstColumn = new QVBoxLayout(m_first);
    firstColumn->setContentsMargins(0, 0, 0, 0);
    firstColumn->setSpacing(Metrics::kRowFirstColumnGap);
    firstColumn->addWidget(m_face, 0, Qt::AlignHCenter);
    m_timeInside->setAlignment(Qt::AlignHCenter);
    firstColumn->addWidget(m_timeInside);
    firstColumn->addStretch();
    m_picturesGrid->addWidget(m_first, 0, 0, Qt::AlignTop);

    m_second = new QWidget(m_pictures);
    auto *secondColumn = new QVBoxLayout(m_second);
    secondColumn->setContentsMargins(0, 0, 0, 0);
    secondColumn->setSpacing(Metrics::kRowSecondColumnGap);
    secondColumn->addWidget(m_plate);
    secondColumn->addStretch();
    m_picturesGrid->addWidget(m_second, 0, 1, Qt::AlignTop);

    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("visitorDetails"));
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(Metrics::kRowDetailsGap);
    // The loop variable is a reference to the pointer, so each new line is stored in m_lines;
    // m_details owns the widgets.
    for (RichTextGenerator *&line : m_lines) {
        line = new RichTextGenerator(QString(), QString(), Qt::AlignLeft, m_details);
        details->addWidget(line);
    }
    // An exit kept at the booth, not yet taken by the site: said in words, and its button
    // cannot send it a second time.
    m_pending = new QLabel(m_details);
    m_pending->setObjectName(QStringLiteral("pendingExit"));
    m_pending->setWordWrap(true);
    QPalette ink = m_pending->palette();
    ink.setColor(QPalette::WindowText, Theme::error());
    m_pending->setPalette(ink);
    QFont bold = m_pending->font();
    bold.setPixelSize(Metrics::kRichTextFontSize);
    bold.setWeight(QFont::Bold);
    m_pending->setFont(bold);
    m_pending->hide();
    details->addWidget(m_pending);
    details->addStretch();
    // Called directly because arrangeFor() returns early while the arrangement is still the
    // initial Beside. Until this runs, the button and the details are in no layout. It needs the
    // columns and m_details to exist already.
    placePictures();
    // Exits can change while the row stays bound to the same visitor, and bind() would not run
    // then.
    connect(&SharedObjects::read<Exits>(), &Observable::changed, this, &VisitorRow::showPending);

    // The id is read at the click, not captured here, so a reused row reports its present visitor.
    // The row shows thumbnails, but the signals carry the full picture's path.
    connect(m_face, &ImageNetwork::clicked, this, [this] { emit pictureTapped(facePath(m_id, false)); });
    connect(m_plate, &ImageNetwork::clicked, this, [this] { emit pictureTapped(platePath(m_id, false)); });
    m_exit->setAction([this] { emit exitRequested(m_id); });
}

void VisitorRow::paintEvent(QPaintEvent *)
{
    // A white card with a light edge on the list's background.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Theme::scrim(Theme::Shade::Line));
    painter.setBrush(Qt::white);
    // The pen is one pixel wide and centred on the outline, so the half-pixel inset keeps the
    // whole edge inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::kRowCornerRadius,
                            Metrics::kRowCornerRadius);
}

int VisitorRow::minimumDetailsWidth()
{
    // The entry date on one line, at the details' size: below that the lines break word by
    // word and read badly.
    static const int width = [] {
        QFont font = QApplication::font();
        font.setPixelSize(Metrics::kRichTextFontSize);
        return std::max(Metrics::kRowDetailsMinWidth,
                        QFontMetrics(font).horizontalAdvance(QStringLiteral("Wed 28 Dec 2026 12:55 PM")) + 4);
    }();
    return width;
}

// Tries the roomiest arrangement first. Stacked is the fallback and has no width test of its own.
VisitorRow::Arrangement VisitorRow::arrangementFor(int rowWidth)
{
    // Two paddings for the card's sides, and two gaps: one between the pictures, one between them
    // and the details. If both measures were 10, a row of 400 would leave 360 for the three
    // columns.
    const int room = rowWidth - 2 * Metrics::kRowPadding - 2 * Metrics::kRowSpacing;
    if (room - Metrics::kRowFirstColumn - Metrics::kRowSecondColumn >= minimumDetailsWidth())
        return Arrangement::Beside;
    if (room - Metrics::kRowCompactFirstColumn - Metrics::kRowCompactSecondColumn >= minimumDetailsWidth())
        return Arrangement::Compact;
    return Arrangement::Stacked;
}

void VisitorRow::arrangeFor(int rowWidth)
{
    const Arrangement arrangement = arrangementFor(rowWidth);
    // Resizing within one arrangement leaves the layouts untouched.
    if (arrangement == m_arrangement)
        return;
    m_arrangement = arrangement;
    placePictures();
}

void VisitorRow::placePictures()
{
    // Only Compact uses the smaller sizes; Stacked goes back to the full ones, since the details
    // no longer compete for the width.
    const bool compact = m_arrangement == Arrangement::Compact;
    m_first->setFixedWidth(compact ? Metrics::kRowCompactFirstColumn : Metrics::kRowFirstColumn);
    const int second = compact ? Metrics::kRowCompactSecondColumn : Metrics::kRowSecondColumn;
    m_second->setFixedWidth(second);
    m_plate->setFixedSize(second, compact ? Metrics::kRowCompactSecondPictureHeight : Metrics::kRowSecondPictureHeight);
    updatePictureWidth();

    // The previous arrangement is not known here, so the button is taken out of both places it may
    // be in. Removing a widget from a layout that does not hold it does nothing.
    m_grid->removeWidget(m_details);
    m_picturesGrid->removeWidget(m_exit);
    auto *secondColumn = static_cast<QVBoxLayout *>(m_second->layout());
    secondColumn->removeWidget(m_exit);
    if (m_arrangement == Arrangement::Compact) {
        // The button under both pictures, as wide as both: its label needs more than the
        // smaller vehicle picture's width.
        m_picturesGrid->addWidget(m_exit, 1, 0, 1, 2);
    } else {
        // Index 1 is between the plate picture and the stretch that ends the column.
        secondColumn->insertWidget(1, m_exit);
    }
    if (m_arrangement == Arrangement::Stacked)
        m_grid->addWidget(m_details, 1, 0, 1, 2);
    else
        m_grid->addWidget(m_details, 0, 1);

}

QList<QWidget *> VisitorRow::focusChain() const
{
    return {m_face, m_plate, m_exit->face()};
}

QWidget *VisitorRow::exitButton() const
{
    return m_exit->face();
}

// Run by placePictures() too, because the limit depends on the arrangement as well as on the
// window.
void VisitorRow::updatePictureWidth()
{
    // A quarter of the window, held to the column's own width.
    const bool compact = m_arrangement == Arrangement::Compact;
    m_face->setFixedSize(std::min(m_face->preferredWidth(), compact ? Metrics::kRowCompactFirstColumn : Metrics::kRowFirstColumn),
                         compact ? Metrics::kRowCompactFirstPictureHeight : Metrics::kRowFirstPictureHeight);
}

// The id has to be set before showPending() runs, which looks up the exit by it. The time inside
// is worked out here and stands until the next bind.
void VisitorRow::bind(const Visitor &visitor, int modelRow)
{
    m_modelRow = modelRow;
    m_id = visitor.id;
    m_face->setPath(facePath(visitor.id, true));
    m_plate->setPath(platePath(visitor.id, true));
    const QString faceName = QStringLiteral("Foto de %1").arg(visitor.name);
    // Both accessible names come from the visitor's name, so comparing the face's is enough to
    // know whether either has changed.
    if (m_face->accessibleName() != faceName) {
        m_face->setAccessibleName(faceName);
        m_plate->setAccessibleName(QStringLiteral("Foto del vehículo de %1").arg(visitor.name));
    }
    m_timeInside->setText(timeInside(visitor.entryDate, Clock::current().currentDateTime()));
    m_lines[0]->setLine(visitor.name, QString());
    // The line that minimumDetailsWidth() makes room for.
    m_lines[1]->setLine(QStringLiteral("Fecha de ingreso:"),
                       Utils::dateTimeToString(visitor.entryDate), RichTextGenerator::Value::KeptWhole);
    m_lines[2]->setLine(QStringLiteral("Visita a:"), visitor.visitTo);
    m_lines[3]->setLine(QStringLiteral("Tipo:"), visitor.typeLabel);
    m_lines[4]->setLine(QStringLiteral("Matricula:"), visitor.plate);
    m_lines[5]->setLine(QStringLiteral("Comentario:"), visitor.visitReason);
    showPending();
}

QString VisitorRow::pendingText(const QDateTime &pressedAt, const QDateTime &now)
{
    return QStringLiteral("Salida pendiente de envío (%1)").arg(Utils::whenText(pressedAt, now));
}

QString VisitorRow::refusedText(int status)
{
    return QStringLiteral("Salida rechazada por el servidor (código %1)").arg(status);
}

void VisitorRow::showPending()
{
    const Exits &exits = SharedObjects::read<Exits>();
    const std::optional<QDateTime> since = exits.pendingSince(m_id);
    // A waiting exit takes precedence: the refusal is looked up only when nothing is pending, so
    // the mark never has to say both.
    const std::optional<int> refused = since ? std::nullopt : exits.refusedStatus(m_id);
    const QString text = since     ? pendingText(*since, Clock::current().currentDateTime())
                         : refused ? refusedText(*refused)
                                   : QString();
    // The pending text depends on the current time as well as on the exit, so it can differ
    // between two calls for the same visitor.
    if (text != m_pending->text()) {
        m_pending->setText(text);
        m_pending->setAccessibleName(text);
    }
    // A hidden label takes no room in the layout, so showing or hiding the mark can change the
    // height the row needs.
    m_pending->setVisible(!text.isEmpty());
    // A waiting exit is never sent a second time from its row; a refused one may be.
    m_exit->setEnabled(!since);
}
