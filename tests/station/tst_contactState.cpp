// Lost and regained contact with an instrument, told once per change of state.
#include "station/contactState.h"

#include <QTest>

namespace {

const QDateTime kStart(QDate(2026, 12, 15), QTime(10, 15, 2));
const QString kPort = QStringLiteral("/dev/ttyUSB0");
// What the worker tells of the failed polls.
constexpr LinkFailure kNoAnswer = LinkFailure::NoAnswer;
constexpr LinkFailure kBusy = LinkFailure::PortBusy;
constexpr LinkFailure kAbsent = LinkFailure::PortAbsent;
constexpr LinkFailure kCrc = LinkFailure::BadReplies;
constexpr LinkFailure kOpen = LinkFailure::Other;

// Polls at `secs` after the start with their failure (None: a good poll) and logging decision;
// a negative time is a logging decision dropped at a busy worker.
struct Poll {
    qint64 secs;
    LinkFailure failure;
    bool logging = true;
};

} // namespace

Q_DECLARE_METATYPE(QList<Poll>)

class tst_contactState : public QObject {
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QList<Poll>>("polls");
        QTest::addColumn<QStringList>("expected");

        QList<Poll> outage{{0, {}}};
        for (qint64 s = 1; s <= 192; ++s)
            outage.append(Poll{s, kNoAnswer});
        outage.append(Poll{193, {}});
        QTest::newRow("no answer for 3 min 12 s")
            << outage
            << QStringList{"No answer from the instrument on /dev/ttyUSB0 since 10:15:03",
                           "Contact with the instrument on /dev/ttyUSB0 is back after 3 min 12 s; "
                           "192 logging polls missed"};

        QTest::newRow("a glitch the screen hides is no loss")
            << QList<Poll>{{0, {}}, {1, kNoAnswer}, {2, kNoAnswer}, {3, {}}} << QStringList{};

        QTest::newRow("busy port, polls one in 15 logged")
            << QList<Poll>{{0, kBusy, false},
                           {1, kBusy, true},
                           {2, kBusy, false},
                           {3, kBusy, false},
                           {4, {}}}
            << QStringList{"/dev/ttyUSB0 is held by another program since 10:15:02",
                           "Contact with the instrument on /dev/ttyUSB0 is back after 4 s; 1 "
                           "logging poll missed"};

        QTest::newRow("unplugged while silent: the change is told once")
            << QList<Poll>{{0, kNoAnswer}, {1, kNoAnswer}, {2, kNoAnswer},
                           {3, kAbsent},   {4, kAbsent},   {5, kAbsent},
                           {6, kAbsent},   {-1, {}},       {7, {}}}
            << QStringList{"No answer from the instrument on /dev/ttyUSB0 since 10:15:02",
                           "/dev/ttyUSB0 is not there since 10:15:05",
                           "Contact with the instrument on /dev/ttyUSB0 is back after 7 s; 8 "
                           "logging polls missed"};

        QTest::newRow("kinds alternating write no line per poll")
            << QList<Poll>{{0, kCrc}, {1, kCrc},      {2, kCrc}, {3, kNoAnswer},
                           {4, kCrc}, {5, kNoAnswer}, {6, kCrc}, {7, {}}}
            << QStringList{"No valid answer from the instrument on /dev/ttyUSB0 since 10:15:02",
                           "Contact with the instrument on /dev/ttyUSB0 is back after 7 s; 7 "
                           "logging polls missed"};

        QTest::newRow("an unopenable port")
            << QList<Poll>{{0, kOpen}, {1, kOpen}, {2, kOpen}, {3, kOpen}}
            << QStringList{"/dev/ttyUSB0 cannot be used since 10:15:02"};

        QList<Poll> long_{{0, kNoAnswer}, {1, kNoAnswer}, {2, kNoAnswer}};
        long_.append(Poll{2 * 3600 + 5 * 60 + 3, {}, true});
        QTest::newRow("hours")
            << long_
            << QStringList{"No answer from the instrument on /dev/ttyUSB0 since 10:15:02",
                           "Contact with the instrument on /dev/ttyUSB0 is back after 2 h 5 min "
                           "3 s; 3 logging polls missed"};
    }
    void lines()
    {
        QFETCH(QList<Poll>, polls);
        QFETCH(QStringList, expected);
        ContactState contact(3);
        QStringList written;
        for (const Poll& p : polls) {
            if (p.secs < 0) {
                contact.loggingPollDropped();
                continue;
            }
            const QString line =
                contact.pollEnded(kPort, p.failure, p.logging, kStart.addSecs(p.secs));
            if (!line.isEmpty())
                written.append(line);
        }
        QCOMPARE(written, expected);
    }

    void aDroppedPollOutsideAnOutageIsNotCounted()
    {
        ContactState contact(1);
        contact.loggingPollDropped();
        QVERIFY(contact.pollEnded(kPort, kNoAnswer, false, kStart).startsWith("No answer"));
        QCOMPARE(contact.missedLoggingPolls(), 0);
        QVERIFY(contact.lost());
    }
};

QTEST_GUILESS_MAIN(tst_contactState)
#include "tst_contactState.moc"
