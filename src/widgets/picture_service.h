#pragma once

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include "util/live_instance.h"

#include <chrono>
#include <functional>
#include <memory>

class Completion;
class QNetworkAccessManager;

// The site server's pictures of the visits, for the screens: one request per URL at a time
// (a second asker waits for the first), the certificate policy, a reply limit, and a
// bounded in-memory cache of decoded pictures, least recently used going first. Screens
// only ask and paint; they never see a reply.
//
// The application owns it; instance() is the live one.
class PictureService : public QObject, public LiveInstance<PictureService>
{
    Q_OBJECT
public:
    // About 64 MB of decoded pixels: the pictures of a few hundred rows.
    static constexpr qint64 kDefaultCacheBytes = 64 * 1024 * 1024;
    // A picture that failed is not asked for again before this, however often its row shows.
    static constexpr std::chrono::seconds kFailureMemory{30};

    struct Options
    {
        qint64 cacheBytes = kDefaultCacheBytes;
        std::chrono::milliseconds replyLimit{40000};
    };
    PictureService();
    explicit PictureService(Options options);
    ~PictureService() override;

    struct Result
    {
        QImage picture; // null when the picture could not be had
        bool ok() const { return !picture.isNull(); }
    };
    // `received, total` as the bytes arrive (total is -1 while unknown).
    using Progress = std::function<void(qint64 received, qint64 total)>;

    // The picture at the site server's path (relative to the API's base URL): from the cache,
    // or fetched, decoded off the UI thread and cached. Failure: no connection, a status
    // other than 200, bytes that are not a picture.
    QCoro::Task<Result> picture(QString path, Progress progress = {});
    // The cached picture, if any, without asking the server.
    QImage cached(const QString &path) const;
    // Whether a failure of this picture is still remembered (it is not asked for now).
    bool remembersFailure(const QString &path) const;
    // Every failure forgotten: once the server has answered again, a picture that failed
    // is worth asking for at once.
    void forgetFailures() { m_failedAt.clear(); }

    qint64 cacheBytes() const { return m_cache.totalCost(); }
    qint64 cacheLimit() const { return m_cache.maxCost(); }
    // Requests sent to the server so far, and those still on their way (tests, benchmarks).
    int requestsSent() const { return m_requestsSent; }
    int requestsPending() const { return int(m_pending.size()); }

private:
    QString keyFor(const QString &path) const;
    QCoro::Task<Result> fetch(QString key, QString path, Progress progress);

    struct Pending
    {
        std::shared_ptr<Completion> done;
        Result result;
    };

    QCache<QString, QImage> m_cache;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
    QHash<QString, std::chrono::steady_clock::time_point> m_failedAt; // on the live clock
    std::shared_ptr<QNetworkAccessManager> m_http;
    std::chrono::milliseconds m_replyLimit;
    int m_requestsSent = 0;
};
