/*
 * Gets pictures over HTTP and remembers both the decoded images and the failures. picture() looks
 * in the cache, then in the failure memory, then among the pending requests, and calls fetch()
 * only when all three have nothing. It then records the outcome and wakes whoever waited. The
 * three tables share the key made by keyFor() and have no lock, so calls belong on one thread;
 * only the decoding runs elsewhere.
 */
#include "picture_service.h"

#include "net/client_request.h"
#include "net/http_exchange.h"
#include "net/my_http_overrides.h"
#include "util/clock.h"
#include "util/completion.h"
#include "util/delete_later.h"
#include "util/log.h"

#include <QCoroFuture>
#include <QNetworkAccessManager>
#include <QtConcurrent>

PictureService::PictureService()
    : PictureService(Options{})
{
}

PictureService::PictureService(Options options)
    : m_cache(options.cacheBytes)
    , m_replyLimit(options.replyLimit)
{
}

PictureService::~PictureService() = default;

QString PictureService::keyFor(const QString &path) const
{
    // The whole URL is the key, so the same path under another base URL is a separate entry.
    return ClientRequest::instance().pictureRequest(path).url.toString();
}

bool PictureService::remembersFailure(const QString &path) const
{
    const auto failed = m_failedAt.constFind(keyFor(path));
    // A failure at second 100 still counts at 129 and no longer at 130.
    return failed != m_failedAt.constEnd() && Clock::current().now() - *failed < kFailureMemory;
}

QImage PictureService::cached(const QString &path) const
{
    // The cache owns this object and may delete it on a later insert, so callers get a QImage by
    // value.
    const QImage *picture = m_cache.object(keyFor(path));
    return picture ? *picture : QImage();
}

QCoro::Task<PictureService::Result> PictureService::picture(QString path, Progress progress)
{
    const QString key = keyFor(path);
    if (const QImage *picture = m_cache.object(key))
        co_return Result{*picture};
    if (const auto failed = m_failedAt.constFind(key);
        failed != m_failedAt.constEnd() && Clock::current().now() - *failed < kFailureMemory)
        co_return Result{};

    // A request for this URL is already on its way: wait for its outcome.
    if (const auto pending = m_pending.value(key)) {
        // The local shared pointer keeps the entry alive after the first asker takes it out of the
        // table. A waiter's own progress callback is not called.
        co_await pending->done->wait(std::chrono::milliseconds(-1));
        co_return pending->result;
    }
    auto pending = std::make_shared<Pending>();
    pending->done = Completion::create();
    // Entered before the first suspension, so that a second asker finds it.
    m_pending.insert(key, pending);
    Result result;
    // An exception that escaped here would leave the entry in the table and its waiters unwoken;
    // it counts as a failure instead.
    try {
        result = co_await fetch(key, path, std::move(progress));
    } catch (const std::exception &error) {
        qCWarning(lcNet, "No se pudo obtener una imagen del servidor: %s", error.what());
    }
    m_pending.remove(key);
    if (result.ok()) {
        m_failedAt.remove(key);
        // The cost is in bytes: an 800 x 600 picture at 4 bytes a pixel costs 1,920,000, so 34 fit
        // in the default limit. QCache deletes at once an object that costs more than the whole
        // limit; the caller still gets its own copy.
        m_cache.insert(key, new QImage(result.picture), std::max<qint64>(1, result.picture.sizeInBytes()));
    } else {
        m_failedAt.insert(key, Clock::current().now());
    }
    // The result must be in place before complete(), because waiters read it when they wake.
    pending->result = result;
    pending->done->complete();
    co_return result;
}

QCoro::Task<PictureService::Result> PictureService::fetch(QString key, QString path, Progress progress)
{
    Q_UNUSED(key);
    if (!m_http)
        m_http.reset(MyHttpOverrides::current().createHttpClient(), DeleteLater());
    // Held across the wait, so the manager outlives this request even if another one resets
    // m_http.
    std::shared_ptr<QNetworkAccessManager> http = m_http;
    ++m_requestsSent;
    const HttpLimits limits{std::chrono::milliseconds(10000), m_replyLimit, kMaxPictureBytes};
    const HttpExchange exchange = co_await sendHttp(*http, ClientRequest::instance().pictureRequest(path), limits,
                                                    BodyDecoding::RawBytes, std::move(progress));
    // The comparison spares a newer manager, put there after another request timed out.
    if (exchange.timedOut && m_http == http)
        m_http.reset(); // the next picture opens fresh connections
    if (!exchange.gotReply || exchange.response.statusCode != 200 || !exchange.response.bytes())
        co_return Result{};
    const QByteArray bytes = *exchange.response.bytes();
    // Decoded off the UI thread; the future is named (GCC 12 and co_await temporaries).
    QFuture<QImage> decoding = QtConcurrent::run([bytes] { return QImage::fromData(bytes); });
    // Bytes that are no picture decode to a null image, which ok() reports as failure.
    const QImage picture = co_await decoding;
    co_return Result{picture};
}
