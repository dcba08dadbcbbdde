// tessel-network: every station that publishes to one broker, at a glance, with alarms.

#include "app/customWidgets.h"
#include "app/instanceLock.h"
#include "app/terminationSignals.h"
#include "monitorSettings.h"
#include "monitorWindow.h"
#include "networkMonitor.h"
#include "publishing/publishingSettings.h"
#include "records/directories.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessel-network"));
    registerFonts();
    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::received, &app,
                     [] { QCoreApplication::exit(0); });

    const QString folder = network::monitorFolder();
    InstanceLock lock(folder);
    if (lock.state() == InstanceLock::State::HeldElsewhere) {
        std::fprintf(stderr, "tessel-network: %s is in use by process %lld\n",
                     qPrintable(QDir::toNativeSeparators(folder)),
                     static_cast<long long>(lock.holder().pid));
        return 3;
    }
    app.setStyleSheet(network::lookSheet(QStringLiteral("mainwindow.stylesheet")));

    network::MonitorSettings settings = network::loadSettings(folder);
    network::NetworkMonitor monitor(folder);
    network::MonitorWindow window(monitor, settings);
    const auto start = [&monitor](const network::MonitorSettings& s) {
        monitor.setAlarmSettings(network::alarmSettingsOf(s));
        const network::BrokerOptions options = network::brokerOptionsOf(s);
        if (s.user.isEmpty() || options.host.isEmpty()) {
            monitor.connectTo(options);
            return;
        }
        publishing::loadPassword(&monitor, network::kPasswordKey,
                                 [&monitor, options](const QString& password) {
                                     network::BrokerOptions withPassword = options;
                                     withPassword.password = password;
                                     monitor.connectTo(withPassword);
                                 });
    };
    QObject::connect(&window, &network::MonitorWindow::settingsSaved, &monitor, start);
    start(settings);
    window.showMaximized();
    return app.exec();
}
