#include "unlisted_exit_dialog.h"

#include "providers/exits.h"
#include "providers/plate_watch.h"
#include "providers/shared_objects.h"
#include "widgets/action_runner.h"
#include "widgets/metrics.h"
#include "widgets/page_stack.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget *makeContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("unlistedFields"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Metrics::kLoginFieldInnerGap);
    return content;
}

} // namespace

UnlistedExitDialog::UnlistedExitDialog(const QString &plateInView, QWidget *parent)
    : AlertDialog(QStringLiteral("Salida sin lista"), makeContent(), parent)
{
    setObjectName(QStringLiteral("unlistedExitDialog"));
    auto *content = findChild<QWidget *>(QStringLiteral("unlistedFields"), Qt::FindDirectChildrenOnly);
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    m_plate = addField(column, QStringLiteral("Placa"), QStringLiteral("unlistedPlate"));
    m_plate->setText(plateInView);
    m_description = addField(column, QStringLiteral("Nombre o descripción"), QStringLiteral("unlistedDescription"));
    m_destination = addField(column, QStringLiteral("Destino"), QStringLiteral("unlistedDestination"));
    m_problem = new QLabel(content);
    m_problem->setObjectName(QStringLiteral("unlistedProblem"));
    m_problem->setWordWrap(true);
    QPalette red = m_problem->palette();
    red.setColor(QPalette::WindowText, Theme::error());
    m_problem->setPalette(red);
    m_problem->hide();
    column->addWidget(m_problem);

    QPushButton *cancel = addButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("unlistedCancel"));
    QPushButton *keep = addButton(QStringLiteral("Registrar"));
    keep->setObjectName(QStringLiteral("unlistedRegister"));
    setDefaultButton(keep);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (PageStack *stack = PageStack::of(this))
            stack->remove(this);
    });
    connect(keep, &QPushButton::clicked, this, &UnlistedExitDialog::submit);
    setFocusProxy(m_plate);
}

QLineEdit *UnlistedExitDialog::addField(QVBoxLayout *column, const QString &label, const QString &objectName)
{
    auto *caption = new QLabel(label, this);
    auto *edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    edit->setMinimumWidth(Metrics::kLoginFieldWidth);
    caption->setBuddy(edit);
    column->addWidget(caption);
    column->addWidget(edit);
    column->addSpacing(Metrics::kLoginFieldGap);
    return edit;
}

void UnlistedExitDialog::open(QWidget *from)
{
    // Only from the main screen itself: never over a dialog or another page.
    PageStack *stack = PageStack::of(from);
    QWidget *top = stack ? stack->top() : nullptr;
    if (!top || (top != from && !top->isAncestorOf(from)))
        return;
    auto *dialog = new UnlistedExitDialog(PlateWatch::instance().plateInView());
    dialog->m_page = top;
    // A click beside it must not throw away what the guard typed; Escape is a choice.
    stack->pushDialog(dialog, {.barrierDismissible = false, .backAllowed = true});
    dialog->m_plate->setFocus(Qt::OtherFocusReason);
    dialog->m_plate->selectAll();
}

void UnlistedExitDialog::submit()
{
    const QString plate = m_plate->text().trimmed();
    const QString description = m_description->text().trimmed();
    if (plate.isEmpty() && description.isEmpty()) {
        m_problem->setText(QStringLiteral("Escriba la placa o una descripción del vehículo."));
        m_problem->setAccessibleName(m_problem->text());
        m_problem->show();
        m_plate->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString destination = m_destination->text().trimmed();
    const QPointer<QWidget> page = m_page;
    if (PageStack *stack = PageStack::of(this))
        stack->remove(this);
    // The dialog is gone: the exit's own wait dialog shows over the main screen.
    ActionRunner::run(page, SharedObjects::read<Exits>().registerWithoutList(page, plate, description, destination),
                      {.name = QStringLiteral("Salida sin lista"),
                       .failureMessage = QStringLiteral("La salida sin lista no se guardó por un error inesperado. "
                                                        "Inténtelo de nuevo.")});
}
