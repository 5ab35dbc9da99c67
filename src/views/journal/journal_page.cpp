/*
 * Shows the recorded exits of the last 24 hours as a scrolling column of cards. The constructor
 * builds the page with a "reading" message and starts load(), which opens the outbox, asks its
 * journal for the records and hands them to fill(). That either rewords the message or hides it
 * and adds one card per record through makeEntry(). The page is filled once, when it is made; it
 * does not follow later changes.
 */
#include "journal_page.h"

#include "providers/outbox.h"
#include "views/visitors/image_zoom.h"
#include "widgets/action_runner.h"
#include "widgets/icon_button.h"
#include "widgets/metrics.h"
#include "widgets/page_stack.h"
#include "widgets/theme.h"

#include "util/clock.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the thumbnail and the "Sin imagen" label, so the texts beside them start at the same
// place.
constexpr int kPictureWidth = 120;

// Runs across two waits, during which the operator may leave the page. The callback holds the page
// as a plain pointer, so it is called only while `page` is still set.
QCoro::Task<void> load(QPointer<JournalPage> page, std::function<void(const QList<ExitJournal::Record> &)> fill)
{
    Outbox &outbox = Outbox::instance();
    const QPointer<Outbox> alive(&outbox);
    const bool open = co_await outbox.open();
    Q_UNUSED(open); // an unusable journal is said by fill()
    if (!page || !alive)
        co_return;
    // Counted back from the program's own clock at the moment the journal is open: at 3:00 PM
    // today it asks for exits since 3:00 PM yesterday.
    const QDateTime from = Clock::current().currentDateTime().addSecs(-std::chrono::seconds(JournalPage::kShown).count());
    const QList<ExitJournal::Record> records = co_await outbox.journal().since(from);
    if (page)
        fill(records);
}

} // namespace

JournalPage::JournalPage(QWidget *parent)
    : PushedPage(QStringLiteral("SALIDAS"), parent)
    , m_list(new QWidget)
    , m_rows(new QVBoxLayout(m_list))
    , m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("journalPage"));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("journalList"));
    scroll->setAccessibleName(QStringLiteral("Salidas de las últimas 24 horas"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the viewport, so long texts wrap; with the horizontal bar off
    // they could not be reached otherwise.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    m_rows->setContentsMargins(Metrics::kPanelPadding, Metrics::kPanelPadding, Metrics::kPanelPadding,
                               Metrics::kPanelPadding);
    m_rows->setSpacing(Metrics::kPanelPadding);
    m_message->setObjectName(QStringLiteral("journalMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setText(QStringLiteral("Leyendo la bitácora de salidas..."));
    m_message->setAccessibleName(m_message->text());
    m_rows->addWidget(m_message);
    m_rows->addStretch();
    scroll->setWidget(m_list);

    setContent(scroll);

    // Outbox::instance() is used only once exists() has said yes; load() and fill() both rely on
    // this check.
    if (!Outbox::exists())
        return;
    // Started last, because fill() needs the rows and the message in place.
    ActionRunner::run(this,
                      load(this, [this](const QList<ExitJournal::Record> &records) { fill(records); }),
                      {.name = QStringLiteral("Bitácora de salidas (SALIDAS)")});
}

// The message label is a direct child of the list too, once the layout has taken it in; the object
// name set in makeEntry() tells the cards from it.
QList<QWidget *> JournalPage::entries() const
{
    return m_list->findChildren<QWidget *>(QStringLiteral("journalEntry"), Qt::FindDirectChildrenOnly);
}

void JournalPage::fill(const QList<ExitJournal::Record> &records)
{
    const ExitJournal &journal = Outbox::instance().journal();
    // Asked before the empty case: an unusable journal may also give no records, and must not read
    // as a day without exits.
    if (!journal.isAvailable()) {
        m_message->setText(QStringLiteral("La bitácora de salidas no está disponible: %1.").arg(journal.problem()));
    } else if (records.isEmpty()) {
        m_message->setText(QStringLiteral("Sin salidas en las últimas 24 horas."));
    } else {
        m_message->hide();
        // Above the stretch that keeps the entries at the top.
        int at = m_rows->count() - 1;
        // The hidden message still counts as a layout item. With it and the stretch the count is
        // 2, so the first card goes in at 1, the next at 2, and the records keep their order.
        for (const ExitJournal::Record &record : records)
            m_rows->insertWidget(at++, makeEntry(record));
    }
    m_message->setAccessibleName(m_message->text());
}

// Builds one card: the picture or a placeholder on the left, the text on the right. The card
// belongs to the list widget.
QWidget *JournalPage::makeEntry(const ExitJournal::Record &record)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    auto *entry = new QFrame(m_list);
    entry->setObjectName(QStringLiteral("journalEntry"));
    entry->setAutoFillBackground(true);
    QPalette card = entry->palette();
    card.setColor(QPalette::Window, Qt::white);
    entry->setPalette(card);
    auto *row = new QHBoxLayout(entry);
    row->setContentsMargins(Metrics::kRowPadding, Metrics::kRowPadding, Metrics::kRowPadding, Metrics::kRowPadding);
    row->setSpacing(Metrics::kRowSpacing);

    const ExitJournal::Exit &exit = record.exit;
    const QImage picture = QImage::fromData(exit.picture);
    // Missing bytes and bytes that do not decode both give a null image, and so the placeholder.
    if (!picture.isNull()) {
        const QString name = QStringLiteral("Foto de la salida de %1").arg(exit.name);
        const QPixmap thumbnail = QPixmap::fromImage(picture.scaledToWidth(kPictureWidth, Qt::SmoothTransformation));
        QToolButton *open = makeIconButton(QIcon(thumbnail), name, {.iconSize = kPictureWidth}, entry);
        // The height follows the picture's proportions: 640 x 480 becomes 120 x 90, and the icon
        // size is set to match.
        open->setIconSize(thumbnail.size());
        // The lambda keeps its own copy of the image, as the record is only a reference that need
        // not outlive fill().
        connect(open, &QToolButton::clicked, this, [this, picture] {
            if (PageStack *stack = PageStack::of(this))
                stack->push(new ImageZoom(picture));
        });
        row->addWidget(open, 0, Qt::AlignTop);
    } else {
        auto *none = new QLabel(QStringLiteral("Sin imagen"), entry);
        none->setFixedWidth(kPictureWidth);
        none->setAlignment(Qt::AlignCenter);
        row->addWidget(none, 0, Qt::AlignTop);
    }

    const QString time = english.toString(exit.pressedAt.toLocalTime(), QStringLiteral("MMM d, h:mm AP"));
    const QString state = ExitJournal::stateText(record);
    const QString plate = exit.plate.isEmpty() ? QStringLiteral("—") : exit.plate;
    // Who first, as the rows show visitors; then when, the plate, and how it ended (in the
    // error colour while it waits or was refused).
    const bool unsettled = record.state == ExitJournal::State::Pending || record.state == ExitJournal::State::Refused;
    auto *text = new QLabel(entry);
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPixelSize(Metrics::kRichTextFontSize);
    text->setFont(font);
    // All four values go in with one arg() call, so a "%2" inside a name is not taken for a
    // placeholder. Name and plate are escaped because the label renders HTML; the accessible name
    // below is plain text and takes them as they are.
    text->setText(QStringLiteral("<b>%1</b><br>%2 · Placa: %3<br><span style=\"color:%4\"><b>%5</b></span>")
                      .arg(exit.name.toHtmlEscaped(), time, plate.toHtmlEscaped(),
                           (unsettled ? Theme::error() : Theme::muted()).name(), state));
    text->setAccessibleName(QStringLiteral("%1, %2, placa %3, %4").arg(time, exit.name, plate, state));
    row->addWidget(text, 1);
    return entry;
}
