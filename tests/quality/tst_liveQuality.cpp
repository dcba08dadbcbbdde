// The quality checks on a live dashboard: tessel-sim on a real serial line, polled by the window.
// The untouched simulator passes; a clock set ahead, a latitude of the wrong sign and a diffuse
// reading above the global one are each found.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "link/commands_QORD.h"
#include "quality/qcFile.h"
#include "quality/qualityPanel.h"
#include "records/QORD_Class.h"
#include "support/liveWindow.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// The direct and diffuse unit is logged every 15th poll: two samples take up to half a minute.
constexpr int kLiveTimeoutMs = 40000;
// Logged samples to wait for before judging: the clock's median needs three polls, which a
// tracking band unit logs one by one and the direct and diffuse unit in between two samples.
constexpr int kSamples = 3;
constexpr int kSamplesVQ38 = 2;
// A tracking band is logged at every poll, a rotating one at every 15th.
const QString kTrackingBand = QStringLiteral("set mode 2");

QStringList valueLines(const QString& path, int headerLines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(headerLines);
}

QStringList firstColumn(const QStringList& lines)
{
    QStringList times;
    for (const QString& line : lines)
        times.append(line.section(u',', 0, 0).trimmed());
    return times;
}

} // namespace

class tst_liveQuality : public QObject, public liveWindowFixture {
    Q_OBJECT

private slots:
    void init() { QVERIFY(freshProgramFolder(home_)); }
    void cleanup() { closeLive(); }

    void untouchedSimulatorPasses_data();
    void untouchedSimulatorPasses();
    void clockSetAheadWarns();
    void latitudeOfTheWrongSignWarns_data();
    void latitudeOfTheWrongSignWarns();
    void diffuseAboveGlobalFailsTheRatio();
    void todaysCountsOutliveARestartAndAFolderChange();

private:
    // tessel-sim as `model` after `commands`, a tracking band where that model has a band, and
    // the window connected to it.
    bool start(const QString& model, const QStringList& commands = {})
    {
        const bool vq38 = model == QStringLiteral("vq38");
        const saved::Record saved = vq38 ? saved::vq38() : saved::Record{};
        if (!startSim(SimProcess::Options{.model = model,
                                          .serial = saved.serial.toInt(),
                                          .baud = saved.baudrate,
                                          .parity = vq38 ? 'N' : 'E',
                                          .site = QStringLiteral("auto")}))
            return false;
        QStringList all = commands;
        if (!vq38)
            all.prepend(kTrackingBand);
        for (const QString& c : all)
            if (!sim_->command(c).isEmpty())
                return false;
        return saveRecord(saved) && connectWindow() && panel() && warningLine();
    }
    QString dataFile() const
    {
        return record->dataFilepath + QDate::currentDate().toString("yyyyMMdd") + ".txt";
    }
    QString qcFile() const
    {
        return quality::qcFilePath(record->dataFilepath, QDate::currentDate());
    }
    bool waitForSamples(int n) const
    {
        const bool ok =
            QTest::qWaitFor([&] { return valueLines(qcFile(), 3).size() >= n; }, kLiveTimeoutMs);
        if (!ok)
            qWarning() << "no QC lines in" << qcFile() << QDir(record->dataFilepath).entryList()
                       << valueLines(dataFile(), 0);
        return ok;
    }
    qualityPanel* panel() const
    {
        return w_->findChild<qualityPanel*>(QStringLiteral("qualityPanel"));
    }
    QLabel* warningLine() const { return w_->findChild<QLabel*>(QStringLiteral("qualityWarning")); }
    QString warning() const
    {
        return warningLine()->isVisible() ? warningLine()->text() : QString();
    }
    QString mark(quality::Component c) const { return panel()->markLabel(c)->text(); }
};

void tst_liveQuality::untouchedSimulatorPasses_data()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("shadow band") << "vq27";
    QTest::newRow("direct and diffuse") << "vq38";
}

// Its clock, position and sun agree with ours, its clear sky passes every test, and the QC file
// has a line for every line of the data file.
void tst_liveQuality::untouchedSimulatorPasses()
{
    QFETCH(QString, model);
    QVERIFY2(start(model), qPrintable(sim_->error()));
    QVERIFY(waitForSamples(model == "vq38" ? kSamplesVQ38 : kSamples));
    QCOMPARE(warning(), QString());
    for (auto c : {quality::Component::Ghi, quality::Component::Dni, quality::Component::Dhi})
        QVERIFY2(mark(c).endsWith("Pass"), qPrintable(mark(c)));
    QVERIFY(panel()->samplesLabel()->text().contains("samples checked today"));
    QCOMPARE(panel()->shareLabel(quality::Test::GhiPossible)->text(), QStringLiteral("100 %"));

    // The sun was up: the position check ran and found the two in agreement.
    const QStringList qc = valueLines(qcFile(), 3);
    const QStringList columns = quality::qcColumns();
    const QStringList last = qc.last().split(u',');
    QCOMPARE(last.size(), columns.size());
    QVERIFY(std::abs(last[columns.indexOf("elevation_diff_deg")].toDouble()) < 0.1);
    QVERIFY(std::abs(last[columns.indexOf("azimuth_diff_deg")].toDouble()) < 0.3);
    QCOMPARE(last[columns.indexOf("closure")], QStringLiteral("pass"));

    w_->set_UTC_Time_Timer->stop();
    QTRY_VERIFY(!record->commThread->isRunning());
    // Each QC row carries its data line's time, with the UTC date of that sample.
    const QStringList qcTimes = firstColumn(valueLines(qcFile(), 3));
    const QStringList dataTimes = firstColumn(valueLines(dataFile(), 2));
    QCOMPARE(qcTimes.size(), dataTimes.size());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < qcTimes.size(); ++i) {
        const QDateTime at = QDateTime::fromString(qcTimes[i], Qt::ISODate);
        QVERIFY2(at.isValid(), qPrintable(qcTimes[i]));
        QCOMPARE(at.toUTC().time().toString(QStringLiteral("HH:mm:ss")), dataTimes[i]);
        QVERIFY2(std::abs(at.secsTo(now)) < 600, qPrintable(qcTimes[i]));
    }
}

void tst_liveQuality::clockSetAheadWarns()
{
    const qint64 ahead = QDateTime::currentSecsSinceEpoch() + 120;
    QVERIFY2(start("vq27", {QStringLiteral("set timeStamp %1").arg(ahead)}),
             qPrintable(sim_->error()));
    QVERIFY(waitForSamples(kSamples));
    static const QRegularExpression aheadText(QStringLiteral(
        "The instrument's clock is (?:(\\d+) min )?(\\d+) s ahead of this computer's"));
    const auto shown = [&]() -> int {
        const QRegularExpressionMatch m = aheadText.match(warning());
        return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown() >= 0, kLiveTimeoutMs);
    QVERIFY2(shown() >= 119 && shown() <= 121, qPrintable(warning()));
    // Its sun is right for its own (wrong) time: only the clock is reported.
    QVERIFY(!warning().contains("sun position"));
}

void tst_liveQuality::latitudeOfTheWrongSignWarns_data()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("shadow band") << "vq27";
    QTest::newRow("direct and diffuse") << "vq38";
}

void tst_liveQuality::latitudeOfTheWrongSignWarns()
{
    QFETCH(QString, model);
    QVERIFY2(start(model), qPrintable(sim_->error()));
    const QString raw = sim_->get("latitude");
    QVERIFY(!raw.isEmpty());
    // The shadow band unit holds hundredths in a signed word, the other a float.
    const QString flipped =
        model == "vq27" ? QString::number(-qint16(raw.toUInt())) : QString::number(-raw.toDouble());
    QVERIFY(sim_->command("set latitude " + flipped).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(warning().startsWith("The instrument's sun position differs from "
                                                    "Tessel's by"),
                             kLiveTimeoutMs);
    QVERIFY(warning().endsWith("check its time and position"));
}

void tst_liveQuality::diffuseAboveGlobalFailsTheRatio()
{
    QVERIFY2(start("vq27"), qPrintable(sim_->error()));
    const double ghi = sim_->get("GHI").toUInt() / 10.0;
    QVERIFY2(ghi > 100, "the daylight site has the sun well up");
    QVERIFY(sim_->command(QStringLiteral("set DHI %1").arg(qRound((ghi + 150) * 10))).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(panel()->ratioLabel()->text().endsWith("Fail"), kLiveTimeoutMs);
    // With the sun this high such a diffuse reading is also extremely rare, which the mark puts
    // first; its tooltip lists both.
    QVERIFY(!mark(quality::Component::Dhi).endsWith("Pass"));
    QVERIFY(panel()
                ->markLabel(quality::Component::Dhi)
                ->toolTip()
                .contains("Diffuse ratio: DHI / GHI"));
    QVERIFY(valueLines(qcFile(), 3).last().contains(",fail,"));
}

// Today's shares are counted from today's QC file: a restarted window goes on from there, and a
// data folder chosen during the day takes the file along with the data file.
void tst_liveQuality::todaysCountsOutliveARestartAndAFolderChange()
{
    QVERIFY2(start("vq27"), qPrintable(sim_->error()));
    QVERIFY(waitForSamples(kSamples));
    const auto counted = [&] {
        static const QRegularExpression samples(QStringLiteral("^(\\d+) samples checked today"));
        const QRegularExpressionMatch m = samples.match(panel()->samplesLabel()->text());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const QString dataFolder = record->dataFilepath;
    // Between two polls, the panel's count is the file's row count.
    QTRY_VERIFY_WITH_TIMEOUT(counted() == valueLines(qcFile(), 3).size(), kLiveTimeoutMs);

    w_.reset(); // the record goes with its window
    record = nullptr;
    const int before = valueLines(quality::qcFilePath(dataFolder, QDate::currentDate()), 3).size();
    QVERIFY(reopenWindow());
    QVERIFY(waitForSamples(before + 1));
    QTRY_VERIFY_WITH_TIMEOUT(counted() > before, kLiveTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(counted() == valueLines(qcFile(), 3).size(), kLiveTimeoutMs);

    const QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QStringList rowsSoFar = valueLines(qcFile(), 3);
    w_->folderChooser = [&](const QString&, const QString&) { return elsewhere.path(); };
    w_->chooseDataFolder(record);
    QCOMPARE(record->dataFilepath, elsewhere.path() + u'/');
    QVERIFY(waitForSamples(rowsSoFar.size() + 1));
    const QStringList moved = valueLines(qcFile(), 3);
    QCOMPARE(moved.mid(0, rowsSoFar.size()), rowsSoFar);
    QTRY_VERIFY_WITH_TIMEOUT(counted() == valueLines(qcFile(), 3).size(), kLiveTimeoutMs);
}

QTEST_MAIN(tst_liveQuality)
#include "tst_liveQuality.moc"
