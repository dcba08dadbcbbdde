#include "stationTable.h"

#include "app/customWidgets.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace network {

namespace {

QVariant reading(const std::optional<double>& v)
{
    return v ? QVariant(QString::number(*v, 'f', 1)) : QVariant(QStringLiteral("N/A"));
}

} // namespace

QString ageText(qint64 ageMs)
{
    if (ageMs < 0)
        ageMs = 0;
    const qint64 s = ageMs / 1000;
    if (s < 120)
        return QStringLiteral("%1 s").arg(s);
    if (s < 2 * 3600)
        return QStringLiteral("%1 min").arg(s / 60);
    if (s < 2 * 86400)
        return QStringLiteral("%1 h").arg(s / 3600);
    return QStringLiteral("%1 d").arg(s / 86400);
}

QString statusText(Status status)
{
    switch (status) {
    case Status::Online:
        return QStringLiteral("Online");
    case Status::Offline:
        return QStringLiteral("Offline");
    case Status::Unknown:
        break;
    }
    return QStringLiteral("—");
}

QString logbookText(const LogbookEntry& e)
{
    QString text = e.kind + QStringLiteral(": ") + e.text;
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    return text;
}

StationTable::StationTable(QObject* parent) : QAbstractTableModel(parent) {}

StationRecord& StationTable::rowFor(const QString& station, qint64 nowMs)
{
    const auto it = index_.constFind(station);
    if (it != index_.constEnd())
        return rows_[size_t(*it)];
    const int row = int(rows_.size());
    beginInsertRows({}, row, row);
    StationRecord r;
    r.key = station;
    r.firstSeenMs = nowMs;
    rows_.push_back(std::move(r));
    index_.insert(station, row);
    endInsertRows();
    return rows_.back();
}

std::vector<AlarmEvent> StationTable::takeSample(const QString& station, const StationSample& s,
                                                 qint64 nowMs)
{
    StationRecord& r = rowFor(station, nowMs);
    network::takeSample(r, s, nowMs);
    return judge(index_.value(station), nowMs);
}

std::vector<AlarmEvent> StationTable::takeStatus(const QString& station, Status status,
                                                 qint64 nowMs)
{
    StationRecord& r = rowFor(station, nowMs);
    if (status == Status::Online && r.status != Status::Online)
        r.firstSeenMs = nowMs; // silence counts from the station's return
    r.status = status;
    return judge(index_.value(station), nowMs);
}

void StationTable::takeLogbook(const QString& station, const LogbookEntry& e, qint64 nowMs)
{
    StationRecord& r = rowFor(station, nowMs);
    if (network::takeLogbook(r, e))
        dirty_.insert(index_.value(station));
}

std::vector<AlarmEvent> StationTable::judge(int row, qint64 nowMs)
{
    dirty_.insert(row);
    StationRecord& r = rows_[size_t(row)];
    return applyJudgement(r, judgeAlarms(r, nowMs, alarmSettings_), nowMs);
}

std::vector<AlarmEvent> StationTable::judgeAll(qint64 nowMs)
{
    std::vector<AlarmEvent> events;
    for (size_t row = 0; row < rows_.size(); ++row) {
        StationRecord& r = rows_[row];
        auto e = applyJudgement(r, judgeAlarms(r, nowMs, alarmSettings_), nowMs);
        if (!e.empty())
            dirty_.insert(int(row));
        events.insert(events.end(), e.begin(), e.end());
    }
    if (!rows_.empty())
        emit dataChanged(index(0, AgeCol), index(int(rows_.size()) - 1, AgeCol));
    return events;
}

void StationTable::restore(std::vector<StationRecord> records)
{
    beginResetModel();
    rows_ = std::move(records);
    index_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
        index_.insert(rows_[i].key, int(i));
    dirty_.clear();
    endResetModel();
}

void StationTable::flush()
{
    if (dirty_.empty())
        return;
    std::vector<int> rows(dirty_.begin(), dirty_.end());
    dirty_.clear();
    // Neighbouring rows go as one range: at 1 Hz most rows change between two flushes.
    size_t i = 0;
    while (i < rows.size()) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        emit dataChanged(index(rows[i], 0), index(rows[j], ColumnCount - 1));
        i = j + 1;
    }
    emit flushed(rows);
}

const StationRecord* StationTable::find(const QString& station) const
{
    const int row = rowOf(station);
    return row < 0 ? nullptr : &rows_[size_t(row)];
}

int StationTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int StationTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StationTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const StationRecord& r = rows_[size_t(index.row())];
    const qint64 now = nowMs_ ? nowMs_ : QDateTime::currentMSecsSinceEpoch();
    const int col = index.column();
    if (role == Qt::DisplayRole) {
        switch (col) {
        case StationCol:
            return r.key;
        case ModelCol:
            return r.model;
        case SerialCol:
            return r.serial;
        case PositionCol:
            if (!r.latitude || !r.longitude)
                return QStringLiteral("—");
            return QStringLiteral("%1, %2")
                .arg(*r.latitude, 0, 'f', 4)
                .arg(*r.longitude, 0, 'f', 4);
        case StatusCol:
            return statusText(r.status);
        case AgeCol:
            return r.lastReceivedMs ? ageText(now - r.lastReceivedMs) : QStringLiteral("—");
        case GhiCol:
            return reading(r.ghi);
        case DniCol:
            return reading(r.dni);
        case DhiCol:
            return reading(r.dhi);
        case QualityCol: {
            const int t = r.weakestTest();
            if (t < 0 || r.qcDay != now / 86'400'000)
                return QStringLiteral("—");
            return QStringLiteral("%1 % %2")
                .arg(std::floor(*r.passShare(t) * 1000.0) / 10.0, 0, 'f', 1)
                .arg(quality::testTitle(quality::Test(t)));
        }
        case ContactCol:
            if (!r.lastReceivedMs)
                return QStringLiteral("—");
            return r.alarmed(AlarmKind::ContactLost) ? QStringLiteral("Lost")
                                                     : QStringLiteral("OK");
        case LogbookCol:
            return r.logbook ? logbookText(*r.logbook) : QStringLiteral("—");
        case AlarmsCol: {
            QStringList names;
            for (int k = 0; k < kAlarmKindCount; ++k)
                if (r.alarmed(AlarmKind(k)))
                    names << alarmTitle(AlarmKind(k));
            return names.join(QStringLiteral(", "));
        }
        }
        return {};
    }
    if (role == SortRole) {
        switch (col) {
        case AgeCol:
            return r.lastReceivedMs ? now - r.lastReceivedMs : std::numeric_limits<qint64>::max();
        case GhiCol:
            return r.ghi.value_or(-1e9);
        case DniCol:
            return r.dni.value_or(-1e9);
        case DhiCol:
            return r.dhi.value_or(-1e9);
        case QualityCol: {
            const int t = r.weakestTest();
            return t < 0 ? 2.0 : *r.passShare(t);
        }
        case AlarmsCol:
            return r.alarmCount();
        case SerialCol: {
            bool ok = false;
            const qint64 n = r.serial.toLongLong(&ok);
            return ok ? QVariant(n) : QVariant(r.serial);
        }
        default:
            return data(index, Qt::DisplayRole);
        }
    }
    if (role == Qt::ForegroundRole) {
        const bool bad = (col == StatusCol && r.status == Status::Offline) ||
                         (col == ContactCol && r.alarmed(AlarmKind::ContactLost)) ||
                         (col == AlarmsCol && r.alarmCount() > 0) ||
                         (col == AgeCol && r.alarmed(AlarmKind::Stale)) ||
                         (col == QualityCol && r.alarmed(AlarmKind::Quality));
        if (bad)
            return QBrush(QColor(QString::fromLatin1(kit::red)));
        if (col == StatusCol && r.status == Status::Online)
            return QBrush(QColor(QString::fromLatin1(kit::green)));
        return {};
    }
    if (role == Qt::ToolTipRole) {
        if (col == QualityCol) {
            QStringList lines;
            for (int t = 0; t < quality::kTestCount; ++t) {
                const auto share = r.passShare(t);
                lines << QStringLiteral("%1: %2")
                             .arg(quality::testTitle(quality::Test(t)),
                                  share ? QStringLiteral("%1 % of %2")
                                              .arg(std::floor(*share * 1000.0) / 10.0, 0, 'f', 1)
                                              .arg(r.tested[size_t(t)])
                                        : QStringLiteral("not tested"));
            }
            return lines.join(u'\n');
        }
        if (col == LogbookCol && r.logbook) {
            // Escaped: a tooltip that looks like HTML is shown as HTML, and these words come
            // from the network.
            const LogbookEntry& e = *r.logbook;
            const QString when = QDateTime::fromMSecsSinceEpoch(e.timeMs, QTimeZone::utc())
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
            const QString who = e.who.isEmpty() ? QStringLiteral("unknown") : e.who;
            QString text = (e.kind + QStringLiteral(": ") + e.text).toHtmlEscaped();
            text.replace(u'\n', QStringLiteral("<br>"));
            // The first line unbroken: the tooltip is as wide as it, the text wraps to it.
            return QStringLiteral("<nobr>%1 · %2</nobr><br>%3").arg(when, who.toHtmlEscaped(), text);
        }
        if (col == AlarmsCol || col == StationCol)
            return data(index.siblingAtColumn(AlarmsCol), Qt::DisplayRole);
        return {};
    }
    if (role == Qt::TextAlignmentRole && col >= GhiCol && col <= DhiCol)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant StationTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[ColumnCount] = {
        "Station", "Model", "Serial", "Position", "Status", "Last sample", "GHI (W/m²)",
        "DNI (W/m²)", "DHI (W/m²)", "QC today (lowest)", "Contact", "Logbook", "Alarms"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

} // namespace network
