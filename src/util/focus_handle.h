#pragma once

#include <QObject>

// The keyboard focus of a field, requested from anywhere: the field that binds to it takes
// the focus when asked, and lets go of the binding when released.
class FocusHandle : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void requestFocus() { emit focusRequested(); }
    // The field stops listening; later requests do nothing until a field binds again.
    void release() { emit released(); }

signals:
    void focusRequested();
    void released();
};
