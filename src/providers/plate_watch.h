#pragma once

#include "plates/plate_matcher.h"
#include "util/clock.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CameraPlayer;
class PlateReader;

// Reads the plates of the cars at the gate from the live video, on a thread of its own, and
// says whose plate it is among the visitors inside. About once a second, while it is on, it
// looks at the newest picture; only a picture that changed since the last one read (a car
// came) goes to the reader, and the reader hands only plate-like regions to its text engine.
// A reading is a suggestion: it never registers anything.
class PlateWatch : public QObject
{
    Q_OBJECT
public:
    struct Suggestion
    {
        QString reading; // the plate at the gate: the visitor's as listed, else as read
        PlateMatcher::Verdict verdict = PlateMatcher::Verdict::NoMatch;
        qint64 visitorId = 0; // with a match
        QString name;
        QString visitTo;
    };

    // Whether this installation reads plates, and what with, for the log at start.
    static QString describe(bool wanted);

    explicit PlateWatch(CameraPlayer *player, QObject *parent = nullptr);
    ~PlateWatch() override;

    // Looks at the video only while on (the main screen shows it).
    void setActive(bool active);
    // Looks at nothing while `paused` says so (the panel shows a snapshot, not the video).
    void setPausedWhile(std::function<bool()> paused) { m_paused = std::move(paused); }
    bool isActive() const { return m_timer.isActive(); }
    static constexpr int kLookEveryMs = 1000;

    // The suggestion shown now, if any; cleared by dismiss() and replaced by a new reading.
    const std::optional<Suggestion> &suggestion() const { return m_suggestion; }
    void dismiss();
    // The plate read last (a visitor's as listed when it names one), while its car may still
    // be at the gate, for the exit's record.
    QString plateInView() const;

    // The strip's text: "Placa ABC-123-D: Ana Ruiz Delgado (Casa 12)", "Placa ABC-123-D: sin
    // visitante dentro", "Placa ABC-123-D: varios visitantes posibles".
    static QString text(const Suggestion &suggestion);

    // Pictures handed to the reader so far, and plates read from them.
    int picturesRead() const { return m_picturesRead; }
    int platesRead() const { return m_platesRead; }

    // A picture read now, as if the camera had just shown it (tests, and the benchmark's tap).
    void readNow(const QImage &picture);

signals:
    void suggestionChanged();

private:
    struct Worker;
    void look();
    bool changedSinceLastRead(const QImage &frame);
    bool plateStillThere(const QImage &frame) const;
    void take(const QString &reading);

    QPointer<CameraPlayer> m_player;
    std::function<bool()> m_paused;
    QTimer m_timer;
    std::shared_ptr<Worker> m_worker;
    quint64 m_lastSerial = 0;
    QImage m_lastThumbnail;
    QRect m_plateWhere; // where the last plate was read, in the picture
    QImage m_platePatch;
    std::optional<Suggestion> m_suggestion;
    QString m_lastReading; // shown or dismissed: the same car read again is not news
    Clock::TimePoint m_lastReadingAt;
    int m_picturesRead = 0;
    int m_platesRead = 0;
};
