#pragma once

#include "station/dataFileOwner.h"
#include "graphs/graphFileReader.h"

#include <QString>
#include <QThread>

// Moves the times of the graph file to the other time base on its own thread. The caller takes
// the file's turn (`turn`) at the moment the time base changes, so a graph line written after
// that waits behind the rewrite and is not moved again, and none is lost to it.
class graphTimeConversionThread : public QThread {
    Q_OBJECT
public:
    explicit graphTimeConversionThread(QObject* parent = nullptr);
    ~graphTimeConversionThread() override;

    // The new x-axis title: "Local Time" or "UTC Time".
    QString choice;
    QString graphFilepath;
    QString backupDataFilePath; // handed over with the paths; the backup stays in UTC
    // A run that puts back the lines written in the time base a failed conversion did not give
    // the file: those from `firstShiftedLine` on. A missing file is no failure then.
    bool undo = false;
    int firstShiftedLine = 0;
    DataFileOwner::Reservation turn;
    // The graph's last read of the file, whose texts the new read shares where the rewrite kept
    // them. Let go of when the run ends.
    GraphFileColumns known;

    // The outcome, read in the slots of the signals: the failure's error text, and how many
    // sample lines the file had when the run came to it.
    bool errorFlag = false;
    QString message;
    int dataLines = 0;
    // A successful rewrite's whole read of the file as it wrote it, for the graph to take
    // instead of reading the file again on the GUI thread (popupGraph::takeGraphFile). Nothing
    // when the file was left as it was or the read would not be an ordinary one.
    std::optional<GraphFileReader::Update> rewrittenRead;

signals:
    void returnResponse();
    // The file was left as it was: missing, or a line without a time and four fields.
    void returnFailure();

protected:
    void run() override;
};
