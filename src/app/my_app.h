#pragma once

#include "camera/player_registry.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "net/client_request.h"
#include "providers/shared_objects.h"
#include "util/clock.h"
#include "widgets/key_handlers.h"
#include "widgets/picture_service.h"
#include "widgets/program_exit.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

class PageStack;

// The composition root: makes and owns the services (clock, installation settings, the
// site server's client, the players' registry, the pictures, the keyboard), registers the
// shared state objects, owns the window with its page stack, and shows the first page.
// Each service's instance() reaches the one made here.
class MyApp : public QObject
{
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Lumeq Residencial Salida");

    MyApp();
    ~MyApp() override;

    DeploymentSettings &deployment() { return m_deployment; }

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

    // Made in this order and gone in the reverse: what a later one uses is there first.
    Clock m_clock;
    Preferences m_preferences;
    DeploymentSettings m_deployment;
    ClientRequest m_client;
    PlayerRegistry m_players;
    PictureService m_pictures;
    KeyHandlers m_keys;
    ProgramExit m_exit;
    SharedObjects m_shared;
    QPointer<QWidget> m_window;
    PageStack *m_pageStack = nullptr;
};
