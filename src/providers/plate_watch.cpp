#include "plate_watch.h"

#include "camera/camera_player.h"
#include "plates/plate_reader.h"
#include "shared_objects.h"
#include "util/log.h"
#include "visitors_list_provider.h"

#include "util/background.h"

#include <QCoroFuture>

#include <cstdlib>

namespace {

// How long a plate read counts as the car at the gate, for the exit pressed meanwhile.
constexpr std::chrono::seconds kPlateInView{60};
// A picture counts as changed when its small grey copy moved this much on average (in grey
// levels), or somewhere by much: a camera's noise does neither, a car arriving does both.
constexpr int kMeanChange = 3;
constexpr int kLocalChange = 40;


QImage thumbnail(const QImage &frame)
{
    // Sampled down first (cheap), then averaged: the average takes the sensor's noise out.
    return frame.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .scaled(32, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_Grayscale8);
}

// The plate's place in a picture, small and grey: what tells whether the same plate is still
// there.
QImage patch(const QImage &frame, const QRect &where)
{
    const QRect inside = where & frame.rect();
    if (inside.isEmpty())
        return {};
    return frame.copy(inside).scaled(48, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_Grayscale8);
}

// How much two small grey pictures of one size differ, on average, in grey levels.
double meanChange(const QImage &a, const QImage &b, int *most = nullptr)
{
    long total = 0;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *now = a.constScanLine(y);
        const uchar *before = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            const int change = std::abs(int(now[x]) - int(before[x]));
            total += change;
            largest = std::max(largest, change);
        }
    }
    if (most)
        *most = largest;
    return double(total) / (a.width() * a.height());
}

} // namespace

// What the reading thread owns.
struct PlateWatch::Worker
{
    std::unique_ptr<PlateReader> reader; // made on the reading thread, used only there
    bool triedReader = false;
};

namespace {

struct Read
{
    std::optional<PlateReader::Reading> reading;
};

} // namespace

QString PlateWatch::describe(bool wanted)
{
    const QString engines = PlateReader::engines();
    if (engines.isEmpty())
        return QStringLiteral("no incluida en esta compilación");
    if (!wanted)
        return QStringLiteral("desactivada (\"plateReading\": false en deployment.json)");
    return QStringLiteral("activada, una vez por segundo cuando la imagen cambia, en este equipo (%1)").arg(engines);
}

PlateWatch::PlateWatch()
    : m_timer(Clock::current().createTimer())
    , m_worker(std::make_shared<Worker>())
{
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] {
        look();
        if (m_active)
            m_timer->start(kLookEvery);
    });
}

// A read under way ends before the watch goes (the thread's end waits for it); its answer
// then finds nobody.
PlateWatch::~PlateWatch() = default;

void PlateWatch::setPlayer(CameraPlayer *player)
{
    m_player = player;
    m_lastSerial = 0;
}

void PlateWatch::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        m_timer->start(kLookEvery);
    else
        m_timer->stop();
}

void PlateWatch::dismiss()
{
    if (!m_suggestion)
        return;
    m_suggestion.reset();
    emit suggestionChanged();
}

QString PlateWatch::plateInView() const
{
    if (m_lastReading.isEmpty() || Clock::current().now() - m_lastReadingAt > kPlateInView)
        return {};
    return m_lastReading;
}

QString PlateWatch::text(const Suggestion &suggestion)
{
    switch (suggestion.verdict) {
    case PlateMatcher::Verdict::Match: {
        // The listed plate alone would hide a car read a character off: the guard sees both.
        const QString plate = suggestion.read.isEmpty()
                                  ? suggestion.reading
                                  : QStringLiteral("%1, leída %2").arg(suggestion.reading, suggestion.read);
        return suggestion.visitTo.isEmpty() ? QStringLiteral("Placa %1: %2").arg(plate, suggestion.name)
                                            : QStringLiteral("Placa %1: %2 (%3)").arg(plate, suggestion.name, suggestion.visitTo);
    }
    case PlateMatcher::Verdict::NoMatch:
        return QStringLiteral("Placa %1: sin visitante dentro").arg(suggestion.reading);
    case PlateMatcher::Verdict::Ambiguous:
        return QStringLiteral("Placa %1: varios visitantes posibles").arg(suggestion.reading);
    }
    return {};
}

bool PlateWatch::changedSinceLastRead(const QImage &frame)
{
    const QImage small = thumbnail(frame);
    if (m_lastThumbnail.size() != small.size()) {
        m_lastThumbnail = small;
        return true;
    }
    int most = 0;
    const bool changed = meanChange(small, m_lastThumbnail, &most) > kMeanChange || most > kLocalChange;
    if (changed)
        m_lastThumbnail = small;
    return changed;
}

bool PlateWatch::plateStillThere(const QImage &frame) const
{
    if (m_plateWhere.isEmpty() || m_platePatch.isNull())
        return false;
    const QImage now = patch(frame, m_plateWhere);
    return now.size() == m_platePatch.size() && meanChange(now, m_platePatch) < kMeanChange * 2;
}

void PlateWatch::look()
{
    if (!m_player || m_reading || (m_paused && m_paused()))
        return;
    const quint64 serial = m_player->frameSerial();
    if (serial == m_lastSerial)
        return;
    m_lastSerial = serial;
    const QImage &frame = m_player->frame();
    if (frame.isNull() || !changedSinceLastRead(frame))
        return;
    // Something moved elsewhere, but the plate read last is where it was: the same car
    // waits at the gate, and reading it again would say nothing new.
    if (plateStillThere(frame))
        return;
    // A copy of its own: an engine may write into the memory its pictures wrap.
    readNow(frame.copy());
}

void PlateWatch::readNow(const QImage &picture)
{
    if (m_reading)
        return;
    m_reading = true;
    ++m_picturesRead;
    runInBackground(read(picture), "Lectura de placas");
}

QCoro::Task<void> PlateWatch::read(QImage picture)
{
    const QPointer<PlateWatch> self(this);
    // The shapes of the plates listed are plates too: a site may let in cars from elsewhere.
    // Worked out once for each list taken, not for each picture read.
    const auto &visitors = SharedObjects::read<VisitorsListProvider>().allVisitors();
    if (m_formatsFrom.lock() != visitors) {
        m_formatsFrom = visitors;
        m_formats.clear();
        for (const Visitor &visitor : visitors ? *visitors : QList<Visitor>()) {
            const QString format = PlateReader::formatOf(visitor.plate);
            if (!format.isEmpty() && !m_formats.contains(format))
                m_formats.append(format);
        }
    }
    const QStringList formats = m_formats;
    QFuture<Read> reading = m_thread.run([worker = m_worker, picture, formats] {
        Read read;
        try {
            if (!worker->triedReader) {
                worker->triedReader = true;
                QString why;
                worker->reader = PlateReader::create(&why);
                if (!worker->reader)
                    qCWarning(lcVideo, "Lectura de placas no disponible: %s", qUtf8Printable(why));
            }
            if (worker->reader) {
                read.reading = worker->reader->read(picture, formats);
            }
        } catch (const std::exception &error) {
            qCWarning(lcVideo, "Lectura de placas: %s", error.what());
        } catch (...) {
            qCWarning(lcVideo, "Lectura de placas: error desconocido del lector");
        }
        return read;
    });
    const Read read = co_await reading;
    if (!self)
        co_return;
    m_reading = false;
    // Where the plate was read, to know it again without reading it.
    m_plateWhere = read.reading ? read.reading->where : QRect();
    m_platePatch = read.reading ? patch(picture, read.reading->where) : QImage();
    if (read.reading)
        offer(*read.reading);
    emit pictureRead();
}

void PlateWatch::offer(const PlateReader::Reading &found)
{
    const QString &reading = found.text;
    if (reading.isEmpty())
        return;
    ++m_platesRead;
    QList<PlateMatcher::Candidate> inside;
    QHash<qint64, const Visitor *> byId;
    const auto &visitors = SharedObjects::read<VisitorsListProvider>().allVisitors();
    if (visitors) {
        inside.reserve(visitors->size());
        for (const Visitor &visitor : *visitors) {
            inside.append({visitor.id, visitor.plate});
            byId.insert(visitor.id, &visitor);
        }
    }
    const auto match = PlateMatcher::match(reading, inside, found.doubts);
    const bool matched = match.verdict == PlateMatcher::Verdict::Match;
    // The plate at the gate as well as it is known: a visitor's as listed, else as read.
    const QString plate = matched ? match.plate : reading;
    // The same car read again, perhaps a character differently, is no news.
    const bool sameCar = PlateMatcher::normalized(plate) == PlateMatcher::normalized(m_lastReading);
    m_lastReading = plate;
    m_lastReadingAt = Clock::current().now();
    if (sameCar)
        return;
    Suggestion suggestion;
    suggestion.reading = plate;
    suggestion.verdict = match.verdict;
    if (matched) {
        if (PlateMatcher::normalized(reading) != PlateMatcher::normalized(match.plate))
            suggestion.read = reading;
        const Visitor *visitor = byId.value(match.visitorId);
        suggestion.visitorId = match.visitorId;
        suggestion.name = visitor ? visitor->name : QString();
        suggestion.visitTo = visitor ? visitor->visitTo : QString();
    }
    // The plate itself stays on the screen: the log tells only how the reading went.
    qCInfo(lcVideo, "Placa leída: %s",
           matched ? "de un visitante dentro"
           : match.verdict == PlateMatcher::Verdict::Ambiguous ? "varios posibles" : "sin visitante dentro");
    m_suggestion = std::move(suggestion);
    emit suggestionChanged();
}
