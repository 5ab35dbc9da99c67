#pragma once

#include "providers/observable.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

class PageStack;

// The root object: owns the shared state objects and the window with its page stack.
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
        Slot &slot = slotFor(typeid(T));
        if (!slot.object)
            slot.object = slot.create();
        return static_cast<T &>(*slot.object);
    }

    template<class T>
    bool isCreated() const
    {
        return const_cast<MyApp *>(this)->slotFor(typeid(T)).object != nullptr;
    }

    // Type names in the order of registration.
    QStringList registrationOrder() const;

    QWidget *window() const { return m_window; }
    PageStack *pageStack() const { return m_pageStack; }

    // Opens the window and checks the installation; then shows the sign-in page, or a page
    // that names what the installation lacks.
    void start();

signals:
    void firstPageShown();

private:
    struct Slot
    {
        const std::type_info *type;
        QString name;
        std::function<std::unique_ptr<Observable>()> create;
        std::unique_ptr<Observable> object;
    };

    template<class T>
    void registerShared(const QString &name)
    {
        m_slots.push_back({&typeid(T), name, [] { return std::make_unique<T>(); }, nullptr});
    }
    Slot &slotFor(const std::type_info &type);
    QCoro::Task<void> checkInstallationAndShowHome();
    void showFirstPage(QWidget *page);

    std::vector<Slot> m_slots;
    QPointer<QWidget> m_window;
    PageStack *m_pageStack = nullptr;
};
