#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "publishing/livePublishing.h"
#include "publishing/publishingExtension.h"
#include "publishing/publishingSection.h"
#include "publishing/samplePublisher.h"
#include "records/QORD_Class.h"
#include "records/textFiles.h"
#include "support/files.h"
#include "support/mqttBroker.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

// The PUBLISHING section of the settings page: its fields go into the record file, a wrong one
// is told on the page, and a saved broker shows its state.
class tst_publishingSection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(freshProgramFolder(home_)); }
    void wrongFieldsAreToldNotSaved_data();
    void wrongFieldsAreToldNotSaved();
    void savedBrokerConnectsAndShowsState();
    void garbledRecordStaysOnThePage_data();
    void garbledRecordStaysOnThePage();

private:
    TestHome home_;
};

void tst_publishingSection::wrongFieldsAreToldNotSaved_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("told");
    QTest::newRow("port no number") << "127.0.0.1" << "abc" << "The port is a number";
    // One above 65535, the highest TCP port, so this is the smallest number that must be refused.
    QTest::newRow("port too high") << "127.0.0.1" << "65536" << "The port is a number";
    // The port is valid here, so only the empty host can cause the refusal.
    QTest::newRow("no host") << "" << "1883" << "needs a broker host";
}

void tst_publishingSection::wrongFieldsAreToldNotSaved()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, told);
    QORD record(QStringLiteral("VQ-27SR Plus+"), QStringLiteral("501"));
    station::Extensions extensions;
    extensions.push_back(std::make_unique<publishing::PublishingExtension>());
    instrumentPage page(&record, QStringLiteral("25px;"), 35, 70, &extensions);
    auto* section = page.findChild<publishing::PublishingSection*>();
    QVERIFY(section);
    section->publishEnabled_CB->setChecked(true);
    section->publishHost_LE->setText(host);
    section->publishPort_LE->setText(port);
    QVERIFY(!section->savePublishing());
    QVERIFY2(section->publishError_Lbl->text().contains(told),
             qPrintable(section->publishError_Lbl->text()));
    QVERIFY(!publishing::settingsOf(record).enabled);
}

void tst_publishingSection::savedBrokerConnectsAndShowsState()
{
    MqttBroker broker;
    QVERIFY(broker.start());
    QORD record(QStringLiteral("VQ-27SR Plus+"), QStringLiteral("502"));
    {
        publishing::PublishingSection page(record);
        // The state is followed while the section can be seen.
        page.show();
        QCOMPARE(page.publishPrefix_LE->placeholderText(), QStringLiteral("tessel/502"));
        page.publishEnabled_CB->setChecked(true);
        page.publishHost_LE->setText(QStringLiteral("127.0.0.1"));
        page.publishPort_LE->setText(QString::number(broker.port()));
        QVERIFY(page.savePublishing());
        QTRY_VERIFY_WITH_TIMEOUT(publishing::publisherOf(record), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(page.publishState_Lbl->text(), QStringLiteral("Connected"),
                                  20000);
        QCOMPARE(page.publishQueue_Lbl->text(), QStringLiteral("0"));
    }
    const QString file = textfile::readText(record.recordFilePath());
    QVERIFY(file.contains(QStringLiteral("publishEnabled = on")));
    QVERIFY(file.contains(QStringLiteral("publishPort = %1").arg(broker.port())));
    publishing::publisherOf(record).reset();
}

void tst_publishingSection::garbledRecordStaysOnThePage_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

// A record whose publishing keys hold control bytes and a host of thousands of characters:
// the client's error shows on the page within the window, shortened, every character visible,
// and the whole of it in the tooltip; its log line is one line.
void tst_publishingSection::garbledRecordStaysOnThePage()
{
    QFETCH(QSize, screen);
    QVERIFY(freshProgramFolder(home_));
    const saved::Record r;
    QVERIFY(saved::writeInstruments(home_, {r}));
    const QString host = QStringLiteral("\astation\x1b[31m") + QString(3000, u'x') +
                         QStringLiteral("\x01" "end");
    QVERIFY(appendFile(saved::recordPath(home_, r),
                       "publishEnabled = on\npublishHost = " + host.toUtf8() +
                           "\npublishPort = 1883\npublishUser = op\x02rator\n"));
    MainWindow w(screen.width(), screen.height());
    QVERIFY(!w.arrayOfInstruments.empty());
    QORD* record = w.arrayOfInstruments.front().get();
    QCOMPARE(publishing::settingsOf(*record).host, host);
    w.skipFlag = true;
    w.mainScreenInit();
    w.set_UTC_Time_Timer->stop();
    w.resize(screen);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.instPageInit(1);
    instrumentPage* shownPage = w.arrayOfInstPages.value(0);
    QVERIFY(shownPage);
    auto* page = shownPage->findChild<publishing::PublishingSection*>();
    QVERIFY(page && page->publishError_Lbl);
    const int logged = int(home_.errorLogLines().size());
    // What the first logged sample does.
    publishing::restartPublisher(*record);
    QTRY_VERIFY_WITH_TIMEOUT(!page->publishError_Lbl->text().isEmpty(), 20000);
    QCoreApplication::processEvents();

    const QLabel* label = page->publishError_Lbl;
    // Within the window, and the page no wider than the window lets it be.
    const auto wide = [&](int x) {
        return QStringLiteral("%1 in a window %2 wide").arg(x).arg(w.width()).toUtf8();
    };
    const QRect inWindow(label->mapTo(&w, QPoint(0, 0)), label->size());
    QVERIFY2(inWindow.right() < w.width(), wide(inWindow.right()).constData());
    QVERIFY2(shownPage->width() <= w.width(), wide(shownPage->width()).constData());
    const QString shown = label->text();
    QVERIFY2(shown.contains(QStringLiteral("\\x07station\\x1b[")), qPrintable(shown));
    for (const QChar c : shown)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(shown));
    QVERIFY2(shown.size() < 200, qPrintable(shown));
    const QString tip = label->toolTip();
    QVERIFY2(QString(tip).remove(u'\n').contains(QString(3000, u'x') + QStringLiteral("\\x01end")),
             qPrintable(tip.left(200)));

    QStringList lines = home_.errorLogLines().mid(logged);
    lines = lines.filter(QStringLiteral("Publishing: "));
    QVERIFY(!lines.isEmpty());
    for (const QString& line : lines) {
        QVERIFY2(line.contains(QStringLiteral("\\x07station\\x1b[31m")),
                 qPrintable(line.left(120)));
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(line.left(120)));
    }
    publishing::publisherOf(*record).reset();
}

QTEST_MAIN(tst_publishingSection)
#include "tst_publishingSection.moc"
