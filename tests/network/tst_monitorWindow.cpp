// The window's wiring: the filter, the state line, the station's graph. The rules behind them are
// the other suites' business.
#include "graphs/data_vis_popupGraph.h"
#include "monitorWindow.h"

#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace network;

class tst_monitorWindow : public QObject {
    Q_OBJECT
private slots:
    void filterStateLineAndGraph()
    {
        QTemporaryDir dir;
        NetworkMonitor monitor(dir.path());
        const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
        for (int i = 0; i < 30; ++i) {
            StationSample s;
            s.serial = QString::number(100 + i);
            s.model = QStringLiteral("VQ-27SR Plus+");
            s.ghi = 10.0 * i, s.dni = 5, s.dhi = 2;
            for (int k = 0; k < 5; ++k) {
                s.timeMs = now - (4 - k) * 1000;
                monitor.table().takeSample(QStringLiteral("tessel/%1").arg(100 + i), s, now);
            }
        }
        monitor.table().takeStatus(QStringLiteral("tessel/105"), Status::Offline, now);
        monitor.table().flush();

        MonitorWindow window(monitor, MonitorSettings{});
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* stateLine = window.findChild<QLabel*>(QStringLiteral("stateLine"));
        QVERIFY(stateLine);
        QVERIFY(stateLine->text().startsWith(QStringLiteral("No broker set")));
        QCOMPARE(window.proxy()->rowCount(), 30);

        auto* filter = window.findChild<QLineEdit*>(QStringLiteral("filter"));
        QTest::keyClicks(filter, QStringLiteral("offline"));
        QCOMPARE(window.proxy()->rowCount(), 1);
        filter->clear();
        QCOMPARE(window.proxy()->rowCount(), 30);

        // A click on a row opens that station's graph, the last hour first, then the day.
        window.stationView()->sortByColumn(StationTable::GhiCol, Qt::DescendingOrder);
        const QModelIndex top = window.proxy()->index(0, StationTable::StationCol);
        QCOMPARE(top.data().toString(), QStringLiteral("tessel/129"));
        window.openDayGraph(top);
        auto* dialog = window.findChild<QDialog*>(QStringLiteral("dayGraph"));
        QVERIFY(dialog);
        auto* graph = dialog->findChild<popupGraph*>(QStringLiteral("dayGraphPlot"));
        QVERIFY(graph);
        QCOMPARE(graph->p_graphx.size(), 3);
        QCOMPARE(graph->p_graphy[0].size(), 5);
        QCOMPARE(graph->p_graphy[0].first(), QStringLiteral("290.0"));
        QVERIFY(graph->windowView);
        auto* span = dialog->findChild<QPushButton*>(QStringLiteral("graphSpan"));
        span->click();
        QVERIFY(!graph->windowView);
        QVERIFY(graph->p_graphy[0].size() >= 1 && graph->p_graphy[0].size() <= 2); // minutes
        QCOMPARE(span->text(), QStringLiteral("Last hour"));
    }
};

QTEST_MAIN(tst_monitorWindow)
#include "tst_monitorWindow.moc"
