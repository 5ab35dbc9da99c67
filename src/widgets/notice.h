#pragma once

#include "util/clock.h"

#include <QLabel>

#include <chrono>
#include <memory>

// A short message that needs no click: it shows for a while, then goes by itself. A
// screen reader meets it as an alert and reads it when it shows; it never takes the
// keyboard focus, nor a click: the pointer goes through it to whatever lies below. A new
// message replaces the one shown and starts its time again. Whoever places it keeps it
// off the controls (shownChanged says when it takes room and when it gives it back).
class Notice : public QLabel
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kShown{8};

    explicit Notice(QWidget *parent = nullptr);

    // Shown for `duration` on the program's clock; zero keeps it until it is replaced.
    void showMessage(const QString &text, std::chrono::milliseconds duration = kShown);
    void dismiss();

signals:
    void shownChanged(bool shown);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::unique_ptr<ClockTimer> m_timer;
};
