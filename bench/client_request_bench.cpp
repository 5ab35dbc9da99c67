// Overhead of one ClientRequest::get against the simulated site, versus a bare
// QNetworkAccessManager GET of the same URL, in the same run (both keep their connection).
#include "net/my_http_overrides.h"
#include "config/deployment_settings.h"
#include "config/preferences.h"
#include "net/client_request.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>


int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Bench::SimulatedSite sim;
    if (!sim.start(QString::fromLocal8Bit(argv[1]))) {
        std::printf("client-get-ratio: n/a x (target: <= 1.2) FAIL\n");
        return 1;
    }
    const QString apiKey = sim.text("apiKey");
    const QString loginKey = sim.text("loginKey");
    const int port = sim.number("apiPort");
    const QSslCertificate certificate = QSslCertificate::fromPath(sim.path("site-cert.pem")).value(0);

    // The base library's services alone, as the provisioning tool's side of the program has them.
    Live<DeploymentSettings> deployment;
    deployment->useKeys(apiKey, loginKey);
    const Live<MyHttpOverrides> http(certificate);
    const Live<Preferences> preferences(port);
    Live<ClientRequest> live;
    ClientRequest &client = *live;
    client.setCurrentServer(QStringLiteral("127.0.0.1"));
    const ApiResponse login = Bench::run(client.post(QStringLiteral("LgniC"), {{"L", loginKey.toStdString()}}));
    client.setAuthToken(QString::fromStdString((*login.json())["T"].get<std::string>()));

    QNetworkAccessManager bare;
    QNetworkRequest request(QUrl(client.baseUrl() + QStringLiteral("vst2")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(certificate);
    request.setSslConfiguration(tls);
    request.setRawHeader("ptk", apiKey.toLatin1());
    request.setRawHeader("token", client.token().toUtf8());
    const auto bareGet = [&] {
        QNetworkReply *reply = bare.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body.size();
    };

    // Turns of a few requests each, alternating and taking turns at going first, so that a
    // busy moment of the machine falls on both sides alike; each round gives one ratio, and
    // the median of those is the figure (a round takes a few milliseconds, the whole run a
    // few seconds: a single slow spell moves a few rounds, not the figure).
    constexpr int kRounds = 400;
    constexpr int kPerRound = 10;
    std::vector<double> ours, baseline, ratios;
    bareGet();
    Bench::run(client.get(QStringLiteral("vst2")));
    const auto timeBare = [&] {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kPerRound; ++i)
            bareGet();
        return double(clock.nsecsElapsed()) / kPerRound / 1000.0;
    };
    const auto timeOurs = [&]() -> double {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kPerRound; ++i) {
            if (Bench::run(client.get(QStringLiteral("vst2"))).statusCode != 200)
                return -1;
        }
        return double(clock.nsecsElapsed()) / kPerRound / 1000.0;
    };
    for (int round = 0; round < kRounds; ++round) {
        double bareUs = 0;
        double oursUs = 0;
        if (round % 2 == 0) {
            bareUs = timeBare();
            oursUs = timeOurs();
        } else {
            oursUs = timeOurs();
            bareUs = timeBare();
        }
        if (oursUs < 0) {
            std::printf("client-get-ratio: n/a x (target: <= 1.2) FAIL\n");
            return 1;
        }
        baseline.push_back(bareUs);
        ours.push_back(oursUs);
        ratios.push_back(oursUs / bareUs);
    }
    sim.stop();
    const double ratio = Bench::median(ratios);
    std::printf("client-get-us: %.0f us (target: informational) pass\n", Bench::median(ours));
    std::printf("bare-get-us: %.0f us (target: informational) pass\n", Bench::median(baseline));
    std::printf("client-get-ratio: %.2f x (target: <= 1.2) %s\n", ratio, ratio <= 1.2 ? "pass" : "FAIL");
    return 0;
}
