#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;
class instrumentPage;

// Where one value of a poll is shown: the key (a register name of the poll worker's value table,
// or one of the composed keys "latLong", "parity", "stopbits", "manGPS_date", "manGPS_time") and
// the widgets that show it, the page's reading first and the dashboard's cell after it.
struct ReadWidgetEntry {
    QString key;
    QList<QWidget*> widgets;
};

// Ordered: the dashboard update visits the keys in this order, and some rules depend on it.
using ReadWidgetDict = QList<ReadWidgetEntry>;

// The widgets of the dashboard's status-table row that the map points at.
struct DashboardRowCells {
    QLabel* timestamp = nullptr;
    QLabel* ghi = nullptr;
    QLabel* dni = nullptr;
    QLabel* dhi = nullptr;
    QLabel* temp = nullptr;
    QLabel* humidity = nullptr;
    QLabel* tilt = nullptr;
    QLabel* roll = nullptr;
    QLabel* mode = nullptr;
};

// The keys of the model's map, in its order: what a poll shows, and the order its rules see it
// in, with or without the widgets.
QStringList readWidgetKeys(const QString& model);

// Appends the entries of the model's map to `dict`, in order. A widget the page or the row lacks
// throws a KeyError naming it; the entries before it stay in `dict`.
void buildReadWidgetDict(ReadWidgetDict& dict, const QString& model, const instrumentPage& page,
                         const DashboardRowCells& row);

// The widgets listed for `key`, or none.
QList<QWidget*> readWidgetsFor(const ReadWidgetDict& dict, const QString& key);
