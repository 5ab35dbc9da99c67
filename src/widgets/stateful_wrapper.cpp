#include "stateful_wrapper.h"

#include "after_first_paint.h"

#include <QVBoxLayout>

StatefulWrapper::StatefulWrapper(Action onInit, Action onDispose, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_onInit(std::move(onInit))
    , m_onDispose(std::move(onDispose))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setChild(child);
    // The action is read when it runs: a rebuild before the first frame ends hands over
    // the newest one.
    runAfterFirstPaint(this, [this] {
        m_initDone = true;
        if (m_onInit)
            m_onInit();
    });
}

StatefulWrapper::~StatefulWrapper()
{
    if (m_onDispose)
        m_onDispose();
}

void StatefulWrapper::setActions(Action onInit, Action onDispose)
{
    m_onInit = std::move(onInit);
    m_onDispose = std::move(onDispose);
}

void StatefulWrapper::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    delete m_child;
    m_child = child;
    if (child)
        layout()->addWidget(child);
}
