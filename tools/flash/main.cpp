#include "errors/errorLog.h"
#include "flashOptions.h"
#include "link/QORD_Dicts.h"
#include "link/modbusMaster.h"
#include "management/connectRules.h"
#include "updates/firmwareUpdate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

namespace {

// Characters of the progress bar between its brackets.
constexpr int kBarWidth = 40;
// The register that holds the model code in both models' maps.
const QString kModelRegister = QStringLiteral("sensorModel");
const QString kWriteProgress = QStringLiteral("Writing complete: ");

void printLine(FILE* stream, const QString& text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Prints each report once: the worker repeats its last message in its final report, and many
// chunks of a large image round to the same percent.
class Reporter {
public:
    explicit Reporter(bool terminal) : terminal_(terminal) {}

    void show(const QString& message)
    {
        if (message == last_)
            return;
        last_ = message;
        if (terminal_ && message.startsWith(kWriteProgress)) {
            drawBar(message);
            return;
        }
        endBar();
        printLine(stdout, message);
    }

    void endBar()
    {
        if (!barShown_)
            return;
        std::fputc('\n', stdout);
        barShown_ = false;
    }

private:
    void drawBar(const QString& message)
    {
        const int percent = qBound(0, message.mid(kWriteProgress.size()).chopped(1).toInt(), 100);
        const int filled = percent * kBarWidth / 100;
        const QString bar = QString(filled, u'#') + QString(kBarWidth - filled, u'.');
        std::fprintf(stdout, "\r[%s] %3d%%", bar.toLatin1().constData(), percent);
        std::fflush(stdout);
        barShown_ = true;
    }

    bool terminal_;
    bool barShown_ = false;
    QString last_;
};

// The model's map, from the option or, without one, from the model code the unit reports.
RegisterMap* mapFor(const FlashOptions& options, QString* error)
{
    if (!options.model.isEmpty())
        return &registerMapForModel(options.model);
    RegisterMap* map = nullptr;
    const QString failure = failureText([&] {
        ModbusMaster master(options.port, options.node);
        master.setLine(options.baud, options.parity, options.stopbits);
        const int address = VQ27RegisterDictionary().row(kModelRegister).address;
        const quint16 code = master.readRegister(address);
        master.close();
        const QString model = recogniseModel(QString::number(code)).name;
        if (model != kModelVQ27 && model != kModelVQ38)
            throw TesselError(kind::ValueError,
                              QStringLiteral("unknown model code %1; give --model").arg(code));
        map = &registerMapForModel(model);
    });
    if (!failure.isEmpty())
        *error = QStringLiteral("cannot tell the model of the unit on %1: %2")
                     .arg(options.port, failure);
    return map;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    FlashOptions options;
    QString error;
    switch (parseFlashOptions(arguments, &options, &error)) {
    case FlashOptionsOutcome::Help:
        std::fputs(flashUsageText().toLocal8Bit().constData(), stdout);
        return 0;
    case FlashOptionsOutcome::Error:
        std::fprintf(stderr, "tessel-flash: %s\nTry 'tessel-flash --help'.\n",
                     error.toLocal8Bit().constData());
        return 2;
    case FlashOptionsOutcome::Run:
        break;
    }

    QCoreApplication app(argc, argv);
    firmwareUpdateThread worker;
    worker.comport = options.port;
    worker.node = options.node;
    worker.baudrate = options.baud;
    worker.parity = options.parity;
    worker.stopbits = options.stopbits;
    worker.updateFile = options.image;
    Reporter reporter(::isatty(STDOUT_FILENO) == 1);
    // Straight from the worker's thread: every report is seen with its own message.
    QObject::connect(
        &worker, &firmwareUpdateThread::progressSignal, &worker,
        [&] { reporter.show(worker.message); }, Qt::DirectConnection);

    // A missing image is reported before the unit is asked anything, as the worker would.
    if (QFileInfo::exists(options.image)) {
        worker.registerDict = mapFor(options, &error);
        if (!worker.registerDict) {
            printLine(stdout, QStringLiteral("Connecting..."));
            printLine(stderr, QStringLiteral("tessel-flash: ") + error);
            return 1;
        }
    }
    worker.start();
    worker.wait();
    reporter.endBar();
    if (worker.errorFlag) {
        printLine(stderr, QStringLiteral("tessel-flash: update failed: ") + worker.message);
        return 1;
    }
    return 0;
}
