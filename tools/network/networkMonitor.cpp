#include "networkMonitor.h"

#include "errors/lineAppend.h"
#include "monitorState.h"

#include <QDateTime>
#include <QDir>

namespace network {

namespace {

QString timeNow()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss'Z'"));
}

// A topic or payload from the network, made safe for one line of the log.
QString printable(QByteArrayView bytes, int max = 80)
{
    QString text = QString::fromUtf8(bytes.first(std::min<qsizetype>(bytes.size(), max)));
    for (QChar& c : text)
        if (!c.isPrint())
            c = u'?';
    return bytes.size() > max ? text + QStringLiteral("…") : text;
}

} // namespace

NetworkMonitor::NetworkMonitor(const QString& folder, QObject* parent)
    : QObject(parent), folder_(folder)
{
    QDir().mkpath(folder_);
    QString error;
    std::vector<StationRecord> saved = loadState(statePath(), &error);
    if (!error.isEmpty())
        log(QStringLiteral("Saved state: %1").arg(error));
    table_.restore(std::move(saved));

    flushTimer_.setInterval(kFlushMs);
    connect(&flushTimer_, &QTimer::timeout, &table_, &StationTable::flush);
    flushTimer_.start();
    judgeTimer_.setInterval(kJudgeMs);
    connect(&judgeTimer_, &QTimer::timeout, this, &NetworkMonitor::judge);
    judgeTimer_.start();
    saveTimer_.setInterval(kSaveMs);
    connect(&saveTimer_, &QTimer::timeout, this, &NetworkMonitor::saveNow);
    saveTimer_.start();
}

NetworkMonitor::~NetworkMonitor()
{
    link_.reset();
    saveNow();
}

void NetworkMonitor::connectTo(const BrokerOptions& options)
{
    link_.reset();
    if (options.host.isEmpty()) {
        emit stateLineChanged();
        return;
    }
    link_ = std::make_unique<BrokerLink>(options);
    connect(link_.get(), &BrokerLink::messagesWaiting, this, &NetworkMonitor::takeMessages);
    connect(link_.get(), &BrokerLink::stateChanged, this, &NetworkMonitor::stateLineChanged);
    connect(link_.get(), &BrokerLink::notice, this, &NetworkMonitor::log);
    link_->start();
    emit stateLineChanged();
}

void NetworkMonitor::setAlarmSettings(const AlarmSettings& s)
{
    table_.setAlarmSettings(s);
    judge();
}

QString NetworkMonitor::stateLine() const
{
    if (!link_)
        return QStringLiteral("No broker set: open Settings to choose one");
    return link_->stateLine();
}

BrokerLink::State NetworkMonitor::brokerState() const
{
    return link_ ? link_->state() : BrokerLink::State::Stopped;
}

void NetworkMonitor::takeMessages()
{
    if (!link_)
        return;
    const std::vector<BrokerMessage> messages = link_->take();
    if (messages.empty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<AlarmEvent> events;
    for (const BrokerMessage& m : messages) {
        const Topic topic = splitTopic(m.topic);
        if (topic.kind == TopicKind::Other)
            continue; // another program's topic under the same root
        std::vector<AlarmEvent> e;
        if (topic.kind == TopicKind::Status) {
            const Status status = parseStatus(m.payload);
            if (status == Status::Unknown) {
                ++damaged_;
                log(QStringLiteral("Damaged status on %1 ignored: '%2' is neither online nor "
                                   "offline")
                        .arg(printable(m.topic, 200), printable(m.payload)));
                continue;
            }
            e = table_.takeStatus(topic.station, status, now);
        } else if (topic.kind == TopicKind::Logbook) {
            // An empty payload is a retained entry being cleared, not damage: the last entry
            // seen stays.
            if (m.payload.isEmpty())
                continue;
            const ParsedLogbook parsed = parseLogbook(m.payload);
            if (!parsed.entry) {
                ++damaged_;
                log(QStringLiteral("Damaged logbook entry on %1 ignored: %2")
                        .arg(printable(m.topic, 200), parsed.error));
                continue;
            }
            table_.takeLogbook(topic.station, *parsed.entry, now);
        } else {
            const ParsedSample parsed = parseSample(m.payload);
            if (!parsed.sample) {
                ++damaged_;
                log(QStringLiteral("Damaged sample on %1 ignored: %2")
                        .arg(printable(m.topic, 200), parsed.error));
                continue;
            }
            ++samples_;
            e = table_.takeSample(topic.station, *parsed.sample, now);
        }
        events.insert(events.end(), e.begin(), e.end());
    }
    record(std::move(events));
}

void NetworkMonitor::judge()
{
    record(table_.judgeAll(QDateTime::currentMSecsSinceEpoch()));
}

void NetworkMonitor::record(std::vector<AlarmEvent>&& events)
{
    if (events.empty())
        return;
    QByteArray lines;
    for (const AlarmEvent& e : events) {
        lines += alarmLine(e) + lineappend::lineEnd();
        history_.append(e);
    }
    if (history_.size() > kHistory)
        history_.remove(0, history_.size() - kHistory);
    const QString failure = lineappend::appendLines(alarmPath(), lines);
    if (!failure.isEmpty())
        log(QStringLiteral("Alarms not written: %1").arg(failure));
    emit alarmsChanged(events);
}

void NetworkMonitor::log(const QString& text)
{
    const QString line = timeNow() + QStringLiteral("  ") + text;
    lineappend::appendLines(logPath(), line.toUtf8() + lineappend::lineEnd());
    emit logged(line);
}

bool NetworkMonitor::saveNow()
{
    QString error;
    if (saveState(statePath(), table_.records(), &error))
        return true;
    log(error);
    return false;
}

} // namespace network
