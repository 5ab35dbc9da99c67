#include "startup_error_page.h"

#include "widgets/metrics.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StartupErrorPage::StartupErrorPage(const QStringList &problems, const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startupErrorPage"));
    auto *outer = new QVBoxLayout(this);
    outer->addStretch();

    auto *card = new QFrame(this);
    card->setFrameShape(QFrame::StyledPanel);
    card->setFixedWidth(Metrics::kProblemsCardWidth);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(Metrics::kProblemsCardPaddingH, Metrics::kProblemsCardPaddingV, Metrics::kProblemsCardPaddingH,
                               Metrics::kProblemsCardPaddingV);
    layout->setSpacing(Metrics::kProblemsCardGap);

    auto *heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("startupTitle"));
    heading->setWordWrap(true);
    QFont titleFont = heading->font();
    titleFont.setPointSize(Metrics::kProblemsTitlePointSize);
    titleFont.setBold(true);
    heading->setFont(titleFont);
    layout->addWidget(heading);

    for (const QString &problem : problems) {
        auto *line = new QLabel(QStringLiteral("• ") + problem, card);
        line->setObjectName(QStringLiteral("startupProblem"));
        line->setWordWrap(true);
        line->setTextFormat(Qt::PlainText);
        layout->addWidget(line);
    }

    auto *close = new QPushButton(QStringLiteral("Cerrar"), card);
    close->setAutoDefault(true); // Enter presses it, as Space does
    close->setObjectName(QStringLiteral("startupClose"));
    connect(close, &QPushButton::clicked, qApp, [] { QApplication::exit(1); });
    layout->addWidget(close, 0, Qt::AlignRight);

    // Wrapped lines only know their height for a given width; reserve it up front.
    card->setMinimumHeight(layout->totalHeightForWidth(card->width()));
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
}
