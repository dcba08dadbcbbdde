#pragma once

#include "configuration/writeLists.h"
#include "dashboard/pollFixture.h"
#include "link/QORD_Dicts.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"
#include "station/dataFiles.h"
#include "station/dataFormatChangeThread.h"
#include "station/extension.h"
#include "station/stationPipeline.h"
#include "support/testClock.h"
#include "support/threadSpy.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>

// One recorded run of polls of a shadow band, a second apart, across a local midnight at a site
// an hour east of Greenwich: the logging variables change on the way (today's data file is
// rebuilt from the backup), one poll fails, one carries no time, the tick's cadence skips some,
// and after midnight the data file's delimiter changes to tabs. Whatever logs it must leave
// these files byte for byte as the main window leaves them.
namespace sequence {

enum class Step { None, ChangeVariables, ChangeToTabs };

struct Poll {
    QDateTime computerTime; // the computer's local clock at the poll
    ValueTable values;      // the poll worker's table after it
    bool logging = true;    // the tick's logging decision
    bool failed = false;    // a failure the worker no longer hides
    Step before = Step::None;
};

// The variables after the change: one dropped, two more read.
inline QStringList changedVariables()
{
    return {QStringLiteral("GHI"), QStringLiteral("DHI"), QStringLiteral("pyr1_temp"),
            QStringLiteral("pyr1_RH"), QStringLiteral("pyr2_irradiance")};
}

inline QList<Poll> recordedPolls()
{
    const QTimeZone site(3600);
    const QDateTime first(QDate(2026, 3, 20), QTime(23, 59, 35), site);
    QList<Poll> polls;
    for (int i = 0; i < 50; ++i) {
        Poll p;
        p.computerTime = first.addSecs(i);
        p.values = goodPoll();
        const QDateTime utc = p.computerTime.toUTC();
        p.values.insert(QStringLiteral("timeStamp"),
                        utc.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")));
        p.values.insert(QStringLiteral("GHI"), QString::number(500.0 + i * 1.5, 'f', 1));
        p.values.insert(QStringLiteral("DNI"), QString::number(780.0 - i, 'f', 1));
        p.values.insert(QStringLiteral("DHI"), QString::number(90.0 + (i % 7) * 0.3, 'f', 1));
        p.values.insert(QStringLiteral("pyr1_temp"), QString::number(20.0 + i * 0.1, 'f', 1));
        p.values.insert(QStringLiteral("pyr1_RH"), QString::number(40 + i % 5));
        p.values.insert(QStringLiteral("pyr2_irradiance"), QString::number(95.0 + i, 'f', 1));
        // The band's cadence: not every tick logs.
        p.logging = i % 4 != 3;
        if (i == 8)
            p.before = Step::ChangeVariables;
        if (i == 14)
            p.failed = true;
        if (i == 17)
            p.values.insert(QStringLiteral("timeStamp"), kNA);
        if (i == 38)
            p.before = Step::ChangeToTabs;
        polls.append(p);
    }
    return polls;
}

// Every file under `folder`, in the order of their paths, each under a line naming it.
inline QByteArray filesUnder(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    std::sort(paths.begin(), paths.end());
    QByteArray all;
    const QDir base(folder);
    for (const QString& path : std::as_const(paths)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return "cannot read " + path.toUtf8();
        all += "=== " + base.relativeFilePath(path).toUtf8() + "\n" + f.readAll();
    }
    return all;
}

// The sequence through the logging path alone, as a program without a window runs it; true
// when every step could be taken.
inline bool logThroughThePipeline(QORD& record, const station::Extensions& extensions)
{
    station::StationPipeline pipeline;
    bool changedStoredVariables = true; // as at start-up: the first logged poll rebuilds
    const QList<Poll> polls = recordedPolls();
    TestClock clock(polls.first().computerTime);
    for (const Poll& p : polls) {
        clock.set(p.computerTime);
        if (p.before == Step::ChangeVariables) {
            record.loggingVariables = changedVariables();
            changedStoredVariables = true;
        }
        if (p.before == Step::ChangeToTabs) {
            record.dataFormat = QStringLiteral("tab delimited");
            dataFormatChangeThread conversion;
            ThreadSpy finished(&conversion, &QThread::finished);
            conversion.convert(dataFileOfDay(record.dataFilepath, LogClock::now().today),
                               QStringLiteral(","), QStringLiteral("\t"));
            if (!finished.wait(20000))
                return false;
        }
        station::LoggedSample sample{record, p.values};
        sample.kind =
            p.failed ? station::LoggedSample::Kind::Lost : station::LoggedSample::Kind::Good;
        sample.logged =
            !p.failed &&
            station::writesFileLine(p.logging, p.values.value(QStringLiteral("timeStamp")), false);
        sample.loggingEnabled = preferences::loggingEnabled;
        sample.shown = true;
        sample.computerTime = p.computerTime;
        station::StationPipeline::Files files;
        files.graphTimeLocal = preferences::graphTime == QStringLiteral("Local");
        files.changedStoredVariables = &changedStoredVariables;
        pipeline.polled(sample, files, extensions);
    }
    return true;
}

inline QString goldenPath()
{
    return QStringLiteral(TESSEL_SOURCE_DIR "/tests/station/recordedPolls.files");
}

} // namespace sequence
