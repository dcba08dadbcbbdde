#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A throw-away program folder for one test process: TESSEL_HOME points at it before anything
// reads the program folder, so a test never touches a user's real files.
class TestHome {
public:
    TestHome()
    {
        if (dir_.isValid())
            qputenv("TESSEL_HOME", dir_.path().toUtf8());
    }
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    QStringList errorLogLines() const
    {
        QFile f(dir_.filePath(QStringLiteral("errorLog.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
};
