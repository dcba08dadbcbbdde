// The logbook on the real main window against a simulated instrument: Tessel's own actions, done
// as a user does them, each leave their entries; an operator's entry from the LOGBOOK section
// reaches the file, the list, the graph and a subscriber of the logbook topic.
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "graphs/data_vis_popupGraph.h"
#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "logbook/logbookExtension.h"
#include "logbook/logbookFile.h"
#include "logbook/logbookSection.h"
#include "publishing/publishingSettings.h"
#include "records/QORD_Class.h"
#include "support/files.h"
#include "support/liveWindow.h"
#include "support/mqttBroker.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QTest>

namespace {

constexpr int kPollsMs = 15000;
// A write and the polls after it, on a loaded machine.
constexpr int kWriteMs = 15000;
// Contact is lost after the hidden failures, each a poll's timeout.
constexpr int kOutageMs = 30000;

enum class Operation {
    ModeChange,
    CalibrationSaved,
    FactoryReset,
    Installation,
    LoggingVariables,
    DataFolder,
    ContactLostAndBack,
};

struct Expected {
    QString kind;
    QString fragment; // in its text
};

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(QList<Expected>)

class tst_logbookEvents : public QObject, public liveWindowFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void operationsLeaveTheirEntries_data();
    void operationsLeaveTheirEntries();
    void operatorEntryIsListedMarkedAndPublished();

private:
    QList<logbook::Entry> entriesSince(const QDateTime& from) const
    {
        return logbook::readEntries(record->dataFilepath, from,
                                    QDateTime::currentDateTimeUtc().addSecs(60));
    }
    void perform(Operation operation);
};

void tst_logbookEvents::init()
{
    QVERIFY(freshProgramFolder(home_));
    VQ27RegisterDictionary().resetReadFlags();
}

void tst_logbookEvents::cleanup()
{
    closeLive();
    VQ27RegisterDictionary().resetReadFlags();
}

void tst_logbookEvents::operationsLeaveTheirEntries_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QList<Expected>>("expected");
    QTest::newRow("mode change") << Operation::ModeChange
                                 << QList<Expected>{{"configuration", "bandOffset: "},
                                                    {"configuration", "→ 10"}};
    QTest::newRow("calibration saved") << Operation::CalibrationSaved
                                       << QList<Expected>{{"calibration", "Band calibration saved"},
                                                          {"configuration", "set_cal = 1"}};
    QTest::newRow("factory reset")
        << Operation::FactoryReset
        << QList<Expected>{{"factory reset", "Factory reset"}, {"configuration", "resetAll = 1"}};
    QTest::newRow("installation") << Operation::Installation
                                  << QList<Expected>{{"installation start", "mode was RSB"},
                                                     {"installation end", "RSB"},
                                                     {"configuration", "new_rsb_mode"}};
    QTest::newRow("logging variables") << Operation::LoggingVariables
                                       << QList<Expected>{{"logging variables", "GHI"},
                                                          {"logging variables", "→"},
                                                          {"logging variables", "DHI_BC"}};
    QTest::newRow("data folder") << Operation::DataFolder
                                 << QList<Expected>{{"data folder", "Elsewhere"}};
    QTest::newRow("contact lost and back")
        << Operation::ContactLostAndBack
        << QList<Expected>{{"contact lost", "No answer from the instrument"},
                           {"contact back", "is back after"}};
}

void tst_logbookEvents::perform(Operation operation)
{
    switch (operation) {
    case Operation::ModeChange:
        page->mode_RSB_RB->setChecked(true);
        page->mode_BAoffset_LE->setText(QStringLiteral("10"));
        QTRY_VERIFY_WITH_TIMEOUT(page->beginMode_Btn->isEnabled(), kPollsMs);
        page->beginMode_Btn->click();
        break;
    case Operation::CalibrationSaved:
        w_->saveBandPosition();
        break;
    case Operation::FactoryReset:
        QTRY_VERIFY_WITH_TIMEOUT(page->beginReset_Btn->isEnabled(), kPollsMs);
        w_->beginReset();
        break;
    case Operation::Installation:
        QTRY_VERIFY_WITH_TIMEOUT(page->beginInstall_Btn->isEnabled(), kPollsMs);
        whenModal([&] { w_->closeInstallWindow(); });
        w_->startInstallation();
        break;
    case Operation::LoggingVariables:
        whenModal([&] {
            for (const auto& box : std::as_const(w_->arrayOfSVCBs))
                if (box->text() == u"DHI_BC")
                    box->setChecked(true);
            w_->storedVariables_save();
        });
        page->variables_Btn->click();
        break;
    case Operation::DataFolder: {
        const QString chosen = home_.filePath(QStringLiteral("Elsewhere"));
        QVERIFY(QDir().mkpath(chosen));
        w_->folderChooser = [chosen](const QString&, const QString&) { return chosen; };
        w_->chooseDataFolder(record);
        QCOMPARE(record->dataFilepath, chosen + u'/');
        break;
    }
    case Operation::ContactLostAndBack:
        QVERIFY(sim_->command(QStringLiteral("fault silent")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            !entriesSince(QDateTime::currentDateTimeUtc().addSecs(-600)).isEmpty(), kOutageMs);
        QVERIFY(sim_->command(QStringLiteral("fault none")).isEmpty());
        break;
    }
}

// Each operation's entries, in the data folder's logbook of the month, with the user's name.
void tst_logbookEvents::operationsLeaveTheirEntries()
{
    QFETCH(Operation, operation);
    QFETCH(QList<Expected>, expected);
    QVERIFY(startSim());
    QVERIFY(sim_->command(QStringLiteral("set mode 1")).isEmpty());
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    QTRY_COMPARE_WITH_TIMEOUT(w_->mode, QStringLiteral("RSB"), kPollsMs);
    const QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QString folderBefore = record->dataFilepath;
    QVERIFY(entriesSince(from).isEmpty());

    perform(operation);
    if (QTest::currentTestFailed())
        return;
    const auto found = [&](const Expected& e) {
        for (const logbook::Entry& entry : entriesSince(from))
            if (entry.kind == e.kind && entry.text.contains(e.fragment))
                return true;
        return false;
    };
    for (const Expected& e : expected)
        QTRY_VERIFY2_WITH_TIMEOUT(found(e), qPrintable(e.kind + QStringLiteral(": ") + e.fragment),
                                  kWriteMs);
    for (const logbook::Entry& entry : entriesSince(from))
        QCOMPARE(entry.who, logbook::computerUser());
    if (operation == Operation::DataFolder)
        QVERIFY(
            logbook::readEntries(folderBefore, from, QDateTime::currentDateTimeUtc()).isEmpty());
}

// The typed entry: in the file with its kind and user, first in the section's list, a mark on
// the graph, and the retained message a subscriber that comes later still gets.
void tst_logbookEvents::operatorEntryIsListedMarkedAndPublished()
{
    MqttBroker broker;
    QVERIFY(broker.start());
    QVERIFY(startSim({.site = QStringLiteral("auto")}));
    QVERIFY(sim_->command(QStringLiteral("set mode 2")).isEmpty()); // every poll logged
    saved::Record r;
    QVERIFY(saveRecord(r));
    publishing::PublishingSettings publishing;
    publishing.enabled = true;
    publishing.host = QStringLiteral("127.0.0.1");
    publishing.port = broker.port();
    QVERIFY(appendFile(saved::recordPath(home_, record_), publishing::recordLines(publishing)));
    QVERIFY(connectWindow());
    QTRY_COMPARE_WITH_TIMEOUT(page->CommStatus_LE->text(), QStringLiteral("Connected"), kPollsMs);

    auto* section = page->findChild<logbook::LogbookSection*>();
    QVERIFY(section);
    QCOMPARE(section->logbookKind_CB->itemText(0), QStringLiteral("cleaning"));
    // No text, no entry.
    QVERIFY(!section->addTypedEntry());
    QVERIFY(!section->logbookError_Lbl->text().isEmpty());

    const QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-1);
    section->logbookKind_CB->setCurrentText(QStringLiteral("desiccant"));
    section->logbookText_LE->setText(QStringLiteral("desiccant changed, \"blue\" again"));
    QVERIFY(section->addTypedEntry());
    QVERIFY(section->logbookText_LE->text().isEmpty());
    const QList<logbook::Entry> written = logbook::readEntries(
        record->dataFilepath, from, QDateTime::currentDateTimeUtc().addSecs(60));
    QCOMPARE(written.size(), 1);
    QCOMPARE(written[0].kind, QStringLiteral("desiccant"));
    QCOMPARE(written[0].text, QStringLiteral("desiccant changed, \"blue\" again"));
    QVERIFY(section->logbookLatest_Lbls.value(0)->text().contains(u"desiccant changed"));

    // The graph marks it once the next logged poll redraws it.
    QTRY_VERIFY_WITH_TIMEOUT(!w_->lastmeasImg->marks().isEmpty(), kPollsMs);
    QVERIFY(w_->lastmeasImg->marks().last().text.contains(u"desiccant changed"));

    const QString topic =
        publishing::defaultTopicPrefix(record->serialNo) + QStringLiteral("/logbook");
    MqttSubscriber late(broker.port(), topic, QStringLiteral("logbook-subscriber"));
    QTRY_VERIFY_WITH_TIMEOUT(!late.payloads(topic).isEmpty(), kPollsMs);
    const QJsonObject message =
        QJsonDocument::fromJson(late.payloads(topic).last().toUtf8()).object();
    QCOMPARE(message.value("kind").toString(), QStringLiteral("desiccant"));
    QCOMPARE(message.value("text").toString(), written[0].text);
    QCOMPARE(message.value("who").toString(), logbook::computerUser());
    QCOMPARE(message.value("time").toString(), written[0].utc.toString(Qt::ISODate));
}

QTEST_MAIN(tst_logbookEvents)
#include "tst_logbookEvents.moc"
