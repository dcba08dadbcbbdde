#include "stationService.h"

#include "app/instanceLock.h"
#include "app/shellRules.h"
#include "errors/errorLog.h"
#include "extensions/builtInExtensions.h"
#include "link/commands_QORD.h"
#include "management/readWidgetDict.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "records/preferences.h"
#include "station/dataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>

namespace station {

namespace {

// The window's choice lists of the line settings; the rules place the read values in them.
const QStringList kBaudTexts{QStringLiteral("9600"), QStringLiteral("19200"),
                             QStringLiteral("38400"), QStringLiteral("57600"),
                             QStringLiteral("115200")};
const QStringList kParityTexts{QStringLiteral("NONE"), QStringLiteral("EVEN"),
                               QStringLiteral("ODD")};
const QStringList kStopBitTexts{QStringLiteral("1"), QStringLiteral("2")};

QString contactName(InstrumentStatus::Contact contact)
{
    switch (contact) {
    case InstrumentStatus::Contact::InContact:
        return QStringLiteral("in contact");
    case InstrumentStatus::Contact::Lost:
        return QStringLiteral("lost");
    case InstrumentStatus::Contact::Connecting:
        break;
    }
    return QStringLiteral("connecting");
}


// A service restarted at once (killed, then started again by its manager) may poll within the
// instrument second whose line the one before it wrote last: that poll is the same sample, and a
// second line of it would double it. True when the backup's last line, written a moment ago,
// holds this poll's time.
bool loggedBeforeRestart(const QORD& record, const ValueTable& values)
{
    const QString stamp = values.value(QStringLiteral("timeStamp"), kNA);
    const QString time = stamp.section(u' ', 1, 1);
    if (time.isEmpty())
        return false;
    QFile backup(DataFileWriter(values, record).backupFilePath());
    const QFileInfo info(backup);
    if (!info.exists() || info.lastModified().secsTo(QDateTime::currentDateTime()) > 2 ||
        !backup.open(QIODevice::ReadOnly))
        return false;
    backup.seek(std::max<qint64>(0, backup.size() - 4096));
    const QList<QByteArray> lines = backup.readAll().trimmed().split('\n');
    return !lines.isEmpty() && QString::fromLatin1(lines.last().split(',').value(0)) == time;
}

} // namespace

QString statusServerName(const QString& folder)
{
    return InstanceLock::serverName(folder) + QStringLiteral("-status");
}

struct StationService::Instrument {
    StationPipeline pipeline;
    bool firstLoggedPoll = true;
    ShownTexts shown;
    InstrumentStatus status;
};

StationService::StationService(QObject* parent) : QObject(parent)
{
    clock_.setInterval(1000);
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, &StationService::tick);
}

StationService::~StationService()
{
    clock_.stop();
    for (const auto& record : records_)
        if (record && record->commThread)
            record->commThread->wait();
}

bool StationService::load(QString* why)
{
    startedAt_ = QDateTime::currentDateTime();
    addBuiltInExtensions();
    extensions_ = makeExtensions();
    preferences::init();
    const SavedInstruments saved =
        pairedInstruments(preferences::instrumentList, preferences::serialNoList);
    if (saved.mismatch)
        ::record(Recording::Logged,
                 errorText(TesselError(
                     kind::ValueError,
                     QStringLiteral("%1 lists %2 instruments but %3 serial numbers; only the "
                                    "first %4 are loaded")
                         .arg(preferences::settingsFilePath())
                         .arg(preferences::instrumentList.size())
                         .arg(preferences::serialNoList.size())
                         .arg(saved.names.size()))));
    for (qsizetype i = 0; i < saved.names.size(); ++i) {
        auto record = std::make_unique<QORD>(saved.names[i], saved.serialNumbers[i]);
        // As the window: a record that cannot be read leaves the program without instruments,
        // rather than polling some of them with what it guessed.
        if (record->loadSettings()) {
            records_.clear();
            instruments_.clear();
            if (why)
                *why = QStringLiteral("the record of %1 %2 cannot be read (see the error log)")
                           .arg(saved.names[i], saved.serialNumbers[i]);
            return false;
        }
        for (const auto& extension : extensions_)
            extension->recordLoaded(*record, record->extensionSettings());
        records_.push_back(std::move(record));
        instruments_.push_back(std::make_unique<Instrument>());
        wire(int(records_.size()) - 1);
    }
    if (records_.empty()) {
        if (why)
            *why = QStringLiteral("no instrument is registered in %1; add one with --add PORT or "
                                  "--autodetect")
                       .arg(QDir::toNativeSeparators(programDirec()));
        return false;
    }
    return true;
}

void StationService::wire(int index)
{
    commThread* worker = records_[size_t(index)]->commThread.get();
    connect(worker, &commThread::returnResponse, this, [this, index] { pollResult(index); });
    connect(worker, &commThread::writeResponse, this, [worker] { worker->resultRead(); });
    connect(worker, &QThread::finished, this, [this, index] { workerFree(index); });
}

void StationService::startPolling()
{
    if (stopping_)
        return;
    tick();
    clock_.start();
}

void StationService::tick()
{
    guarded(Recording::Full, [&] {
        ++ticks_;
        const auto done = qScopeGuard([this] { emit tickDone(); });
        cadence_.beginTick();
        if (records_.empty() || stopping_)
            return;
        const QString firstModel = records_.front()->model;
        for (size_t i = 0; i < records_.size(); ++i) {
            Instrument& instrument = *instruments_[i];
            cadence_.decide(instrument.shown.measurementLabel, firstModel);
            commThread& worker = *records_[i]->commThread;
            if (instrument.pipeline.tick(worker.isRunning() || worker.resultUnread(),
                                         cadence_.DNI_update,
                                         !worker.writeFlag && !worker.skipFlag))
                worker.start();
        }
        cadence_.endTick();
    });
}

void StationService::workerFree(int index)
{
    guarded(Recording::Logged, [&] {
        commThread& worker = *records_[size_t(index)]->commThread;
        PollStarts& starts = instruments_[size_t(index)]->pipeline.starts;
        if (stopping_) {
            starts.forgetKept();
            checkStopped();
            return;
        }
        if (worker.resultUnread() || !starts.workerFree() || worker.isRunning())
            return;
        starts.started(!worker.writeFlag && !worker.skipFlag && !worker.writeHandedOver());
        worker.start();
    });
}

void StationService::pollResult(int index)
{
    QORD& record = *records_[size_t(index)];
    commThread& worker = *record.commThread;
    const auto read = qScopeGuard([&worker] { worker.resultRead(); });
    Instrument& instrument = *instruments_[size_t(index)];
    guarded(Recording::Logged, [&] {
        cadence_.DNI_update = instrument.pipeline.pollEnded(
            record.comport, worker.pollFailure, worker.pollFailureKind, worker.readValuesDict,
            cadence_.DNI_update, QDateTime::currentDateTime());
    });
    if (worker.writeFlag || worker.writeHandedOver())
        return;
    showAndLog(index);
}

void StationService::takeRecordedResult(int index, const ValueTable& values, bool failed,
                                        bool logging)
{
    commThread& worker = *records_[size_t(index)]->commThread;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        worker.readValuesDict.insert(it.key(), it.value());
    worker.errorFlag = failed;
    worker.tries = failed ? commThread::kHiddenFailures + 1 : 0;
    worker.pollFailure = failed ? QStringLiteral("No communication with the instrument (no answer)")
                                : QString();
    worker.pollFailureKind = failed ? LinkFailure::NoAnswer : LinkFailure::None;
    cadence_.DNI_update = logging;
    pollResult(index);
}

void StationService::showAndLog(int index)
{
    guarded(Recording::Full, [&] {
        QORD& record = *records_[size_t(index)];
        commThread& worker = *record.commThread;
        Instrument& instrument = *instruments_[size_t(index)];
        ShownTexts& shown = instrument.shown;

        DashboardInput in;
        in.model = record.model;
        // As on the window, the value map (and with it the mode and the status flags) is the
        // first instrument's.
        if (index == 0)
            in.keys = readWidgetKeys(record.model);
        in.port = record.comport;
        in.errorFlag = worker.errorFlag;
        in.writePending = worker.writeFlag;
        in.pollFailed = worker.tries > 0;
        in.loggingTick = cadence_.DNI_update;
        in.graphTimeLocal = preferences::graphTime == QStringLiteral("Local");
        in.utcOffsetSecs = LogClock::now().utcOffsetSecs;
        in.commStatus = shown.commStatus;
        in.currentMode = shown.currentMode;
        in.currentTimeLocation = shown.currentTimeLocation;
        in.pyr2Status = shown.pyr2Status;
        in.pyr2EnabledChecked = shown.pyr2EnabledChecked;
        in.calibrationButtonText = QStringLiteral("BEGIN");
        in.instrumentFirmware = record.firmwareVersion;
        in.firmwareVersionText = shown.firmwareVersionText;
        in.baudTexts = kBaudTexts;
        in.parityTexts = kParityTexts;
        in.stopBitTexts = kStopBitTexts;

        const DashboardView view = dashboardView(worker.readValuesDict, in, dashboard_);
        if (view.commStatus)
            shown.commStatus = *view.commStatus;
        // The mode's widgets: the page's reading and the status table's cell on the shadow-band
        // model, the cell alone on the other; the cell is what the clock's cadence reads.
        const bool shadowBand = record.model == kModelVQ27;
        if (const auto mode = view.keyText(QStringLiteral("mode"))) {
            if (shadowBand)
                shown.currentMode = *mode;
            shown.measurementLabel =
                view.keyText(QStringLiteral("mode"), !shadowBand).value_or(*mode);
        }
        if (view.measurementLabel)
            shown.measurementLabel = *view.measurementLabel;
        if (view.currentTimeLocation)
            shown.currentTimeLocation = *view.currentTimeLocation;
        if (view.pyr2ConnectionStatus)
            shown.pyr2Status = *view.pyr2ConnectionStatus;
        if (view.pyr2EnabledChecked) {
            shown.pyr2EnabledChecked = *view.pyr2EnabledChecked;
            dashboard_.changingPyr2Check = false; // no box whose handler would read it
        }
        if (view.firmwareVersionText)
            shown.firmwareVersionText = *view.firmwareVersionText;
        if (!view.failure.isEmpty()) {
            ::record(Recording::Full, view.failure);
            return;
        }

        const QDateTime now = QDateTime::currentDateTime();
        InstrumentStatus& status = instrument.status;
        const InstrumentStatus::Contact contact =
            view.branch == DashboardView::Branch::Good   ? InstrumentStatus::Contact::InContact
            : view.branch == DashboardView::Branch::Lost ? InstrumentStatus::Contact::Lost
                                                         : InstrumentStatus::Contact::Connecting;
        if (contact != status.contact || !status.contactSince.isValid()) {
            status.contact = contact;
            status.contactSince = now;
        }

        LoggedSample sample{record, worker.readValuesDict};
        sample.kind = sampleKindOf(view.branch, worker.tries > 0);
        sample.logged = view.logPoll;
        if (sample.logged && instrument.firstLoggedPoll) {
            instrument.firstLoggedPoll = false;
            if (loggedBeforeRestart(record, worker.readValuesDict))
                sample.logged = false;
        }
        sample.loggingEnabled = preferences::loggingEnabled;
        sample.shown = index == 0;
        sample.computerTime = LogClock::localNow();
        StationPipeline::Files files;
        files.graphTimeLocal = in.graphTimeLocal;
        files.changedStoredVariables = &changedStoredVariables_;
        instrument.pipeline.polled(sample, files, extensions_);
        if (sample.logged) {
            status.lastLogged = sample.computerTime;
            QJsonObject values;
            values.insert(QStringLiteral("timeStamp"),
                          worker.readValuesDict.value(QStringLiteral("timeStamp"), kNA));
            for (const QString& name : std::as_const(record.loggingVariables))
                values.insert(name, worker.readValuesDict.value(name, kNA));
            status.lastValues = values;
        }
        const QJsonObject quality = sample.findings.value(QStringLiteral("quality")).toObject();
        if (sample.logged && !quality.isEmpty()) {
            const QDate today = sample.computerTime.date();
            if (status.qcDay != today) {
                status.qcDay = today;
                status.qcCounts.clear();
            }
            for (auto it = quality.begin(); it != quality.end(); ++it) {
                if (!it.value().isString())
                    continue; // the test did not apply
                QPair<int, int>& count = status.qcCounts[it.key()];
                count.second += 1;
                if (it.value().toString() == u"pass")
                    count.first += 1;
            }
        }
    });
}

void StationService::stop(std::function<void()> done)
{
    if (stopping_)
        return;
    stopping_ = true;
    stopped_ = std::move(done);
    clock_.stop();
    for (const auto& instrument : instruments_)
        instrument->pipeline.starts.forgetKept();
    checkStopped();
}

void StationService::checkStopped()
{
    if (!stopping_ || !stopped_)
        return;
    for (const auto& record : records_)
        if (record->commThread->isRunning() || record->commThread->resultUnread())
            return;
    // Whatever the workers told last is delivered before the end: a poll's result that is on
    // its way still gets its line.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    auto done = std::move(stopped_);
    stopped_ = nullptr;
    done();
}

QJsonObject StationService::status() const
{
    QJsonArray list;
    for (size_t i = 0; i < records_.size(); ++i) {
        const QORD& record = *records_[i];
        const Instrument& instrument = *instruments_[i];
        const InstrumentStatus& s = instrument.status;
        QJsonObject one;
        one.insert(QStringLiteral("model"), record.model);
        one.insert(QStringLiteral("serial"), record.serialNo);
        one.insert(QStringLiteral("port"), record.comport);
        one.insert(QStringLiteral("contact"), contactName(s.contact));
        one.insert(QStringLiteral("contactSince"),
                   (s.contactSince.isValid() ? s.contactSince : startedAt_)
                       .toString(Qt::ISODate));
        one.insert(QStringLiteral("lastLogged"),
                   s.lastLogged.isValid() ? QJsonValue(s.lastLogged.toString(Qt::ISODate))
                                          : QJsonValue());
        one.insert(QStringLiteral("lastValues"), s.lastValues);
        if (s.qcDay == QDate::currentDate() && !s.qcCounts.isEmpty()) {
            QJsonObject shares;
            for (auto it = s.qcCounts.cbegin(); it != s.qcCounts.cend(); ++it)
                shares.insert(it.key(), QJsonObject{{QStringLiteral("passed"), it->first},
                                                    {QStringLiteral("tested"), it->second}});
            one.insert(QStringLiteral("qualityToday"), shares);
        }
        QJsonObject extensionFields;
        for (const auto& extension : extensions_) {
            const QJsonObject fields = extension->statusFields(record);
            for (auto it = fields.begin(); it != fields.end(); ++it)
                extensionFields.insert(it.key(), it.value());
        }
        one.insert(QStringLiteral("extensions"), extensionFields);
        list.append(one);
    }
    QJsonObject all;
    all.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    all.insert(QStringLiteral("folder"), QDir::toNativeSeparators(programDirec()));
    all.insert(QStringLiteral("since"), startedAt_.toString(Qt::ISODate));
    all.insert(QStringLiteral("instruments"), list);
    return all;
}

bool StationService::serveStatus(const QString& folder, QString* why)
{
    statusServer_ = std::make_unique<QLocalServer>();
    statusServer_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = statusServerName(folder);
    // The caller holds the folder's lock: a socket of this name was left by a copy that died.
    QLocalServer::removeServer(name);
    if (!statusServer_->listen(name)) {
        if (why)
            *why = statusServer_->errorString();
        statusServer_.reset();
        return false;
    }
    connect(statusServer_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = statusServer_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // The question is only that a client connected; the answer is the whole status.
            socket->write(QJsonDocument(status()).toJson(QJsonDocument::Compact) + '\n');
            socket->flush();
            socket->disconnectFromServer();
        }
    });
    return true;
}

} // namespace station
