#include "graphs/graphTimeConversionThread.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "graphs/graphControls.h"
#include "records/directories.h"

#include <QDateTime>
#include <QFileInfo>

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
                GraphReadBuilder read(known);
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
                // Read here, off the GUI thread, as the bytes about to be written were made.
                rewrittenRead = read.finish(path, shifted.content);
                return std::move(shifted.content);
            },
            [&] {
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
    known = GraphFileColumns();
    if (errorFlag) {
        // A rewrite that failed after the read was made left the old file.
        rewrittenRead.reset();
        emit returnFailure();
    } else {
        emit returnResponse();
    }
}
