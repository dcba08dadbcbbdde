#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <csignal>
#include <memory>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
// Sets or clears a file's or folder's immutable flag (root only); false when that fails.
inline bool setImmutableFlag(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
#endif

inline bool canCreateIn(const QString& folder)
{
    QFile probe(folder + QStringLiteral("/.probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.remove();
    return true;
}

// Makes an existing file impossible to replace for as long as it lives, the way a full disk or a
// crash between writing and renaming would: the file is marked immutable where the file system
// allows it (root), else its folder is made read-only (an ordinary user). active() is false when
// neither worked; the test should then skip.
class FrozenFile {
public:
    explicit FrozenFile(const QString& path) : path_(path)
    {
#ifdef Q_OS_LINUX
        immutable_ = setImmutable(true);
#endif
        if (!immutable_) {
            folder_ = QFileInfo(path).absolutePath();
            folderPermissions_ = QFile::permissions(folder_);
            QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            readOnlyFolder_ = !canCreateIn(folder_);
            if (!readOnlyFolder_)
                QFile::setPermissions(folder_, folderPermissions_);
        }
    }
    ~FrozenFile()
    {
        thaw();
    }
    FrozenFile(const FrozenFile&) = delete;
    FrozenFile& operator=(const FrozenFile&) = delete;

    bool active() const
    {
        return immutable_ || readOnlyFolder_;
    }

    void thaw()
    {
#ifdef Q_OS_LINUX
        if (immutable_)
            setImmutable(false);
#endif
        if (readOnlyFolder_)
            QFile::setPermissions(folder_, folderPermissions_);
        immutable_ = readOnlyFolder_ = false;
    }

private:
#ifdef Q_OS_LINUX
    bool setImmutable(bool on) { return setImmutableFlag(path_, on); }
#endif

    QString path_;
    QString folder_;
    QFileDevice::Permissions folderPermissions_;
    bool immutable_ = false;
    bool readOnlyFolder_ = false;
};

// A folder gone read-only for as long as it lives, as a drive remounted read-only or a folder
// whose write rights were taken away: nothing in it can be made, replaced or appended to. Root
// is not stopped by rights, so there the folder and every file in it are marked immutable;
// otherwise their write rights are taken. active() is false when the folder still takes writes;
// the test should then skip.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder)
    {
        QStringList paths{folder};
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            paths << f.absoluteFilePath();
        for (const QString& path : std::as_const(paths)) {
#ifdef Q_OS_LINUX
            if (setImmutableFlag(path, true)) {
                immutable_ << path;
                continue;
            }
#endif
            const QFileDevice::Permissions p = QFile::permissions(path);
            rights_.append({path, p});
            QFile::setPermissions(path, p & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther));
        }
        active_ = !canCreateIn(folder);
        for (qsizetype i = 1; i < paths.size() && active_; ++i) {
            QFile file(paths[i]);
            active_ = !file.open(QIODevice::Append);
        }
        if (!active_)
            release();
    }
    ~ReadOnlyFolder() { release(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool active() const { return active_; }

    void release()
    {
#ifdef Q_OS_LINUX
        for (const QString& path : std::as_const(immutable_))
            setImmutableFlag(path, false);
#endif
        for (const auto& [path, p] : std::as_const(rights_))
            QFile::setPermissions(path, p);
        immutable_.clear();
        rights_.clear();
        active_ = false;
    }

private:
    QStringList immutable_;
    QList<std::pair<QString, QFileDevice::Permissions>> rights_;
    bool active_ = false;
};

// A full disk for as long as it lives: no file of this process grows past `bytes`, so a write that
// needs more fails part-way, as it does when the disk fills up in the middle of it.
class DiskFull {
public:
    explicit DiskFull(qint64 bytes)
    {
#ifdef Q_OS_LINUX
        active_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        if (active_) {
            // The kernel's answer to a write past the limit would otherwise end the process.
            previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = saved_;
            limit.rlim_cur = rlim_t(bytes);
            active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
#else
        Q_UNUSED(bytes);
#endif
    }
    ~DiskFull()
    {
        release();
    }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;

    bool active() const
    {
        return active_;
    }

    void release()
    {
#ifdef Q_OS_LINUX
        if (active_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, previousHandler_);
        }
#endif
        active_ = false;
    }

private:
    bool active_ = false;
#ifdef Q_OS_LINUX
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
#endif
};

// The two ways a whole-file rewrite fails, for tests that run one case per way.
enum class WriteFault { CommitRefused, DiskFull };

// The rows of such a test's _data(): one per way, in the column "fault".
inline void writeFaultRows()
{
    QTest::addColumn<WriteFault>("fault");
    QTest::newRow("commit refused") << WriteFault::CommitRefused;
    QTest::newRow("disk full while writing") << WriteFault::DiskFull;
}

class FileFault {
public:
    // `path` is the file the rewrite replaces; `roomBytes` what a full disk still lets a file hold.
    FileFault(WriteFault fault, const QString& path, qint64 roomBytes)
    {
        if (fault == WriteFault::CommitRefused)
            frozen_ = std::make_unique<FrozenFile>(path);
        else
            full_ = std::make_unique<DiskFull>(roomBytes);
    }
    bool active() const { return frozen_ ? frozen_->active() : full_->active(); }
    void release()
    {
        if (frozen_)
            frozen_->thaw();
        else
            full_->release();
    }

private:
    std::unique_ptr<FrozenFile> frozen_;
    std::unique_ptr<DiskFull> full_;
};
