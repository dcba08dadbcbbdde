// tessel-network-load: N stations at 1 Hz on one broker, each with its own connection, status and
// last will, sending what Tessel's publishing sends (its own message builder).
//
//   tessel-network-load --port P [--host H] [--stations N] [--seconds S] [--prefix ROOT]
//                       [--first-serial N] [--failing N] [--logbook N]
//
// Station i (0-based) is <ROOT>/<first-serial + i>; it sends the sample of second s at
// s + i/N seconds, so the stream is even over each second and a listener can tell from a
// sample's time and its serial when it was sent. The first --failing stations fail the closure
// test in every sample; the first --logbook stations publish a logbook entry, retained, as they
// connect, as Tessel's logbook sends one. Prints "ready N" once all are connected and "sent N" at the end.

#include "link/QORD_Dicts.h"
#include "logbook/logbookExtension.h"
#include "logbook/logbookFile.h"
#include "publishing/sampleMessage.h"
#include "quality/qualityExtension.h"
#include "quality/solarPosition.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <mosquitto.h>
#include <poll.h>
#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

struct Options {
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    int stations = 10;
    int seconds = 0; // 0: until stopped
    QString prefix = QStringLiteral("tessel");
    int firstSerial = 10000;
    int failing = 0;
    int logbook = 0;
};

struct Station {
    mosquitto* mosq = nullptr;
    QByteArray statusTopic;
    QByteArray sampleTopic;
    QByteArray logbookTopic;
    QByteArray logbookEntry; // empty: none
    QString serial;
    double latitude = 0, longitude = 0;
    bool failing = false;
    bool connected = false;
    qint64 retryAtMs = 0;
};

bool parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (i + 1 >= argc)
            return false;
        const QString v = QString::fromLocal8Bit(argv[++i]);
        bool ok = true;
        if (a == QLatin1String("--host"))
            o->host = v;
        else if (a == QLatin1String("--port"))
            o->port = v.toInt(&ok);
        else if (a == QLatin1String("--stations"))
            o->stations = v.toInt(&ok);
        else if (a == QLatin1String("--seconds"))
            o->seconds = v.toInt(&ok);
        else if (a == QLatin1String("--prefix"))
            o->prefix = v;
        else if (a == QLatin1String("--first-serial"))
            o->firstSerial = v.toInt(&ok);
        else if (a == QLatin1String("--failing"))
            o->failing = v.toInt(&ok);
        else if (a == QLatin1String("--logbook"))
            o->logbook = v.toInt(&ok);
        else
            return false;
        if (!ok)
            return false;
    }
    return o->stations > 0 && o->port > 0 && o->port < 65536;
}

void onConnect(mosquitto* m, void* self, int rc)
{
    auto* s = static_cast<Station*>(self);
    if (rc != 0)
        return;
    s->connected = true;
    mosquitto_publish(m, nullptr, s->statusTopic.constData(), 6, "online", 1, true);
    if (!s->logbookEntry.isEmpty())
        mosquitto_publish(m, nullptr, s->logbookTopic.constData(), int(s->logbookEntry.size()),
                          s->logbookEntry.constData(), 1, true);
}

// An operator's entry as the logbook publishes it: its JSON with the serial beside.
QByteArray logbookEntry(const QString& serial, int i)
{
    const QStringList& kinds = logbook::operatorKinds();
    QJsonObject entry = logbook::entryJson(
        {QDateTime::currentDateTimeUtc().addSecs(-60 * (i % 600)), kinds[i % kinds.size()],
         QStringLiteral("Visit %1 at station %2").arg(i + 1).arg(serial), QStringLiteral("load")});
    entry.insert(QStringLiteral("serial"), serial.toLongLong());
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

void onDisconnect(mosquitto*, void* self, int)
{
    static_cast<Station*>(self)->connected = false;
}

QByteArray sample(const Station& s, qint64 second)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(second, QTimeZone::utc());
    solar::Observer observer;
    observer.latitude = s.latitude;
    observer.longitude = s.longitude;
    const solar::Position sun = solar::position(double(second), observer);
    const double mu = std::max(0.0, std::sin(sun.geometricElevation * M_PI / 180.0));
    const double dni = mu > 0 ? 900.0 * std::exp(-0.15 / std::max(mu, 0.05)) : 0.0;
    const double dhi = 100.0 * std::sqrt(mu);
    const double ghi = dni * mu + dhi;

    publishing::SampleInput in;
    in.serialNo = s.serial;
    in.model = kModelVQ27;
    in.loggingVariables = {QStringLiteral("GHI"),       QStringLiteral("DNI"),
                           QStringLiteral("DHI"),       QStringLiteral("pyr1_temp"),
                           QStringLiteral("latitude"),  QStringLiteral("longitude"),
                           QStringLiteral("elevation"), QStringLiteral("azimuth")};
    in.values = {
        {QStringLiteral("timeStamp"), t.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"))},
        {QStringLiteral("GHI"), QString::number(ghi, 'f', 1)},
        {QStringLiteral("DNI"), QString::number(dni, 'f', 1)},
        {QStringLiteral("DHI"), QString::number(dhi, 'f', 1)},
        {QStringLiteral("pyr1_temp"), QStringLiteral("21.5")},
        {QStringLiteral("latitude"), QString::number(s.latitude, 'f', 4)},
        {QStringLiteral("longitude"), QString::number(s.longitude, 'f', 4)},
        {QStringLiteral("elevation"), QString::number(sun.geometricElevation, 'f', 2)},
        {QStringLiteral("azimuth"), QString::number(sun.azimuth, 'f', 2)},
        {QStringLiteral("mode"), QStringLiteral("0")}};
    in.computerUtcMs = second * 1000;
    quality::Results results;
    for (auto& r : results)
        r.outcome = quality::Outcome::Pass;
    if (s.failing)
        results[size_t(quality::Test::Closure)].outcome = quality::Outcome::Fail;
    in.findings.insert(QStringLiteral("quality"), quality::outcomeFlags(results));
    return publishing::sampleMessage(in);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: tessel-network-load --port P [--host H] [--stations N] "
                             "[--seconds S] [--prefix ROOT] [--first-serial N] [--failing N] "
                             "[--logbook N]\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    // One socket per station.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    mosquitto_lib_init();
    std::vector<Station> stations(size_t(o.stations));
    const QByteArray host = o.host.toUtf8();
    for (int i = 0; i < o.stations; ++i) {
        Station& s = stations[size_t(i)];
        s.serial = QString::number(o.firstSerial + i);
        const QString prefix = o.prefix + u'/' + s.serial;
        s.statusTopic = (prefix + QStringLiteral("/status")).toUtf8();
        s.sampleTopic = (prefix + QStringLiteral("/sample")).toUtf8();
        // Spread round the globe, so positions differ between rows and some have daylight.
        s.latitude = -50.0 + 110.0 * double((i * 37) % 1000) / 1000.0;
        s.longitude = -180.0 + 360.0 * double((i * 61) % 1000) / 1000.0;
        s.failing = i < o.failing;
        s.logbookTopic = (prefix + QStringLiteral("/logbook")).toUtf8();
        if (i < o.logbook)
            s.logbookEntry = logbookEntry(s.serial, i);
        const QByteArray id = QStringLiteral("tessel-load-%1").arg(s.serial).toUtf8();
        s.mosq = mosquitto_new(id.constData(), true, &s);
        mosquitto_int_option(s.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_max_inflight_messages_set(s.mosq, 100);
        mosquitto_connect_callback_set(s.mosq, onConnect);
        mosquitto_disconnect_callback_set(s.mosq, onDisconnect);
        mosquitto_will_set(s.mosq, s.statusTopic.constData(), 7, "offline", 1, true);
        const int rc = mosquitto_connect(s.mosq, host.constData(), o.port, 30);
        if (rc != MOSQ_ERR_SUCCESS) {
            std::fprintf(stderr, "tessel-network-load: station %s cannot connect: %s\n",
                         s.serial.toUtf8().constData(), mosquitto_strerror(rc));
            return 1;
        }
    }

    std::vector<pollfd> fds(stations.size());
    const auto service = [&](int timeoutMs) {
        for (size_t i = 0; i < stations.size(); ++i) {
            fds[i].fd = mosquitto_socket(stations[i].mosq);
            fds[i].events = short(POLLIN | (mosquitto_want_write(stations[i].mosq) ? POLLOUT : 0));
            fds[i].revents = 0;
        }
        poll(fds.data(), fds.size(), timeoutMs);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (size_t i = 0; i < stations.size(); ++i) {
            Station& s = stations[i];
            int rc = MOSQ_ERR_SUCCESS;
            if (fds[i].fd < 0 || (fds[i].revents & (POLLERR | POLLHUP)))
                rc = MOSQ_ERR_CONN_LOST;
            if (rc == MOSQ_ERR_SUCCESS && (fds[i].revents & POLLIN))
                rc = mosquitto_loop_read(s.mosq, 1);
            if (rc == MOSQ_ERR_SUCCESS && (fds[i].revents & POLLOUT))
                rc = mosquitto_loop_write(s.mosq, 1);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_loop_misc(s.mosq);
            if (rc != MOSQ_ERR_SUCCESS && now >= s.retryAtMs) {
                s.connected = false;
                s.retryAtMs = now + 1000;
                mosquitto_reconnect(s.mosq);
            }
        }
    };

    // Everyone connected (their CONNACK in) before the first sample.
    for (int round = 0; round < 1000 && !stopRequested; ++round) {
        service(10);
        if (std::all_of(stations.begin(), stations.end(), [](const Station& s) { return s.connected; }))
            break;
    }
    std::printf("ready %d\n", o.stations);
    std::fflush(stdout);

    const qint64 firstSecond = QDateTime::currentMSecsSinceEpoch() / 1000 + 1;
    qint64 second = firstSecond;
    size_t next = 0;
    quint64 sent = 0, refused = 0;
    const auto dueMs = [&] {
        return second * 1000 + qint64(next) * 1000 / qint64(stations.size());
    };
    while (!stopRequested && (o.seconds == 0 || second < firstSecond + o.seconds)) {
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        while (now >= dueMs() && (o.seconds == 0 || second < firstSecond + o.seconds)) {
            Station& s = stations[next];
            const QByteArray payload = sample(s, second);
            const int rc = mosquitto_publish(s.mosq, nullptr, s.sampleTopic.constData(),
                                             int(payload.size()), payload.constData(), 1, false);
            rc == MOSQ_ERR_SUCCESS ? ++sent : ++refused;
            if (++next == stations.size()) {
                next = 0;
                ++second;
            }
        }
        now = QDateTime::currentMSecsSinceEpoch();
        service(int(std::clamp<qint64>(dueMs() - now, 0, 10)));
    }
    // What is still on its way goes out, then a goodbye as Tessel says it.
    for (int round = 0; round < 200; ++round) {
        service(5);
        if (std::none_of(stations.begin(), stations.end(),
                         [](const Station& s) { return mosquitto_want_write(s.mosq); }))
            break;
    }
    for (Station& s : stations) {
        mosquitto_publish(s.mosq, nullptr, s.statusTopic.constData(), 7, "offline", 1, true);
        mosquitto_disconnect(s.mosq);
        mosquitto_loop_write(s.mosq, 1);
    }
    std::printf("sent %llu\n", static_cast<unsigned long long>(sent));
    if (refused)
        std::printf("refused %llu\n", static_cast<unsigned long long>(refused));
    std::fflush(stdout);
    for (Station& s : stations)
        mosquitto_destroy(s.mosq);
    mosquitto_lib_cleanup();
    return 0;
}
