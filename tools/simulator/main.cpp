/*
 * Runs the simulator as a console process: options are parsed, the site is settled, and a
 * Simulator built from the result runs in Qt's event loop. Exit code 2 means bad options, 1 a
 * failed start.
 */
#include "simOptions.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

int main(int argc, char** argv)
{
    // Gathered by hand, without the program name, because no QCoreApplication exists yet to supply
    // arguments().
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    SimOptions options;
    QString error;
    switch (parseOptions(arguments, &options, &error)) {
    case OptionsOutcome::Help:
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    case OptionsOutcome::Error:
        std::fprintf(stderr, "tessel-sim: %s\nTry 'tessel-sim --help'.\n",
                     error.toLocal8Bit().constData());
        return 2;
    case OptionsOutcome::Run:
        break;
    }

    // Has to come before the Simulator is built from these options.
    resolveSite(&options, QDateTime::currentMSecsSinceEpoch());
    if (options.sunlitSite)
        std::fprintf(stderr, "tessel-sim: standing at %.2f, %.2f, where the sun is up now\n",
                     options.setup.latitude, options.setup.longitude);

    QCoreApplication app(argc, argv);
    Simulator simulator(options);
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "tessel-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return app.exec();
}
