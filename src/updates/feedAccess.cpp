/*
 * Finds the update feed's three access settings and hands them to a callback. loadAccess starts a
 * KeychainRead; when that fails, times out or yields an incomplete set, it falls back to the
 * settings file. A complete set from either source fills a process-wide cache behind a mutex,
 * where loadAccessForWorker picks it up on another thread without touching the keychain. A worker
 * that asks before a load has succeeded reads the file itself and leaves the cache unfilled.
 */
#include "updates/feedAccess.h"

#include "errors/logCategories.h"
#include "records/directories.h"
#include "records/textFiles.h"

#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace feedaccess {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Reads the three keychain entries one after the other; `done` runs once.
class KeychainRead : public QObject {
public:
    // As a child of the context, the read is deleted with it, and `done` then does not run. The
    // timer covers the three entries together: 3000 ms from here, not per entry.
    KeychainRead(QObject* context, Loaded done) : QObject(context), done_(std::move(done))
    {
        QTimer::singleShot(kKeychainTimeoutMs, this, [this] {
            finish(std::nullopt, QStringLiteral("the keychain did not answer"));
        });
        next();
    }

private:
    void next()
    {
        const QString keys[] = {kAppKey, kAppSecret, kRefreshToken};
        // step_ counts the entries read and indexes keys: 0, 1 and 2 start a job each, and 3 means
        // that the set is full. Its values may still be blank; loadAccess checks for that.
        if (step_ == 3) {
            finish(access_, {});
            return;
        }
        // The job is not ours to delete: the keychain's executor holds it until it ends, and it
        // deletes itself then, even after a time-out made us stop waiting.
        auto* job = new QKeychain::ReadPasswordJob(kKeychainService);
        job->setAutoDelete(true);
        job->setKey(keys[step_]);
        connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* j) {
            auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
            // A missing entry is an error too, so the first one that fails ends the read and the
            // rest are not asked for.
            if (read->error() != QKeychain::NoError) {
                // The error text names the backend's trouble, never a value.
                finish(std::nullopt, QStringLiteral("keychain: ") + read->errorString());
                return;
            }
            const QString value = read->textData().trimmed();
            if (step_ == 0)
                access_.appKey = value;
            else if (step_ == 1)
                access_.appSecret = value;
            else
                access_.refreshToken = value;
            ++step_;
            next();
        });
        job->start();
    }

    void finish(std::optional<Access> access, const QString& why)
    {
        if (finished_)
            return;
        // The time-out and a job's answer can both get here, and the first one wins. The callback
        // is moved to a local and called last, so no member is touched once foreign code runs.
        // deleteLater is needed because this runs inside the object's own handlers.
        finished_ = true;
        Loaded done = std::move(done_);
        deleteLater();
        done(std::move(access), why);
    }

    Loaded done_;
    Access access_;
    int step_ = 0;
    bool finished_ = false;
};

QMutex cacheMutex;
// Callers hold cacheMutex while they use the reference. A failed load leaves the last good set in
// place.
std::optional<Access>& cache()
{
    static std::optional<Access> c;
    return c;
}

} // namespace

std::optional<Access> cachedAccess()
{
    QMutexLocker lock(&cacheMutex);
    return cache();
}

QString accessFilePath()
{
    return programDirec() + QStringLiteral("/Settings/updateAccess.txt");
}

std::optional<Access> readAccessFile(const QString& path, QString* why)
{
    const auto fail = [&](const QString& text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (!QFile::exists(path))
        return fail(QStringLiteral("%1 does not exist").arg(path));
    // Keeps just the group and other bits: mode 0644 leaves two read bits and is tightened to
    // 0600, while 0600 leaves none and passes untouched.
    const QFileDevice::Permissions open =
        QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther);
    if (open != QFileDevice::Permissions()) {
        if (QFile::setPermissions(path, kOwnerOnly))
            qCWarning(lcUpdates) << path << "was readable by others; it is owner-only now";
        else
            return fail(
                QStringLiteral("%1 is readable by others and cannot be made owner-only").arg(path));
    }
    QMap<QString, QString> settings;
    try {
        settings = textfile::readSettings(path);
    } catch (const std::exception&) {
        return fail(QStringLiteral("%1 cannot be read").arg(path));
    }
    // An absent key yields an empty string, as does a value of blanks after trimming, so
    // complete() rejects both.
    Access access{settings.value(kAppKey).trimmed(), settings.value(kAppSecret).trimmed(),
                  settings.value(kRefreshToken).trimmed()};
    if (!access.complete())
        return fail(QStringLiteral("%1 lacks one of %2, %3, %4")
                        .arg(path, kAppKey, kAppSecret, kRefreshToken));
    return access;
}

bool writeAccessFile(const QString& path, const Access& access, QString* why)
{
    // The file is made owner-only while still empty, so the values never sit in a file that
    // others may read.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(kOwnerOnly)) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray text = textfile::settingsLine(kAppKey, access.appKey) +
                            textfile::settingsLine(kAppSecret, access.appSecret) +
                            textfile::settingsLine(kRefreshToken, access.refreshToken);
    // QFile buffers what it is given, so a full disk may show up only at the flush; both results
    // are checked before success is reported.
    if (file.write(text) != text.size() || !file.flush()) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void loadAccess(QObject* context, Loaded done)
{
    QPointer<QObject> guard(context);
    new KeychainRead(context, [guard, done = std::move(done)](std::optional<Access> access,
                                                              const QString& keychainWhy) {
        if (!guard)
            return;
        if (access && access->complete()) {
            {
                // The lock ends with this block, before `done` runs: the mutex is not recursive,
                // and a callback that calls cachedAccess would otherwise wait for itself.
                QMutexLocker lock(&cacheMutex);
                cache() = access;
            }
            done(access, {});
            return;
        }
        qCDebug(lcUpdates) << "no update access in the keychain:" << keychainWhy;
        QString fileWhy;
        std::optional<Access> fromFile = readAccessFile(accessFilePath(), &fileWhy);
        if (fromFile) {
            QMutexLocker lock(&cacheMutex);
            cache() = fromFile;
        }
        // The keychain's reason is empty when its entries were read but one was blank; the text
        // then says "keychain empty".
        done(fromFile, fromFile ? QString()
                                : QStringLiteral("no update feed access settings (%1; %2)")
                                      .arg(keychainWhy.isEmpty() ? QStringLiteral("keychain empty")
                                                                 : keychainWhy,
                                           fileWhy));
    });
}

// `why` is written only when the file has to be read and that fails; a cached set leaves it as it
// was.
std::optional<Access> loadAccessForWorker(QString* why)
{
    if (std::optional<Access> known = cachedAccess())
        return known;
    return readAccessFile(accessFilePath(), why);
}

} // namespace feedaccess
