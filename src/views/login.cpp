/*
 * Builds a page with a single bold title, held in the vertical middle by a stretch above and
 * below.
 */
#include "login.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

Login::Login(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("login"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    // The working directory is read once, here; a later change does not show.
    auto *title = new QLabel(QStringLiteral("Iniciar sesion ") + QDir::currentPath(), this);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPointSize(22);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch();
}
