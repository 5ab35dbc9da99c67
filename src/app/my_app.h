#pragma once

#include "app_window.h"
#include "services.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class PageStack;
class ServiceNotifier;

// The composition root: the application's services (made from the options, each the live
// one of its kind), the shared state objects registered among them, and the window with
// its page stack. start() is the program's start; the screen tests and the benchmarks run
// the same one with the page they look at.
class MyApp : public QObject
{
    Q_OBJECT
public:
    static inline const QString kTitle = AppWindow::kTitle;

    MyApp();
    explicit MyApp(Services::Options options);
    ~MyApp() override;

    Services &services() { return m_services; }
    DeploymentSettings &deployment() { return m_services.deployment(); }

    // The shared object of type T, created on first read and the same instance after.
    template<class T>
    T &read()
    {
        return SharedObjects::read<T>();
    }
    template<class T>
    bool isCreated()
    {
        return m_services.shared().isCreated<T>();
    }
    QStringList registrationOrder() const { return m_services.shared().registrationOrder(); }

    AppWindow *window() const { return m_window; }
    PageStack *pageStack() const { return m_window ? m_window->pageStack() : nullptr; }

    // The start: reads the installation (unless it was handed over) and logs where
    // everything is, puts the certificate policy and the forced video engine in force,
    // opens the window with `firstPage` (none: the sign-in page), and checks the keys; a
    // page that names what the installation lacks then takes the first page's place.
    void start(QWidget *firstPage = nullptr);

signals:
    void firstPageShown();

private:
    QCoro::Task<void> checkKeys();
    void showFirstPage(QWidget *page);
    void showIncomplete();
    void showAlreadyRunning();

    Services m_services;
    QPointer<AppWindow> m_window;
    std::unique_ptr<ServiceNotifier> m_notifier;
    bool m_firstPageShown = false;
};
