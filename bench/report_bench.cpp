// The administrator's report of a month:
//   report-30-days-ms: the program run as an administrator runs it, `--journal-report 30
//     --output FILE.pdf` on a journal of 9,000 exits (300 a day for 30 days) with their
//     camera pictures and small copies, some refused, some of cars not on the list, a few
//     outages of the server among them: from the start of the process to its end, the
//     median of three runs;
//   report-30-days-pdf-kb (for information).
// With RESIDENCIAL_BENCH_KEEP=DIR the last PDF is left there.
#include "journal/exit_journal.h"

#include "bench_support.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace {

// Builds a month's journal in a temporary folder and times the real program as it turns that
// journal into a PDF. The journal class makes the database first; a separate SQLite connection
// then fills it and is closed before the program starts. The program runs as a child process in
// that folder, next to the two JSON files written for it, so journal and settings must be complete
// on disk by then. Fixed random seeds keep the mix of exits alike from run to run, while the dates
// follow the current day.
constexpr int kDays = 30;
constexpr int kExitsADay = 300;

// A gate camera's picture with the grain of a real one, and its small copy.
QByteArray jpeg(int width, int height, int seed, int quality)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // The seed fixes the grain, so the same arguments draw the same picture. The brightest grey is
    // 60 + 119 + 23 = 202, and with the 16 added for blue it reaches 218, so no channel passes
    // 255.
    QRandomGenerator noise{quint32(seed)};
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int grey = 60 + (x * 120 / picture.width()) + int(noise.bounded(24));
            line[x] = qRgb(grey, grey + 8, grey + 16);
        }
    }
    QPainter painter(&picture);
    // A pale block in the lower middle: at 1280x720 it starts at (512, 400) and measures 256x80.
    painter.fillRect(QRect(width * 2 / 5, height * 5 / 9, width / 5, height / 9), QColor(235, 235, 225));
    // Painting has to end before the image is saved below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", quality);
    return bytes;
}

// UTC text with milliseconds and a closing Z: 02:10 local time at UTC-6 becomes 08:10:00.000Z. The
// fixed width makes text order the same as time order.
QString at(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// The month's journal, made by the program's own journal and then filled in one transaction.
bool makeJournal(const QString &dir)
{
    const QString path = dir + QStringLiteral("/") + ExitJournal::fileName();
    {
        // Opening the journal creates the tables that the inserts below need. The block destroys
        // the object before the second connection opens the same file.
        ExitJournal journal(path);
        if (!Bench::run(journal.open()))
            return false;
    }
    // Both pictures are encoded once and their bytes are stored again in each row that has a
    // picture.
    const QByteArray picture = jpeg(1280, 720, 7, 80);
    const QByteArray thumbnail = jpeg(120, 68, 8, 80);
    {
        // The connection and its queries live in this block so that they are gone when
        // removeDatabase is called; Qt warns about a connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QSqlQuery query(db);
        db.transaction();
        QSqlQuery exit(db);
        // Ten values are bound by position, so the addBindValue calls below must keep this column
        // order; plate_read and linked_to are constants in the statement.
        exit.prepare(QStringLiteral("INSERT INTO exits (visitor_id, name, plate, destination, pressed_at, picture, state, "
                                    "status, plate_read, thumbnail, linked_to, booth) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', ?, 0, ?)"));
        QSqlQuery attempt(db);
        attempt.prepare(QStringLiteral("INSERT INTO attempts (exit_id, at, delivery, status) VALUES (?, ?, ?, ?)"));
        QRandomGenerator random(11);
        const QDate today = QDate::currentDate();
        qint64 id = 0;
        // Days run from the oldest, 29 days ago, to today at d = 0.
        for (int d = kDays - 1; d >= 0; --d) {
            const QDate day = today.addDays(-d);
            // One day in five, twenty minutes of the night without the server.
            const bool outage = d % 5 == 2;
            const QDateTime outageFrom(day, QTime(2, 10));
            for (int i = 0; i < kExitsADay; ++i) {
                // Exits are 192 seconds apart (16 hours / 300) plus up to 59 random seconds, so
                // they keep their order. The last comes at about 21:57, before midnight.
                QDateTime pressed(day, QTime(6, 0).addSecs(i * 16 * 3600 / kExitsADay + int(random.bounded(60))));
                // On an outage day the first six exits move to the night, three minutes apart from
                // 02:10 to 02:25, all within the outage.
                if (outage && i < 6)
                    pressed = outageFrom.addSecs(i * 180);
                // Today's later exits would lie in the future, so they are moved to the last five
                // minutes: i = 299 becomes one second ago.
                if (pressed > QDateTime::currentDateTime())
                    pressed = QDateTime::currentDateTime().addSecs(-(kExitsADay - i));
                const int roll = int(random.bounded(100));
                // Of 100 rolls, 0-1 give state 3, 2-3 state 4, 4-7 state 2 and the rest state 1,
                // except that an 8 gives state 0 today. The state also decides the visitor id, the
                // status and the attempts written below.
                const int state = roll < 2 ? 3 : roll < 4 ? 4 : roll < 8 ? 2 : roll < 9 && d == 0 ? 0 : 1;
                ++id;
                exit.addBindValue(state == 4 ? 0 : 100000 + id);
                exit.addBindValue(state == 4 ? QStringLiteral("Camioneta blanca %1").arg(id) : QStringLiteral("Visitante %1").arg(id));
                // The number part alone keeps plates distinct, as ids stay at or below 9,000. Id
                // 27 gives "BB-0027".
                exit.addBindValue(QStringLiteral("%1%2-%3").arg(QChar('A' + int(id % 26))).arg(QChar('A' + int(id / 26 % 26))).arg(id % 10000, 4, 10, QChar('0')));
                exit.addBindValue(QStringLiteral("Calle %1 #%2").arg(id % 40).arg(id % 97));
                exit.addBindValue(at(pressed));
                // About one exit in a hundred has neither picture nor small copy; the typed null
                // variants are stored as SQL NULL.
                const bool withPicture = roll != 50;
                exit.addBindValue(withPicture ? QVariant(picture) : QVariant(QMetaType(QMetaType::QByteArray)));
                exit.addBindValue(state);
                exit.addBindValue(state == 3 ? 404 : 0);
                exit.addBindValue(withPicture ? QVariant(thumbnail) : QVariant(QMetaType(QMetaType::QByteArray)));
                exit.addBindValue(QStringLiteral("Caseta Norte"));
                if (!exit.exec()) {
                    std::fprintf(stderr, "report bench: %s\n", qUtf8Printable(exit.lastError().text()));
                    return false;
                }
                // Must be read before any attempt is inserted: SQLite keeps one last row id per
                // connection, and the attempts would replace it.
                const qint64 row = exit.lastInsertId().toLongLong();
                const auto tried = [&](const QDateTime &when, const char *delivery, int status) {
                    attempt.addBindValue(row);
                    attempt.addBindValue(at(when));
                    attempt.addBindValue(QString::fromLatin1(delivery));
                    attempt.addBindValue(status);
                    attempt.exec();
                };
                // State 4 rows carry visitor id 0 and get no attempts.
                if (state == 4)
                    continue;
                // Two attempts each: one not sent 200 ms after the press, and one answered at
                // 02:30, when the twenty minutes are over.
                if (outage && i < 6) {
                    tried(pressed.addMSecs(200), "not sent", 0);
                    tried(outageFrom.addSecs(20 * 60), "answered", 200);
                } else if (state != 0) {
                    tried(pressed.addMSecs(150), "answered", state == 3 ? 404 : 200);
                } else {
                    tried(pressed.addMSecs(150), "unknown", 0);
                }
            }
        }
        if (!db.commit())
            return false;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before QGuiApplication is constructed, which picks its platform then. The
    // child process inherits it, so neither needs a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !makeJournal(dir.path())) {
        std::printf("report-30-days-ms: n/a ms (target: < 3000) FAIL (the journal could not be made)\n");
        return 1;
    }
    QFile deployment(dir.filePath(QStringLiteral("deployment.json")));
    deployment.open(QIODevice::WriteOnly);
    deployment.write(R"({"boothName": "Caseta Norte"})");
    // Closing flushes the file, so the program finds its full content.
    deployment.close();
    QFile config(dir.filePath(QStringLiteral("config.json")));
    config.open(QIODevice::WriteOnly);
    config.write(R"({"ip": "10.20.0.5", "username": "admin", "port": "554", "portRelay": "80"})");
    config.close();

    const QString output = dir.filePath(QStringLiteral("informe.pdf"));
    std::vector<double> times;
    QString said;
    for (int i = 0; i < 3; ++i) {
        // Each run starts without a PDF, so the size printed at the end belongs to the last run.
        QFile::remove(output);
        QProcess program;
        program.setWorkingDirectory(dir.path());
        // Error output is merged in, so the failure line below can show whatever the program said
        // on either channel.
        program.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        // Started before the process is, so launching and loading the program count too.
        clock.start();
        program.start(QStringLiteral(PROGRAM_PATH), {QStringLiteral("--journal-report"), QString::number(kDays),
                                                     QStringLiteral("--output"), output});
        // A program that does not start, runs past 60 seconds or returns an error ends the bench
        // with no figure.
        if (!program.waitForFinished(60000) || program.exitCode() != 0) {
            std::printf("report-30-days-ms: n/a ms (target: < 3000) FAIL (%s)\n",
                        program.readAll().trimmed().constData());
            return 1;
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    // The median keeps one slow run from deciding: 2100, 2300 and 4000 ms give 2300.
    const double ms = Bench::median(times);
    std::printf("report-30-days-ms: %.0f ms (target: < 3000) %s\n", ms, ms < 3000 ? "pass" : "FAIL");
    std::printf("report-30-days-pdf-kb: %.0f KB (target: informational) pass\n", double(QFileInfo(output).size()) / 1024.0);
    const QByteArray keep = qgetenv("RESIDENCIAL_BENCH_KEEP");
    if (!keep.isEmpty())
        QFile::copy(output, QString::fromLocal8Bit(keep) + QStringLiteral("/informe.pdf"));
    // The exit code follows the time alone; the PDF's size has no limit.
    return ms < 3000 ? 0 : 1;
}
