#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A throw-away program folder for one test process: TESSEL_HOME points at it before anything
// reads the program folder, so a test never touches a user's real files.
// `below` puts the program folder that far down in the temporary folder, for tests of the folders
// around it; path() and filePath() are the program folder's, outerFilePath() the temporary one's.
class TestHome {
public:
    explicit TestHome(const QString& below = {})
        : path_(below.isEmpty() ? dir_.path() : dir_.filePath(below))
    {
        if (dir_.isValid() && QDir().mkpath(path_))
            qputenv("TESSEL_HOME", path_.toUtf8());
    }
    bool isValid() const { return dir_.isValid() && QDir(path_).exists(); }
    QString path() const { return path_; }
    QString filePath(const QString& name) const { return QDir(path_).filePath(name); }
    QString outerFilePath(const QString& name) const { return dir_.filePath(name); }

    QStringList errorLogLines() const
    {
        QFile f(filePath(QStringLiteral("errorLog.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
    QString path_;
};
