#pragma once

#include "monitorSettings.h"
#include "networkMonitor.h"

#include <QAbstractTableModel>
#include <QMainWindow>

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class elidingLabel;

namespace network {

// The alarm pane's rows: the latest events first, with their times.
class AlarmPaneModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit AlarmPaneModel(const NetworkMonitor& monitor, QObject* parent = nullptr);
    void refresh();
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const NetworkMonitor& monitor_;
};

// tessel-network's window: the state line and counts, the station table with its filter, the
// alarm pane; a click on a station opens its day graph.
class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    MonitorWindow(NetworkMonitor& monitor, const MonitorSettings& settings,
                  QWidget* parent = nullptr);

    QTableView* stationView() const { return stations_; }
    QSortFilterProxyModel* proxy() const { return proxy_; }
    // The day graph of the station in this row of the view.
    void openDayGraph(const QModelIndex& viewIndex);

signals:
    // The user saved new settings (the password went to the keychain already).
    void settingsSaved(const MonitorSettings& settings);

private:
    void showCounts();
    void openSettings();

    NetworkMonitor& monitor_;
    MonitorSettings settings_;
    elidingLabel* stateLine_ = nullptr;
    QLabel* counts_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QTableView* stations_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    AlarmPaneModel* alarms_ = nullptr;
    QTableView* alarmView_ = nullptr;
};

// The day graph's curves from a station's minute means: times "HH:MM:SS" and values, one list
// per curve (GHI, DNI, DHI); a minute without a value is a gap.
struct DayCurves {
    QList<QStringList> x, y;
};
DayCurves dayCurves(const StationRecord& r);
// The same from the samples of the last hour, each as it came.
DayCurves recentCurves(const StationRecord& r);

// One of Tessel's style sheets ("mainwindow.stylesheet", "popup.stylesheet"): the program
// folder's copy, so a site's own look holds, else the one built into the program.
QString lookSheet(const QString& name);

} // namespace network
