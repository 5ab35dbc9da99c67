/*
 * Sets up the main window and makes one page stack its central widget.
 */
#include "app_window.h"

#include "widgets/page_stack.h"

AppWindow::AppWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_pageStack(new PageStack(this))
{
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("mainWindow"));
    resize(1280, 800);
    setCentralWidget(m_pageStack);
}
