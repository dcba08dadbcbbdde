#include "station/dataFormatChangeThread.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "records/directories.h"
#include "station/dataFileOwner.h"
#include "station/dataFiles.h"

#include <QFileInfo>

dataFormatChangeThread::dataFormatChangeThread(QObject* parent) : QThread(parent)
{
    setUpErrorLog();
}

dataFormatChangeThread::~dataFormatChangeThread()
{
    wait();
}

void dataFormatChangeThread::convert(const QString& filepath, const QString& from,
                                     const QString& to)
{
    wait();
    dataFilepath = filepath;
    oldFormat = from;
    newFormat = to;
    start();
}

void dataFormatChangeThread::run()
{
    const QString path = dataFilepath;
    const QString from = oldFormat;
    const QString to = newFormat;
    // Splitting at an empty delimiter would split between every character.
    if (from.isEmpty() || from == to)
        return;
    guarded(Recording::Logged, [&] {
        if (!QFileInfo::exists(path))
            return;
        qCDebug(lcDashboard) << "converting" << path << "from" << from << "to" << to;
        DataFileOwner::instance().replace(
            path,
            [&](const std::optional<QByteArray>& present) -> std::optional<QByteArray> {
                if (!present)
                    return std::nullopt;
                return convertedDelimiters(*present, from, to);
            },
            DataFileOwner::Turn::Wait);
    });
}
