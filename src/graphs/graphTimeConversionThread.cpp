#include "graphs/graphTimeConversionThread.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "graphs/graphControls.h"
#include "records/directories.h"

#include <QDateTime>
#include <QFileInfo>

#include <thread>

graphTimeConversionThread::graphTimeConversionThread(QObject* parent) : QThread(parent)
{
    setUpErrorLog();
}

graphTimeConversionThread::~graphTimeConversionThread()
{
    wait();
}

void graphTimeConversionThread::run()
{
    errorFlag = false;
    message.clear();
    dataLines = 0;
    rewrittenRead.reset();
    const QString path = graphFilepath;
    const bool undoing = undo;
    const int first = undoing ? firstShiftedLine : 0;
    // Computed here, as close to the rewrite as it gets.
    const int shift =
        graphTimeShiftSecs(choice, int(QDateTime::currentDateTime().offsetFromUtc()));
    qCDebug(lcGraphs) << "moving the times of" << path << "by" << shift << "s from sample line"
                      << first;
    // The graph's read of the new file is made on a thread of its own while this one writes
    // and syncs the file: the sync is mostly waiting for the disk. It takes its texts from the
    // old bytes and the new ones, kept here until it is done; it is done before anything looks
    // at the read.
    GraphReadBuilder read(known);
    QByteArray oldBytes;
    QByteArray newBytes;
    std::jthread reading;
    auto readingDone = [&] {
        if (reading.joinable())
            reading.join();
    };
    try {
        DataFileOwner::instance().replace(
            std::move(turn),
            [&](const std::optional<QByteArray>& present) -> std::optional<QByteArray> {
                if (!present) {
                    // Nothing can have been written in the wrong time base.
                    if (undoing)
                        return std::nullopt;
                    throw TesselError(kind::FileNotFoundError,
                                      QStringLiteral("there is no graph file '%1' to convert")
                                          .arg(path));
                }
                ShiftedGraphFile shifted;
                try {
                    shifted = shiftedGraphFile(*present, shift, first, &read);
                } catch (const TesselError&) {
                    // The failure slot puts back what came after the lines the file has.
                    dataLines = graphSampleLines(*present);
                    throw;
                }
                dataLines = shifted.dataLines;
                if (shift == 0 || dataLines <= first)
                    return std::nullopt;
                oldBytes = *present;
                newBytes = shifted.content;
                reading = std::jthread([&] { rewrittenRead = read.finish(path, newBytes); });
                return std::move(shifted.content);
            },
            [&] {
                readingDone();
                if (rewrittenRead && rewrittenRead->mark)
                    rewrittenRead->mark->birth = QFileInfo(path).birthTime();
            });
    } catch (const TesselError& e) {
        errorFlag = true;
        message = errorText(e);
    } catch (const std::exception& e) {
        errorFlag = true;
        message = errorText(e, std::source_location::current());
    }
    readingDone();
    known = GraphFileColumns();
    if (errorFlag) {
        // A rewrite that failed after the read was made left the old file.
        rewrittenRead.reset();
        emit returnFailure();
    } else {
        emit returnResponse();
    }
}
