#include "publishing/publishingSettings.h"

#include "publishing/publishingLog.h"
#include "records/directories.h"
#include "records/textFiles.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace publishing {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Replaces the file's whole content with the password as UTF-8, with no line end, because
// readSecretFile takes every byte as part of the password. On failure *why holds the text to show,
// and the password is not in it.
bool writeSecretFile(const QString& path, const QString& password, QString* why)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Owner-only while still empty, so the password never sits in a file others may read.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(kOwnerOnly)) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = password.toUtf8();
    // The flush brings out errors that buffering would hide, such as a full disk, while they can
    // still be reported.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString readSecretFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    // A single group or other bit, read or write, is enough to have the file tightened before it
    // is read; if that fails, the password counts as absent.
    if (QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup | QFileDevice::WriteOther)) {
        if (!QFile::setPermissions(path, kOwnerOnly)) {
            qCWarning(lcPublishing) << path << "is readable by others and was not used";
            return {};
        }
        qCWarning(lcPublishing) << path << "was readable by others; it is owner-only now";
    }
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs done once: with the job's outcome, or with a failure when the keychain does not answer.
void runJob(QObject* context, QKeychain::Job* job, std::function<void(QKeychain::Job*)> done)
{
    auto once = std::make_shared<std::function<void(QKeychain::Job*)>>(std::move(done));
    QTimer::singleShot(kKeychainTimeoutMs, context, [once] {
        if (*once)
            std::exchange(*once, nullptr)(nullptr);
    });
    QObject::connect(job, &QKeychain::Job::finished, context, [once](QKeychain::Job* j) {
        if (*once)
            std::exchange(*once, nullptr)(j->error() == QKeychain::NoError ? j : nullptr);
    });
    job->start();
}

} // namespace

QString defaultTopicPrefix(const QString& serialNo)
{
    return QStringLiteral("tessel/") + serialNo;
}

// Outer spaces and trailing slashes go, so that a subtopic can be joined with a single slash: "
// site/a// " gives "site/a". A prefix of only slashes becomes empty and falls back to the default,
// for serial 42 "tessel/42".
QString topicPrefixOf(const PublishingSettings& settings, const QString& serialNo)
{
    QString prefix = settings.topicPrefix.trimmed();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    return prefix.isEmpty() ? defaultTopicPrefix(serialNo) : prefix;
}

QStringList recordKeys()
{
    return {QStringLiteral("publishEnabled"),    QStringLiteral("publishHost"),
            QStringLiteral("publishPort"),       QStringLiteral("publishTls"),
            QStringLiteral("publishCaFile"),     QStringLiteral("publishUser"),
            QStringLiteral("publishTopicPrefix")};
}

QList<QPair<QString, QString>> recordEntries(const PublishingSettings& s)
{
    const QStringList keys = recordKeys();
    const QStringList values = {onOff(s.enabled), s.host,   QString::number(s.port),
                                onOff(s.tls),     s.caFile, s.user,
                                s.topicPrefix};
    QList<QPair<QString, QString>> entries;
    for (qsizetype i = 0; i < keys.size(); ++i)
        entries.append({keys[i], values[i]});
    return entries;
}

QByteArray recordLines(const PublishingSettings& s)
{
    QByteArray lines;
    for (const auto& [key, value] : recordEntries(s))
        lines += textfile::settingsLine(key, value);
    return lines;
}

PublishingSettings fromRecord(const QMap<QString, QString>& file)
{
    PublishingSettings s;
    s.enabled = file.value(QStringLiteral("publishEnabled")) == QStringLiteral("on");
    s.host = file.value(QStringLiteral("publishHost")).trimmed();
    s.tls = file.value(QStringLiteral("publishTls")) == QStringLiteral("on");
    bool ok = false;
    const int port = file.value(QStringLiteral("publishPort")).toInt(&ok);
    // TLS has to be read before this, as it picks the fallback port: a missing value, "abc" or
    // "70000" gives 8883 with TLS and 1883 without.
    s.port = ok && port > 0 && port < 65536 ? port : (s.tls ? kDefaultTlsPort : kDefaultPort);
    s.caFile = file.value(QStringLiteral("publishCaFile"));
    s.user = file.value(QStringLiteral("publishUser"));
    s.topicPrefix = file.value(QStringLiteral("publishTopicPrefix"));
    return s;
}

QString secretFilePath(const QString& key)
{
    return programDirec() + QStringLiteral("/Settings/publishing_") + key +
           QStringLiteral(".secret");
}

void savePassword(QObject* context, const QString& key, const QString& password,
                  std::function<void(bool ok, const QString& why)> done)
{
    auto* job = new QKeychain::WritePasswordJob(kKeychainService);
    job->setKey(key);
    job->setTextData(password);
    // The job arrives here only when it ended without error, so every keychain error, not just a
    // missing service, leads to the file.
    runJob(context, job, [key, password, done = std::move(done)](QKeychain::Job* ok) {
        const QString path = secretFilePath(key);
        if (ok) {
            // Once the keychain has the password, a copy left by an earlier fallback must not stay
            // on disk.
            QFile::remove(path);
            done(true, {});
            return;
        }
        QString why;
        const bool written = writeSecretFile(path, password, &why);
        qCInfo(lcPublishing) << "no keychain service; the broker password is in an owner-only file";
        done(written, why);
    });
}

void loadPassword(QObject* context, const QString& key,
                  std::function<void(const QString& password)> done)
{
    auto* job = new QKeychain::ReadPasswordJob(kKeychainService);
    job->setKey(key);
    // The keychain is asked first, and the file only when that fails or times out. With no
    // password in either place, done gets an empty string.
    runJob(context, job, [key, done = std::move(done)](QKeychain::Job* ok) {
        if (ok)
            done(static_cast<QKeychain::ReadPasswordJob*>(ok)->textData());
        else
            done(readSecretFile(secretFilePath(key)));
    });
}

} // namespace publishing
