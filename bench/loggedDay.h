#pragma once

#include "benchHome.h"
#include "records/QORD_Class.h"
#include "station/dataFiles.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>

// What the file benchmarks log: one shadow-band record on one day.
namespace bench {

// 21 June 2024, two hours ahead of UTC.
inline const LogClock kLogDay{QDate(2024, 6, 21), 7200};

// The first two lines of that day's files: the date, then the column names.
inline QByteArray dayStart(const QByteArray& columns)
{
    return kLogDay.today.toString(QStringLiteral("dd/MM/yyyy")).toUtf8() + '\n' + columns + '\n';
}

// A throw-away program folder with the record saved in it and the data folder that registering
// the instrument makes.
struct LoggedRecord {
    LoggedRecord()
    {
        record.saveSettings();
        if (!QDir().mkpath(record.dataFilepath)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(record.dataFilepath));
            std::exit(1);
        }
    }

    Home home; // first: the record is made and saved in it
    QORD record{QStringLiteral("VQ-27SR Plus+"), QStringLiteral("1234")};
};

} // namespace bench
