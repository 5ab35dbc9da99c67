#include "shared_objects.h"

#include "camera_view_provider.h"
#include "config_provider.h"
#include "exits.h"
#include "login_provider.h"
#include "visitors_list_provider.h"

SharedObjects::~SharedObjects()
{
    // In the reverse order of registration, as objects created later may watch earlier ones.
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it)
        it->object.reset();
}

void SharedObjects::registerAll()
{
    registerShared<VisitorsListProvider>(QStringLiteral("VisitorsListProvider"));
    registerShared<LoginProvider>(QStringLiteral("LoginProvider"));
    registerShared<CameraViewProvider>(QStringLiteral("CameraViewProvider"));
    registerShared<ConfigProvider>(QStringLiteral("ConfigProvider"));
    registerShared<Exits>(QStringLiteral("Exits"));
}

QStringList SharedObjects::registrationOrder() const
{
    QStringList names;
    for (const Slot &slot : m_slots)
        names << slot.name;
    return names;
}

SharedObjects::Slot &SharedObjects::slotFor(const std::type_info &type)
{
    // The first match wins, so a type registered twice would use its earlier slot. The returned
    // reference holds until the next registration, which may move the slots.
    for (Slot &slot : m_slots) {
        if (*slot.type == type)
            return slot;
    }
    qFatal("SharedObjects: shared object type was never registered");
}
