#pragma once

#include <QMainWindow>

class PageStack;

// The program's one window: a main window, so that a screen reader meets a frame named by
// the title rather than an anonymous pane, holding the page stack over its whole area. The
// program, the screen tests and the benchmarks show their pages in it.
class AppWindow : public QMainWindow
{
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Lumeq Residencial Salida");

    explicit AppWindow(QWidget *parent = nullptr);

    PageStack *pageStack() const { return m_pageStack; }

private:
    PageStack *m_pageStack;
};
