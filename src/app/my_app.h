#pragma once

#include "providers/shared_objects.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

class PageStack;

// The composition root: registers the shared state objects, owns the window with its page
// stack, and shows the first page.
class MyApp : public QObject
{
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Lumeq Residencial Salida");

    MyApp();
    ~MyApp() override;

    static MyApp &instance();

    // The shared object of type T, created on first read and the same instance after.
    template<class T>
    T &read()
    {
        return SharedObjects::read<T>();
    }
    template<class T>
    bool isCreated()
    {
        return m_shared.isCreated<T>();
    }
    QStringList registrationOrder() const { return m_shared.registrationOrder(); }

    QWidget *window() const { return m_window; }
    PageStack *pageStack() const { return m_pageStack; }

    // Opens the window and checks the installation; then shows the sign-in page, or a page
    // that names what the installation lacks.
    void start();

signals:
    void firstPageShown();

private:
    QCoro::Task<void> checkKeys();
    void showFirstPage(QWidget *page);
    void showIncomplete();

    SharedObjects m_shared;
    QPointer<QWidget> m_window;
    PageStack *m_pageStack = nullptr;
};
