#pragma once

#include "records/directories.h"
#include "support/files.h"
#include "support/testHome.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

// Program folders with saved instruments, written as the program itself writes them: the
// settings file lists the instruments, each has its record file.
namespace saved {

struct Record {
    QString name = QStringLiteral("VQ-27SRPlus+"); // as it comes back from the settings file
    QString serial = QStringLiteral("1234");
    QString model = QStringLiteral("VQ-27SR Plus+");
    QString comport = QStringLiteral("None");
    int baudrate = 19200;
    QString parity = QStringLiteral("Even");
    QString stopbits = QStringLiteral("1");
    int node = 1;
    QString dataFormat = QStringLiteral("comma delimited");
    QString loggingVariables = QStringLiteral("GHI,DNI,DHI,pyr1_temp");
};

inline Record vq38()
{
    Record r;
    r.name = QStringLiteral("VQ38-Plus+");
    r.serial = QStringLiteral("4321");
    r.model = QStringLiteral("VQ38-Plus+");
    r.baudrate = 9600;
    r.parity = QStringLiteral("None");
    return r;
}

inline QString recordPath(const TestHome& home, const Record& r)
{
    return home.filePath(
        QStringLiteral("Settings/%1_%2.txt").arg(QString(r.name).remove(u' '), r.serial));
}

inline bool writeSettings(const TestHome& home, const QStringList& names,
                          const QStringList& serials, const QString& timeDisplay = "Local",
                          const QString& graphTime = "Local", bool logging = true)
{
    const auto list = [](const QStringList& l) {
        return l.isEmpty() ? QStringLiteral("None") : l.join(u',');
    };
    const QString text = QStringLiteral("instrumentList = %1\nserialNoList = %2\n"
                                        "timeDisplay = %3\ngraphFileDate = None\n"
                                        "graphTime = %4\nloggingEnabled = %5\n")
                             .arg(list(names), list(serials), timeDisplay, graphTime,
                                  logging ? QStringLiteral("True") : QStringLiteral("False"));
    return writeFile(home.filePath(QStringLiteral("Settings/settings.txt")), text.toUtf8());
}

inline bool writeRecord(const TestHome& home, const Record& r)
{
    const QString icon = home.filePath(QStringLiteral("Images/sharp-settings-24px.png"));
    const QString text =
        QStringLiteral("menuIconPath = %1\nmenuIconLitePath = %1\nmodel = %2\nserialNo = %3\n"
                       "firmwareVersion = 105\ncomport = %4\nbaudrate = %5\nparity = %6\n"
                       "stopbits = %7\nnode = %8\ndataFilepath = %9\ndataFormat = %10\n"
                       "loggingVariables = %11\n")
            .arg(icon, r.model, r.serial, r.comport, QString::number(r.baudrate), r.parity,
                 r.stopbits, QString::number(r.node),
                 home.filePath(QStringLiteral("Data/%1_%2/").arg(r.name, r.serial)))
            .arg(r.dataFormat, r.loggingVariables);
    return writeFile(recordPath(home, r), text.toUtf8());
}

// Settings listing exactly these records, and their files.
inline bool writeInstruments(const TestHome& home, const QList<Record>& records,
                             const QString& timeDisplay = "Local",
                             const QString& graphTime = "Local", bool logging = true)
{
    QStringList names;
    QStringList serials;
    for (const Record& r : records) {
        names << r.name;
        serials << r.serial;
        if (!writeRecord(home, r))
            return false;
    }
    return writeSettings(home, names, serials, timeDisplay, graphTime, logging);
}

} // namespace saved

// The program folder as a first start leaves it, with settings that list no instrument and the
// error log set up: what an earlier test wrote or removed under Settings, Data and Style is gone.
// The error log stays, as tests count its lines across their cases.
inline bool freshProgramFolder(const TestHome& home)
{
    if (!home.isValid())
        return false;
    for (const char* folder : {"Settings", "Data", "Style"})
        if (!QDir(home.filePath(QString::fromLatin1(folder))).removeRecursively())
            return false;
    setUpErrorLog();
    return installProgramData() && saved::writeSettings(home, {}, {});
}
