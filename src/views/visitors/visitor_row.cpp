#include "visitor_row.h"

#include "widgets/button.h"
#include "widgets/icons.h"
#include "widgets/image_network.h"
#include "widgets/metrics.h"
#include "widgets/rich_text_generator.h"
#include "widgets/theme.h"
#include "widgets/utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const QString kPlaceholder = QStringLiteral("images/face_placeholder.jpg");
} // namespace

QString VisitorRow::facePath(qint64 id, bool thumbnail)
{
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

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Metrics::kRowPadding, Metrics::kRowPadding, Metrics::kRowPadding, Metrics::kRowPadding);
    row->setSpacing(Metrics::kRowSpacing);

    auto *first = new QWidget(this);
    first->setFixedWidth(Metrics::kRowFirstColumn);
    auto *firstColumn = new QVBoxLayout(first);
    firstColumn->setContentsMargins(0, 0, 0, 0);
    firstColumn->setSpacing(4);
    firstColumn->addWidget(m_face, 0, Qt::AlignHCenter);
    m_timeInside->setAlignment(Qt::AlignHCenter);
    firstColumn->addWidget(m_timeInside);
    firstColumn->addStretch();
    row->addWidget(first, 0, Qt::AlignTop);

    auto *second = new QWidget(this);
    second->setFixedWidth(Metrics::kRowSecondColumn);
    auto *secondColumn = new QVBoxLayout(second);
    secondColumn->setContentsMargins(0, 0, 0, 0);
    secondColumn->setSpacing(6);
    m_plate->setFixedSize(Metrics::kRowSecondColumn, Metrics::kRowSecondPictureHeight);
    secondColumn->addWidget(m_plate);
    secondColumn->addWidget(m_exit);
    secondColumn->addStretch();
    row->addWidget(second, 0, Qt::AlignTop);

    auto *details = new QVBoxLayout;
    details->setSpacing(2);
    for (RichTextGenerator *&line : m_lines) {
        line = new RichTextGenerator(QString(), QString(), Qt::AlignLeft, this);
        details->addWidget(line);
    }
    details->addStretch();
    row->addLayout(details, 1);

    connect(m_face, &ImageNetwork::clicked, this, [this] { emit pictureTapped(facePath(m_id, false)); });
    connect(m_plate, &ImageNetwork::clicked, this, [this] { emit pictureTapped(platePath(m_id, false)); });
    m_exit->setAction([this] { emit exitRequested(m_id); });
    updatePictureWidth();
}

void VisitorRow::paintEvent(QPaintEvent *)
{
    // A white card with a light edge on the list's background.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 28));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

QWidget *VisitorRow::exitButton() const
{
    return m_exit->face();
}

void VisitorRow::updatePictureWidth()
{
    // A quarter of the window, held to the column's own width.
    m_face->setFixedSize(std::min(m_face->preferredWidth(), Metrics::kRowFirstColumn), Metrics::kRowFirstPictureHeight);
}

void VisitorRow::bind(const Visitor &visitor, int modelRow)
{
    m_modelRow = modelRow;
    m_id = visitor.id;
    m_face->setPath(facePath(visitor.id, true));
    m_plate->setPath(platePath(visitor.id, true));
    m_timeInside->setText(timeInside(visitor.entryDate, QDateTime::currentDateTime()));
    m_lines[0]->setLine(visitor.name, QString());
    m_lines[1]->setLine(QStringLiteral("Fecha de ingreso:"), Utils::dateTimeToString(visitor.entryDate));
    m_lines[2]->setLine(QStringLiteral("Visita a:"), visitor.visitTo);
    m_lines[3]->setLine(QStringLiteral("Tipo:"), visitor.typeLabel);
    m_lines[4]->setLine(QStringLiteral("Matricula:"), visitor.plate);
    m_lines[5]->setLine(QStringLiteral("Comentario:"), visitor.visitReason);
}
