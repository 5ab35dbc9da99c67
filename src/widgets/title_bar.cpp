/*
 * Builds a fixed-height bar holding a back button and a title, and returns it to the caller. The
 * colours sit in the bar's own palette, from which the title label inherits its text colour. Both
 * children belong to the bar and go with it.
 */
#include "title_bar.h"

#include "icon_button.h"
#include "icons.h"
#include "metrics.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

QWidget *makeTitleBar(const QString &title, std::function<void()> back, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("titleBar"));
    // A plain QWidget does not paint its Window colour unless this is set.
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, Theme::primary());
    barPalette.setColor(QPalette::WindowText, Theme::onPrimary());
    bar->setPalette(barPalette);
    bar->setFixedHeight(Metrics::kTitleBarHeight);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(Metrics::kTitleBarLeft, 0, Metrics::kTitleBarRight, 0);
    // On the title bar's primary colour the ring is white.
    QToolButton *backButton = makeIconButton(Icons::back(Theme::onPrimary()), QStringLiteral("Volver"),
                                             {.iconSize = Metrics::kIconMedium, .ring = Theme::onPrimary()}, bar);
    // With the bar as context the connection ends when the bar is destroyed. The function must
    // hold a callable, since an empty one throws when clicked.
    QObject::connect(backButton, &QToolButton::clicked, bar, std::move(back));
    barLayout->addWidget(backButton);
    auto *label = new QLabel(title, bar);
    QFont titleFont = label->font();
    titleFont.setPixelSize(Metrics::kTitleBarPixels);
    titleFont.setWeight(QFont::Medium);
    label->setFont(titleFont);
    // The stretch gives the title the width left over by the button.
    barLayout->addWidget(label, 1);
    return bar;
}
