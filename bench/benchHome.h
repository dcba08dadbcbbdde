#pragma once

#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace bench {

// A benchmark cannot go on without its fixture files: a failed write ends it.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    if (!::writeFile(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// A throw-away program folder with settings but no saved instrument, for the file benchmarks.
class Home {
public:
    Home()
    {
        if (!home_.isValid() || !saved::writeSettings(home_, {}, {})) {
            std::fprintf(stderr, "cannot make a program folder in %s\n", qPrintable(home_.path()));
            std::exit(1);
        }
    }
    QString filePath(const QString& name) const { return home_.filePath(name); }

private:
    TestHome home_;
};

} // namespace bench
