/*
 * Fills in the PUBLISHING fields as an operator would and follows savePublishing() to its effects
 * on the page, the record and the record file. Bad input must stop at the page. Good input must
 * lead to a publisher on the record, then to a connected state on the page, and to keys in the
 * file.
 */
#include "configuration/instrumentSettings.h"
#include "publishing/samplePublisher.h"
#include "records/QORD_Class.h"
#include "records/textFiles.h"
#include "support/mqttBroker.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// The PUBLISHING section of the settings page: its fields go into the record file, a wrong one
// is told on the page, and a saved broker shows its state.
class tst_publishingSection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(freshProgramFolder(home_)); }
    void wrongFieldsAreToldNotSaved_data();
    void wrongFieldsAreToldNotSaved();
    void savedBrokerConnectsAndShowsState();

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
    instrumentPage page(&record, QStringLiteral("25px;"), 35, 70);
    QVERIFY(page.publishingSection);
    page.publishEnabled_CB->setChecked(true);
    page.publishHost_LE->setText(host);
    page.publishPort_LE->setText(port);
    QVERIFY(!page.savePublishing());
    QVERIFY2(page.publishError_Lbl->text().contains(told), qPrintable(page.publishError_Lbl->text()));
    // The box was ticked above, yet a refused save must leave the record's own settings untouched.
    QVERIFY(!record.publishing.enabled);
}

void tst_publishingSection::savedBrokerConnectsAndShowsState()
{
    MqttBroker broker;
    QVERIFY(broker.start());
    // Declared outside the block because the page holds a pointer to it and must be gone first.
    QORD record(QStringLiteral("VQ-27SR Plus+"), QStringLiteral("502"));
    {
        instrumentPage page(&record, QStringLiteral("25px;"), 35, 70);
        QCOMPARE(page.publishPrefix_LE->placeholderText(), QStringLiteral("tessel/502"));
        page.publishEnabled_CB->setChecked(true);
        page.publishHost_LE->setText(QStringLiteral("127.0.0.1"));
        page.publishPort_LE->setText(QString::number(broker.port()));
        QVERIFY(page.savePublishing());
        // The publisher may appear only after savePublishing() has returned, so it is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(record.publisher, 10000);
        // Nothing here calls showPublishingState(), so the page has to refresh its labels by
        // itself.
        QTRY_COMPARE_WITH_TIMEOUT(page.publishState_Lbl->text(), QStringLiteral("Connected"),
                                  20000);
        QCOMPARE(page.publishQueue_Lbl->text(), QStringLiteral("0"));
    }
    const QString file = textfile::readText(record.recordFilePath());
    QVERIFY(file.contains(QStringLiteral("publishEnabled = on")));
    QVERIFY(file.contains(QStringLiteral("publishPort = %1").arg(broker.port())));
    record.publisher.reset();
}

QTEST_MAIN(tst_publishingSection)
#include "tst_publishingSection.moc"
