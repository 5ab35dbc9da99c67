#pragma once

#include "plates/plate_matcher.h"
#include "models/visitor.h"
#include "plates/plate_reader.h"
#include "util/clock.h"
#include "util/live_instance.h"
#include "util/worker_thread.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class CameraPlayer;
class ClockTimer;
class PlateReader;

// Reads the plates of the cars at the gate from the live video, on a thread of its own, and
// says whose plate it is among the visitors inside. About once a second, while it is on, it
// looks at the newest picture; only a picture that changed since the last one read (a car
// came) goes to the reader, and the reader hands only plate-like regions to its text engine.
// A reading is a suggestion: it never registers anything. One of the application's services:
// the main screen points it at its first camera view and turns it on while it shows; the
// exits read the plate in view. Its pace is the application's clock's.
class PlateWatch : public QObject, public LiveInstance<PlateWatch>
{
    Q_OBJECT
public:
    struct Suggestion
    {
        QString reading; // the plate at the gate: the visitor's as listed, else as read
        QString read;    // with a match, as read when its characters are not the listed ones
        PlateMatcher::Verdict verdict = PlateMatcher::Verdict::NoMatch;
        qint64 visitorId = 0; // with a match
        QString name;
        QString visitTo;
    };

    // Whether this installation reads plates, and what with, for the log at start.
    static QString describe(bool wanted);

    PlateWatch();
    ~PlateWatch() override;

    // The player whose pictures it looks at (the first camera view's); none: it looks at
    // nothing.
    void setPlayer(CameraPlayer *player);
    // Looks at the video only while on (the main screen shows it).
    void setActive(bool active);
    // Looks at nothing while `paused` says so (the panel shows a snapshot, not the video).
    void setPausedWhile(std::function<bool()> paused) { m_paused = std::move(paused); }
    bool isActive() const { return m_active; }
    static constexpr std::chrono::milliseconds kLookEvery{1000};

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
    // A reading taken as if the reader had just made it of the picture at the gate (tests).
    void offer(const PlateReader::Reading &reading);

signals:
    void suggestionChanged();
    // A picture handed to the reader has been read, whatever came of it.
    void pictureRead();

private:
    struct Worker;
    void look();
    QCoro::Task<void> read(QImage picture);
    bool changedSinceLastRead(const QImage &frame);
    bool plateStillThere(const QImage &frame) const;

    QPointer<CameraPlayer> m_player;
    std::function<bool()> m_paused;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_active = false;
    bool m_reading = false;
    std::shared_ptr<Worker> m_worker; // the reader, made and used on the reading thread
    WorkerThread m_thread;            // after the reader: a read under way ends first
    quint64 m_lastSerial = 0;
    QImage m_lastThumbnail;
    QRect m_plateWhere; // where the last plate was read, in the picture
    QImage m_platePatch;
    std::optional<Suggestion> m_suggestion;
    QString m_lastReading; // shown or dismissed: the same car read again is not news
    Clock::TimePoint m_lastReadingAt;
    std::weak_ptr<const QList<Visitor>> m_formatsFrom; // the list m_formats was worked out of
    QStringList m_formats;
    int m_picturesRead = 0;
    int m_platesRead = 0;
};
