#pragma once

#include "dashboard/dashboardState.h"
#include "dashboard/dashboardTexts.h"
#include "station/extension.h"
#include "station/pollCadence.h"
#include "station/stationPipeline.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QORD;
class QLocalServer;
class commThread;

namespace station {

// What one instrument's dashboard would read when its poll arrives, kept without a widget: the
// rules of a poll look at what the previous one left on screen.
struct ShownTexts {
    QString commStatus = QStringLiteral("Connecting...");
    QString currentMode;
    QString currentTimeLocation;
    QString pyr2Status;
    bool pyr2EnabledChecked = false;
    QString measurementLabel;
    QString firmwareVersionText;
};

// How the status answer sees one instrument.
struct InstrumentStatus {
    enum class Contact { Connecting, InContact, Lost };
    Contact contact = Contact::Connecting;
    QDateTime contactSince;
    QDateTime lastLogged; // computer time of the last line in the data file
    QJsonObject lastValues; // the logged variables of that line
    // Today's quality outcomes of the logged samples this service saw: per test, how many
    // passed of how many it applied to.
    QDate qcDay;
    QMap<QString, QPair<int, int>> qcCounts;
};

// The logging loop of a station without a display: the saved instruments of the program folder,
// each polled by its worker at the clock's one-second tick, every answer through the dashboard's
// rules and the station pipeline with all extensions, as the main window does it. Nothing of the
// window is built; the files are the same.
class StationService : public QObject {
    Q_OBJECT
public:
    explicit StationService(QObject* parent = nullptr);
    ~StationService() override;

    // Reads the preferences and records of the program folder (the caller holds its lock, the
    // error log is set up) and makes the workers. False with the reason when nothing can be
    // polled.
    bool load(QString* why);
    // The clock: one tick now and every second after.
    void startPolling();
    // Ends the polls: no new one starts, the ones under way end and their results are written.
    // `done` runs once every worker is idle.
    void stop(std::function<void()> done);
    bool stopping() const { return stopping_; }

    // One clock tick, as the window's.
    void tick();
    // The poll result of instrument `index`, as the window's slots take it: the worker's fields
    // (values, failure, error flag) are read here.
    void pollResult(int index);
    // A poll that the program got by other means (a recorded sequence): the worker's fields are
    // set from these and the result taken as from a run.
    void takeRecordedResult(int index, const ValueTable& values, bool failed, bool logging);

    int instrumentCount() const { return int(records_.size()); }
    QORD& record(int index) { return *records_[size_t(index)]; }
    // The data file's columns wait for a rebuild (a change of the logged variables).
    void variablesChanged() { changedStoredVariables_ = true; }

    // Everything the status answer holds, as JSON.
    QJsonObject status() const;
    // Serves status() on the folder's status socket; false with the reason when it cannot.
    bool serveStatus(const QString& folder, QString* why);

    // True while every instrument is in contact, for the watchdog's liveness.
    qint64 ticks() const { return ticks_; }

signals:
    void tickDone();

private:
    struct Instrument;
    void wire(int index);
    void workerFree(int index);
    void showAndLog(int index);
    void checkStopped();

    Extensions extensions_;
    std::vector<std::unique_ptr<QORD>> records_;
    std::vector<std::unique_ptr<Instrument>> instruments_;
    PollCadence cadence_;
    DashboardState dashboard_;
    bool changedStoredVariables_ = true;
    QTimer clock_;
    bool stopping_ = false;
    std::function<void()> stopped_;
    qint64 ticks_ = 0;
    std::unique_ptr<QLocalServer> statusServer_;
    QDateTime startedAt_;
};

// The name of the status socket of a program folder.
QString statusServerName(const QString& folder);

} // namespace station
