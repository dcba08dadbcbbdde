#include "monitorWindow.h"

#include "app/customWidgets.h"
#include "graphs/data_vis_popupGraph.h"
#include "publishing/publishingSettings.h"
#include "records/directories.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>

namespace network {

namespace {

const QString kViewSheet = QStringLiteral(
    "QTableView { background-color: white; alternate-background-color: #F6F8FA; border: none;"
    " gridline-color: #E4E6E6; selection-background-color: #009ADC; selection-color: white;"
    " font-size: 13px; }"
    "QHeaderView::section { background-color: #0055A3; color: white; border: none;"
    " border-right: 1px solid #2A6FB3; padding: 4px 6px; font-size: 13px; font-weight: 600; }"
    "QSplitter::handle { background-color: #DEDEDE; }");

QString utcText(qint64 ms, const QString& format)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(format);
}

} // namespace

QString lookSheet(const QString& name)
{
    for (const QString& path : {programDirec() + QStringLiteral("/Style/") + name,
                                QStringLiteral(":/install/Style/") + name}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    return {};
}

DayCurves dayCurves(const StationRecord& r)
{
    DayCurves c;
    c.x = {QStringList(), QStringList(), QStringList()};
    c.y = c.x;
    for (const MinutePoint& p : r.minutes) {
        const QString t = QStringLiteral("%1:%2:00")
                              .arg(p.minute / 60, 2, 10, QLatin1Char('0'))
                              .arg(p.minute % 60, 2, 10, QLatin1Char('0'));
        const std::pair<bool, float> values[3] = {
            {p.hasGhi, p.ghi}, {p.hasDni, p.dni}, {p.hasDhi, p.dhi}};
        for (int k = 0; k < 3; ++k) {
            c.x[k] << t;
            c.y[k] << (values[k].first ? QString::number(values[k].second, 'f', 1)
                                       : QStringLiteral("N/A"));
        }
    }
    return c;
}

DayCurves recentCurves(const StationRecord& r)
{
    DayCurves c;
    c.x = {QStringList(), QStringList(), QStringList()};
    c.y = c.x;
    for (const RecentPoint& p : r.recent) {
        const QString t = QTime(0, 0).addSecs(p.second).toString(QStringLiteral("HH:mm:ss"));
        const std::pair<bool, float> values[3] = {
            {p.hasGhi, p.ghi}, {p.hasDni, p.dni}, {p.hasDhi, p.dhi}};
        for (int k = 0; k < 3; ++k) {
            c.x[k] << t;
            c.y[k] << (values[k].first ? QString::number(values[k].second, 'f', 1)
                                       : QStringLiteral("N/A"));
        }
    }
    return c;
}

AlarmPaneModel::AlarmPaneModel(const NetworkMonitor& monitor, QObject* parent)
    : QAbstractTableModel(parent), monitor_(monitor)
{
}

void AlarmPaneModel::refresh()
{
    beginResetModel();
    endResetModel();
}

int AlarmPaneModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(monitor_.history().size());
}

int AlarmPaneModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant AlarmPaneModel::data(const QModelIndex& index, int role) const
{
    const QList<AlarmEvent>& h = monitor_.history();
    if (!index.isValid() || index.row() >= h.size())
        return {};
    const AlarmEvent& e = h[h.size() - 1 - index.row()];
    if (role == Qt::ForegroundRole && index.column() == 1)
        return QColor(QString::fromLatin1(e.raised ? kit::red : kit::green));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0:
        return QDateTime::fromMSecsSinceEpoch(e.atMs).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case 1:
        return e.raised ? QStringLiteral("Raised") : QStringLiteral("Cleared");
    case 2:
        return e.serial.isEmpty() ? e.station : QStringLiteral("%1 (%2)").arg(e.station, e.serial);
    case 3:
        return alarmTitle(e.kind);
    case 4:
        return e.detail;
    }
    return {};
}

QVariant AlarmPaneModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[] = {"Time", "", "Station", "Alarm", "Detail"};
    return section >= 0 && section < 5 ? QString::fromLatin1(titles[section]) : QVariant();
}

MonitorWindow::MonitorWindow(NetworkMonitor& monitor, const MonitorSettings& settings,
                             QWidget* parent)
    : QMainWindow(parent), monitor_(monitor), settings_(settings)
{
    setWindowTitle(QStringLiteral("Tessel network"));
    auto* page = kit::panel(QStringLiteral("networkPage"), QString::fromLatin1(kit::pageBackground));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 12, 24, 16);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* title = new headerLabel(QStringLiteral("Station network"));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(title);
    auto* stateBox = new QVBoxLayout;
    stateBox->setSpacing(0);
    stateLine_ = new elidingLabel;
    stateLine_->setObjectName(QStringLiteral("stateLine"));
    stateLine_->setElideMode(Qt::ElideRight);
    stateLine_->setStyleSheet(kit::textStyle(15, 600, QString::fromLatin1(kit::menuBlue),
                                             QStringLiteral("background-color: transparent;")));
    stateLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    counts_ = kit::textLabel({}, 13, 400, QStringLiteral("#555555"),
                             QStringLiteral("background-color: transparent;"));
    counts_->setObjectName(QStringLiteral("counts"));
    stateBox->addWidget(stateLine_);
    stateBox->addWidget(counts_);
    header->addLayout(stateBox, 1);
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setPlaceholderText(QStringLiteral("Filter stations"));
    filter_->setClearButtonEnabled(true);
    filter_->setFixedWidth(260);
    header->addWidget(filter_);
    auto* settingsButton = new ::button(QStringLiteral("Settings"), QStringLiteral("white"));
    header->addWidget(settingsButton);
    layout->addLayout(header);

    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(&monitor_.table());
    proxy_->setSortRole(StationTable::SortRole);
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setDynamicSortFilter(true);

    stations_ = new QTableView;
    stations_->setObjectName(QStringLiteral("stations"));
    stations_->setModel(proxy_);
    stations_->setSortingEnabled(true);
    stations_->sortByColumn(StationTable::StationCol, Qt::AscendingOrder);
    stations_->setSelectionBehavior(QAbstractItemView::SelectRows);
    stations_->setSelectionMode(QAbstractItemView::SingleSelection);
    stations_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stations_->setAlternatingRowColors(true);
    stations_->setWordWrap(false);
    stations_->verticalHeader()->hide();
    // Fixed row heights: a thousand rows are never measured one by one.
    stations_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    stations_->verticalHeader()->setDefaultSectionSize(26);
    stations_->horizontalHeader()->setHighlightSections(false);
    stations_->setStyleSheet(kViewSheet);
    // The logbook and the alarms share the rest: at 1366 px all columns fit without scrolling,
    // and a wider screen gives its room to the two texts that can be long.
    const int widths[StationTable::ColumnCount] = {130, 115, 60, 135, 65, 85, 85,
                                                   85,  85,  175, 65, 150, 150};
    for (int c = 0; c < StationTable::ColumnCount; ++c)
        stations_->setColumnWidth(c, widths[c]);
    for (const int c : {StationTable::LogbookCol, StationTable::AlarmsCol})
        stations_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);

    alarms_ = new AlarmPaneModel(monitor_, this);
    alarmView_ = new QTableView;
    alarmView_->setObjectName(QStringLiteral("alarms"));
    alarmView_->setModel(alarms_);
    alarmView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    alarmView_->setSelectionMode(QAbstractItemView::NoSelection);
    alarmView_->setWordWrap(false);
    alarmView_->verticalHeader()->hide();
    alarmView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    alarmView_->verticalHeader()->setDefaultSectionSize(24);
    alarmView_->horizontalHeader()->setStretchLastSection(true);
    alarmView_->setStyleSheet(kViewSheet);
    const int alarmWidths[] = {150, 70, 230, 190};
    for (int c = 0; c < 4; ++c)
        alarmView_->setColumnWidth(c, alarmWidths[c]);

    auto* alarmBox = kit::panel(QStringLiteral("alarmPane"), QStringLiteral("white"));
    auto* alarmLayout = new QVBoxLayout(alarmBox);
    alarmLayout->setContentsMargins(0, 0, 0, 0);
    alarmLayout->setSpacing(0);
    auto* alarmTitleLabel = kit::textLabel(QStringLiteral("Alarms"), 16, 600, QStringLiteral("black"),
                                           QStringLiteral("padding: 6px 8px;"));
    alarmLayout->addWidget(alarmTitleLabel);
    alarmLayout->addWidget(alarmView_);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(stations_);
    split->addWidget(alarmBox);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);
    setCentralWidget(page);

    connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    connect(stations_, &QTableView::clicked, this, &MonitorWindow::openDayGraph);
    connect(settingsButton, &QPushButton::clicked, this, &MonitorWindow::openSettings);
    connect(&monitor_, &NetworkMonitor::stateLineChanged, this,
            [this] { stateLine_->setText(monitor_.stateLine()); });
    connect(&monitor_, &NetworkMonitor::alarmsChanged, this, [this] {
        alarms_->refresh();
        showCounts();
    });
    connect(&monitor_.table(), &StationTable::flushed, this, &MonitorWindow::showCounts);
    connect(&monitor_.table(), &QAbstractItemModel::rowsInserted, this, &MonitorWindow::showCounts);
    stateLine_->setText(monitor_.stateLine());
    showCounts();
}

void MonitorWindow::showCounts()
{
    int offline = 0, alarmed = 0, alarms = 0;
    for (const StationRecord& r : monitor_.table().records()) {
        offline += r.status == Status::Offline;
        const int n = r.alarmCount();
        alarmed += n > 0;
        alarms += n;
    }
    counts_->setText(QStringLiteral("%1 stations · %2 offline · %3 with alarms (%4 in force) · "
                                    "%5 samples received")
                         .arg(monitor_.table().records().size())
                         .arg(offline)
                         .arg(alarmed)
                         .arg(alarms)
                         .arg(monitor_.samplesReceived()));
}

void MonitorWindow::openDayGraph(const QModelIndex& viewIndex)
{
    if (!viewIndex.isValid())
        return;
    const QString key =
        proxy_->data(proxy_->index(viewIndex.row(), StationTable::StationCol)).toString();
    const StationRecord* r = monitor_.table().find(key);
    if (!r)
        return;
    const QSize screen = this->screen() ? this->screen()->size() : QSize(1920, 1080);
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("dayGraph"));
    dialog->setWindowTitle(QStringLiteral("%1 — day graph").arg(key));
    dialog->setStyleSheet(lookSheet(QStringLiteral("popup.stylesheet")));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 16, 20, 16);
    const QString day = r->graphDay ? utcText(r->graphDay * 86'400'000, QStringLiteral("yyyy-MM-dd"))
                                    : QStringLiteral("no samples received yet");
    layout->addWidget(kit::textLabel(QStringLiteral("%1   %2 %3   —   %4 (UTC), samples received")
                                         .arg(key, r->model, r->serial, day),
                                     16, 600));
    auto* graph = new popupGraph(QString(), QStringLiteral("UTC Time"),
                                 QStringLiteral("Irradiance (W/m²)"), QTime(0, 0),
                                 QTime(23, 59, 59), 0, 1000, std::chrono::hours(3), 200,
                                 {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")},
                                 {QColor(0xF0, 0x54, 0x61), QColor(0x00, 0x81, 0xE3),
                                  QColor(0x33, 0xB2, 0x78)},
                                 {Qt::SolidLine, Qt::SolidLine, Qt::SolidLine}, {}, {}, {},
                                 screen.width(), screen.height());
    graph->setObjectName(QStringLiteral("dayGraphPlot"));
    graph->lineVisabilityArray = {true, true, true};
    graph->p_xTitleArray = QStringList(3, QStringLiteral("UTC Time"));
    graph->p_yTitleArray = QStringList(3, QStringLiteral("Irradiance (W/m²)"));
    graph->legendOn = false;
    graph->p_xBufferL = 80;
    graph->timeWindow = std::chrono::hours(1);
    graph->setMinimumSize(std::min(1100, screen.width() - 160),
                          std::min(480, screen.height() - 300));
    // The last hour sample by sample, or the whole day by minute means.
    const auto show = [graph, record = *r](bool wholeDay) {
        const DayCurves curves = wholeDay ? dayCurves(record) : recentCurves(record);
        graph->p_graphx = curves.x;
        graph->p_graphy = curves.y;
        graph->windowView = !wholeDay;
        if (!record.recent.empty())
            graph->lastMeasTime = QTime(0, 0).addSecs(record.recent.back().second);
        graph->autoscale();
    };
    show(false);
    layout->addWidget(graph, 1);
    // The weakest first, so a narrow dialog still shows what matters.
    std::vector<std::pair<double, int>> order;
    for (int t = 0; t < quality::kTestCount; ++t)
        if (const auto share = r->passShare(t))
            order.emplace_back(*share, t);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList shares;
    for (const auto& [share, t] : order)
        shares << QStringLiteral("%1 %2 %").arg(quality::testTitle(quality::Test(t)))
                      .arg(share * 100.0, 0, 'f', 1);
    layout->addSpacing(8);
    layout->addWidget(kit::textLabel(QStringLiteral("GHI red · DNI blue · DHI green"), 13, 600));
    // One line whatever the width: the whole text is in the tooltip.
    auto* qc = new elidingLabel(QStringLiteral("QC today: ") +
                                (shares.isEmpty() ? QStringLiteral("nothing tested")
                                                  : shares.join(QStringLiteral(" · "))));
    qc->setElideMode(Qt::ElideRight);
    qc->setStyleSheet(kit::textStyle(13, 400));
    qc->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(qc);
    auto* span = new ::button(QStringLiteral("Whole day"), QStringLiteral("white"));
    span->setObjectName(QStringLiteral("graphSpan"));
    connect(span, &QPushButton::clicked, dialog, [span, show] {
        const bool wholeDay = span->text() == QStringLiteral("Whole day");
        show(wholeDay);
        span->setText(wholeDay ? QStringLiteral("Last hour") : QStringLiteral("Whole day"));
    });
    auto* close = new ::button(QStringLiteral("Close"), QStringLiteral("blue"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(span);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    dialog->show();
}

void MonitorWindow::openSettings()
{
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("monitorSettings"));
    dialog->setWindowTitle(QStringLiteral("Tessel network — settings"));
    dialog->setStyleSheet(lookSheet(QStringLiteral("popup.stylesheet")));
    auto* form = new QFormLayout;
    auto* host = new QLineEdit(settings_.host);
    auto* port = new QSpinBox;
    port->setRange(1, 65535);
    port->setValue(settings_.port);
    auto* tls = new QCheckBox(QStringLiteral("TLS (the broker's certificate is checked)"));
    tls->setChecked(settings_.tls);
    auto* ca = new QLineEdit(settings_.caFile);
    ca->setPlaceholderText(QStringLiteral("empty: the system's certificates"));
    auto* user = new QLineEdit(settings_.user);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("unchanged"));
    auto* root = new QLineEdit(settings_.topicRoot);
    auto* stale = new QSpinBox;
    stale->setRange(1, 7 * 24 * 60);
    stale->setSuffix(QStringLiteral(" min"));
    stale->setValue(settings_.staleMinutes);
    auto* share = new QSpinBox;
    share->setRange(0, 100);
    share->setSuffix(QStringLiteral(" %"));
    share->setValue(settings_.passSharePercent);
    auto* tested = new QSpinBox;
    tested->setRange(1, 86400);
    tested->setValue(settings_.minimumTested);
    form->addRow(QStringLiteral("Broker host"), host);
    form->addRow(QStringLiteral("Port"), port);
    form->addRow(QString(), tls);
    form->addRow(QStringLiteral("CA file"), ca);
    form->addRow(QStringLiteral("User"), user);
    form->addRow(QStringLiteral("Password"), password);
    form->addRow(QStringLiteral("Topic root"), root);
    form->addRow(QStringLiteral("No sample alarm after"), stale);
    form->addRow(QStringLiteral("QC pass share alarm below"), share);
    form->addRow(QStringLiteral("QC judged after samples"), tested);
    auto* why = kit::textLabel({}, 13, 400, QString::fromLatin1(kit::red));
    auto* save = new ::button(QStringLiteral("SAVE"), QStringLiteral("blue"));
    auto* cancel = new ::button(QStringLiteral("Cancel"), QStringLiteral("white"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(kit::textLabel(QStringLiteral("Broker and alarms"), 20, 600));
    layout->addLayout(form);
    layout->addWidget(why);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, dialog, [=, this] {
        MonitorSettings s = settings_;
        s.host = host->text().trimmed();
        s.port = port->value();
        s.tls = tls->isChecked();
        s.caFile = ca->text().trimmed();
        s.user = user->text();
        s.topicRoot = root->text().trimmed();
        s.staleMinutes = stale->value();
        s.passSharePercent = share->value();
        s.minimumTested = tested->value();
        QString error;
        if (!saveSettings(monitor_.folder(), s, &error)) {
            why->setText(error);
            return;
        }
        settings_ = s;
        const auto done = [this, s, dialog = QPointer<QDialog>(dialog)](bool ok,
                                                                        const QString& reason) {
            if (!ok && dialog) {
                // Never the password itself: only why it could not be kept.
                qobject_cast<QLabel*>(dialog->findChild<QLabel*>(QStringLiteral("why")))
                    ->setText(QStringLiteral("The password was not kept: ") + reason);
                return;
            }
            emit settingsSaved(s);
            if (dialog)
                dialog->accept();
        };
        if (password->text().isEmpty())
            done(true, {});
        else
            publishing::savePassword(this, kPasswordKey, password->text(), done);
    });
    why->setObjectName(QStringLiteral("why"));
    dialog->show();
}

} // namespace network
