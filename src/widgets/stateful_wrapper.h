#pragma once

#include <QWidget>

#include <functional>

// Gives a screen two hooks without making it keep state: onInit runs once, after the first
// frame that shows the wrapper; onDispose runs when the wrapper goes. A rebuild of the
// screen hands over new actions with setActions(); the newest ones are the ones that run.
class StatefulWrapper : public QWidget
{
    Q_OBJECT
public:
    using Action = std::function<void()>;

    StatefulWrapper(Action onInit, Action onDispose, QWidget *child, QWidget *parent = nullptr);
    ~StatefulWrapper() override;

    void setActions(Action onInit, Action onDispose);
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    bool initialised() const { return m_initDone; }

private:
    Action m_onInit;
    Action m_onDispose;
    QWidget *m_child = nullptr;
    bool m_initDone = false;
};
