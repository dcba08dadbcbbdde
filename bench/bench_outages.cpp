// A soak of the live dashboard against tessel-sim at full speed: faults in turn (no answer, bad
// CRC, exception replies, slow replies, unplugged, power-cycled), each followed by a healthy
// spell. At the end the data, backup and graph files are checked for missing seconds outside the
// fault spells, duplicate and malformed lines, and the error log for one lost and one back line
// per outage.
//   bench_outages [--seconds N] [--quick]     (default one hour; --quick about 20 s)

#include "app/mainwindow.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "support/benchFigures.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kDefaultSeconds = 3600;
constexpr int kQuickSeconds = 20;
// Spells long enough for contact to count as lost (three polls without answer) and to come back.
constexpr int kFaultSecs = 20;
constexpr int kHealthySecs = 20;
constexpr int kQuickFaultSecs = 5;
constexpr int kQuickHealthySecs = 5;
// Seconds either side of a fault spell whose lines may be missing: the poll under way when the
// fault begins or ends, and the first poll after it.
constexpr int kEdgeSecs = 3;
// The instrument listens at its factory line for this long after a power cycle.
constexpr int kPowerCycleSecs = 10;
constexpr int kConnectMs = 15000;

struct Fault {
    QString start;
    QString end;  // empty: the fault ends by itself
    bool outage;  // contact is lost while it lasts
    int secs = 0; // 0: the spell's length
};

struct Spell {
    qint64 from; // UTC seconds since the epoch
    qint64 to;
    bool outage;
};

int secondsOption(int argc, char** argv, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QStringLiteral("--seconds"))
            return QString::fromLocal8Bit(argv[i + 1]).toInt();
    return fallback;
}

struct FileCheck {
    int missing = 0;
    int duplicates = 0;
    int malformed = 0;
    int lines = 0;
};

// `timeColumn` lines from the third on: "HH:mm:ss" then `fields - 1` values, none empty.
FileCheck checkFile(const QString& path, int fields, const QList<Spell>& spells, qint64 from,
                    qint64 to)
{
    FileCheck c;
    const QStringList lines = readLines(path);
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    QSet<int> seen;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        ++c.lines;
        const QStringList f = lines[i].split(u',');
        if (f.size() != fields || !time.match(f[0]).hasMatch() || f.contains(QString())) {
            ++c.malformed;
            continue;
        }
        const QTime t = QTime::fromString(f[0], QStringLiteral("HH:mm:ss"));
        const int second = t.msecsSinceStartOfDay() / 1000;
        if (seen.contains(second))
            ++c.duplicates;
        seen.insert(second);
    }
    for (qint64 s = from; s <= to; ++s) {
        bool excused = false;
        for (const Spell& spell : spells)
            excused |= spell.outage && s >= spell.from - kEdgeSecs && s <= spell.to + kEdgeSecs;
        const int second =
            int(QDateTime::fromSecsSinceEpoch(s, Qt::UTC).time().msecsSinceStartOfDay() / 1000);
        if (!excused && !seen.contains(second))
            ++c.missing;
    }
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    const int total = secondsOption(argc, argv, quick ? kQuickSeconds : kDefaultSeconds);
    const int faultSecs = quick ? kQuickFaultSecs : kFaultSecs;
    const int healthySecs = quick ? kQuickHealthySecs : kHealthySecs;

    TestHome home;
    // A line the instrument leaves for its factory setting after a power cycle, so the cycle is
    // an outage of its own.
    SimProcess sim({.baud = 9600, .parity = 'E'});
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return 1;
    }
    sim.command(QStringLiteral("set mode 2")); // a tracking band logs every poll
    saved::Record saved;
    saved.comport = sim.link();
    saved.baudrate = 9600;
    if (!saved::writeInstruments(home, {saved}, QStringLiteral("UTC"), QStringLiteral("UTC"))) {
        std::fprintf(stderr, "cannot write the program folder\n");
        return 1;
    }
    MainWindow w(1920, 1080);
    if (w.arrayOfInstruments.empty()) {
        std::fprintf(stderr, "no instrument\n");
        return 1;
    }
    QORD* record = w.arrayOfInstruments.front().get();
    QDir().mkpath(record->instrumentDataFolder());
    const QString folder = record->instrumentDataFolder();
    const QString dataFile = record->dataFilepath +
                             QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                             QStringLiteral(".txt");
    w.mainScreenInit();
    if (!QTest::qWaitFor([&] { return readLines(dataFile).size() >= 3; }, kConnectMs)) {
        std::fprintf(stderr, "no logging poll\n");
        return 1;
    }
    const qint64 startedAt = QDateTime::currentSecsSinceEpoch();
    const qint64 logStart = home.errorLogLines().size();

    const QList<Fault> faults = {
        {QStringLiteral("fault silent"), QStringLiteral("fault none"), true},
        {QStringLiteral("fault crc"), QStringLiteral("fault none"), true},
        {QStringLiteral("fault exception 4"), QStringLiteral("fault none"), true},
        {QStringLiteral("fault slow 850"), QStringLiteral("fault none"), false},
        {QStringLiteral("unplug"), QStringLiteral("replug"), true},
        {QStringLiteral("power-cycle"), {}, true, kPowerCycleSecs},
    };
    QList<Spell> spells;
    int outages = 0;
    for (int i = 0;
         QDateTime::currentSecsSinceEpoch() - startedAt + faultSecs + healthySecs <= total; ++i) {
        const Fault& f = faults[i % faults.size()];
        const int secs = f.secs ? f.secs : faultSecs;
        Spell spell{QDateTime::currentSecsSinceEpoch(), 0, f.outage};
        sim.command(f.start);
        QTest::qWait(secs * 1000);
        if (!f.end.isEmpty())
            sim.command(f.end);
        spell.to = QDateTime::currentSecsSinceEpoch();
        spells.append(spell);
        outages += f.outage ? 1 : 0;
        QTest::qWait(healthySecs * 1000);
    }
    const qint64 endedAt = QDateTime::currentSecsSinceEpoch() - 1;
    w.set_UTC_Time_Timer->stop();
    record->commThread->wait();
    QCoreApplication::processEvents();

    bool ok = true;
    const int dataFields = 1 + int(record->loggingVariables.size());
    const int backupFields = 1 + int(record->storedVariableOptions.size());
    const struct {
        const char* name;
        QString path;
        int fields;
    } files[] = {{"data", dataFile, dataFields},
                 {"backup", folder + QStringLiteral("backup.txt"), backupFields},
                 {"graph", folder + QStringLiteral("graphFile.txt"), 4}};
    for (const auto& file : files) {
        const FileCheck c = checkFile(file.path, file.fields, spells, startedAt, endedAt);
        const QString tag = QStringLiteral("outages %1 file").arg(QLatin1String(file.name));
        bench::info(tag + QStringLiteral(" lines"), c.lines, "");
        ok &= bench::report(tag + QStringLiteral(" missing seconds"), c.missing, "", "<=", 0);
        ok &= bench::report(tag + QStringLiteral(" duplicate lines"), c.duplicates, "", "<=", 0);
        ok &= bench::report(tag + QStringLiteral(" malformed lines"), c.malformed, "", "<=", 0);
    }

    const QStringList log = home.errorLogLines().mid(logStart);
    int lost = 0, back = 0;
    for (const QString& line : log) {
        lost += line.contains(QStringLiteral(" since ")) &&
                (line.contains(QStringLiteral("No answer")) ||
                 line.contains(QStringLiteral("No valid answer")) ||
                 line.contains(QStringLiteral(" is not there")));
        back += line.contains(QStringLiteral(" is back after "));
    }
    bench::info(QStringLiteral("outages fault spells"), spells.size(), "");
    bench::info(QStringLiteral("outages error log lines"), log.size(), "");
    ok &= bench::report(QStringLiteral("outages lost lines off by"), std::abs(lost - outages), "",
                        "<=", 0);
    ok &= bench::report(QStringLiteral("outages back lines off by"), std::abs(back - outages), "",
                        "<=", 0);
    // Per outage at most: lost, back, and for bad replies their first line and its summary.
    ok &= bench::report(QStringLiteral("outages error log lines per spell"),
                        spells.isEmpty() ? 0 : double(log.size()) / spells.size(), "", "<=", 4);
    if (!ok)
        for (const QString& line : log)
            std::fprintf(stderr, "%s\n", qPrintable(line));
    return ok ? 0 : 1;
}
