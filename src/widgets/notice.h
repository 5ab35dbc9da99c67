#pragma once

#include "util/clock.h"

#include <QLabel>

#include <chrono>
#include <memory>

// A short message that needs no click: it shows for a while, then goes by itself. A
// screen reader meets it as an alert and reads it when it shows; it never takes the
// keyboard focus. A new message replaces the one shown and starts its time again.
class Notice : public QLabel
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kShown{8};

    explicit Notice(QWidget *parent = nullptr);

    // Shown for `duration` on the program's clock; zero keeps it until it is replaced.
    void showMessage(const QString &text, std::chrono::milliseconds duration = kShown);
    void dismiss();

private:
    std::unique_ptr<ClockTimer> m_timer;
};
