#include "header_bar.h"

#include "providers/shared_objects.h"
#include "providers/visitors_list_provider.h"
#include "widgets/action_runner.h"
#include "widgets/button.h"
#include "widgets/icons.h"
#include "widgets/program_exit.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

namespace {

QCoro::Task<void> refresh(QPointer<QWidget> context)
{
    co_await SharedObjects::read<VisitorsListProvider>().getVisitors(context);
}

} // namespace

HeaderBar::HeaderBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("headerBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(0);

    auto *update = new Button(QStringLiteral("ACTUALIZAR VISITANTES"), [this] {
                                  ActionRunner::run(this, refresh(this),
                                                    {.name = QStringLiteral("Lista de visitas (ACTUALIZAR VISITANTES)")});
                              }, false, {},
                              {.left = 30, .top = 0, .right = 30, .bottom = 0}, this);
    layout->addWidget(update, 1, Qt::AlignVCenter);

    auto *title = new QLabel(QStringLiteral("REGISTRO DE SALIDA"), this);
    title->setObjectName(QStringLiteral("headerTitle"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(title, 1, Qt::AlignVCenter);

    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(Icons::close(palette().color(QPalette::WindowText)));
    close->setIconSize(QSize(28, 28));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setAccessibleName(QStringLiteral("Cerrar"));
    close->setToolTip(QStringLiteral("Cerrar"));
    connect(close, &QToolButton::clicked, this, [] { ProgramExit::instance().exit(0); });
    layout->addWidget(close, 0, Qt::AlignVCenter);
}
