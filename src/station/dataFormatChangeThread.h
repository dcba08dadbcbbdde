#pragma once

#include <QString>
#include <QThread>

// Converts today's data file from one delimiter to the other on its own thread. The rewrite goes
// through the data-file owner, so the dashboard's appends made meanwhile end up in the converted
// file, once each.
class dataFormatChangeThread : public QThread {
    Q_OBJECT
public:
    explicit dataFormatChangeThread(QObject* parent = nullptr);
    ~dataFormatChangeThread() override;

    QString oldFormat;
    QString newFormat;
    QString dataFilepath;

    // Waits for a conversion under way (a second change of format while the first runs must not
    // be dropped), then sets the fields and starts a run.
    void convert(const QString& filepath, const QString& from, const QString& to);

protected:
    void run() override;
};
