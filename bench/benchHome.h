#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace bench {

// A benchmark cannot go on without its fixture files: a failed write ends it.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// A throw-away program folder with settings but no saved instrument, for the file benchmarks.
class Home {
public:
    Home()
    {
        qputenv("TESSEL_HOME", dir_.path().toUtf8());
        QDir().mkpath(dir_.filePath("Settings"));
        writeFile(dir_.filePath("Settings/settings.txt"),
                  "instrumentList = None\nserialNoList = None\ntimeDisplay = Local\n"
                  "graphFileDate = None\ngraphTime = Local\nloggingEnabled = True\n");
    }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace bench
