#pragma once

#include "observable.h"
#include "util/live_instance.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

// The shared state objects, reachable by type from every screen. Registering a type does
// not create its object: read<T>() creates it on first use and hands out that same
// instance until the registry goes, at the end of the process. The application's services
// hold it; instance() is the live one.
class SharedObjects : public LiveInstance<SharedObjects>
{
public:
    SharedObjects() = default;
    ~SharedObjects();

    // The program's shared objects, in their order: VisitorsListProvider, LoginProvider,
    // CameraViewProvider, ConfigProvider, and Exits (which reads the visitors' list). The
    // program, the tests and the benchmarks all register them here.
    void registerAll();

    template<class T>
    void registerShared(const QString &name)
    {
        m_slots.push_back({&typeid(T), name, [] { return std::make_unique<T>(); }, nullptr});
    }

    template<class T>
    static T &read()
    {
        Slot &slot = instance().slotFor(typeid(T));
        if (!slot.object)
            slot.object = slot.create();
        return static_cast<T &>(*slot.object);
    }

    template<class T>
    bool isCreated()
    {
        return slotFor(typeid(T)).object != nullptr;
    }

    // Type names in the order of registration.
    QStringList registrationOrder() const;

private:
    struct Slot
    {
        const std::type_info *type;
        QString name;
        std::function<std::unique_ptr<Observable>()> create;
        std::unique_ptr<Observable> object;
    };
    Slot &slotFor(const std::type_info &type);

    std::vector<Slot> m_slots;
};
