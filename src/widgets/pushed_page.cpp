/*
 * Builds a page with a title bar above a content area that a subclass fills through setContent.
 * The back button and Escape both end in back(), which asks the enclosing PageStack to take this
 * page out.
 */
#include "pushed_page.h"

#include "icon_button.h"
#include "icons.h"
#include "metrics.h"
#include "page_stack.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

PushedPage::PushedPage(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    // PageStack gives the keyboard to a new page only if it has a focus policy or a focus proxy.
    setFocusPolicy(Qt::StrongFocus);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    // Without this a plain child widget would not paint its palette's Window colour.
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
    connect(backButton, &QToolButton::clicked, this, &PushedPage::back);
    barLayout->addWidget(backButton);
    auto *label = new QLabel(title, bar);
    QFont titleFont = label->font();
    titleFont.setPixelSize(Metrics::kTitleBarPixels);
    titleFont.setWeight(QFont::Medium);
    label->setFont(titleFont);
    barLayout->addWidget(label, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
}

void PushedPage::setContent(QWidget *content)
{
    // The cast relies on the constructor having installed a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->addWidget(content, 1);
}

void PushedPage::back()
{
    // Removes this very page rather than whatever is on top. The stack deletes it later, not
    // during the click, and until then a second call finds no stack and does nothing.
    if (PageStack *stack = PageStack::of(this))
        stack->remove(this);
}

void PushedPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Also runs when the page above is removed and this one shows again, which takes the focus
    // back.
    setFocus(Qt::OtherFocusReason);
}

void PushedPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        back();
        return;
    }
    QWidget::keyPressEvent(event);
}
