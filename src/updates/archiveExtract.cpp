#include "updates/archiveExtract.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace archive {

namespace {

struct ZipClose {
    void operator()(zip_t* z) const { zip_discard(z); } // read only: nothing to write back
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Inflated in pieces of this size, so the cap is checked while inflating, not after.
constexpr qint64 kChunkBytes = 64 * 1024;
// Zip's "made by" host for Unix, whose external attributes carry the file mode.
constexpr quint8 kUnixHost = 3;

[[noreturn]] void refuse(const QString& why)
{
    throw TesselError(kind::ValueError, why);
}

bool isLink(zip_t* z, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0)
        return false;
    return opsys == kUnixHost && S_ISLNK((attributes >> 16) & 0xFFFF);
}

} // namespace

bool isSafeMemberName(const QString& name)
{
    if (name.isEmpty() || name.contains(u'\\') || name.contains(QChar(0)))
        return false;
    if (name.startsWith(u'/') || (name.size() >= 2 && name.at(1) == u':'))
        return false;
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString& part : parts)
        if (part == u".." || part == u".")
            return false;
    return true;
}

QStringList extractAll(const QString& zipPath, const QString& destFolder, const Limits& limits)
{
    int zipError = 0;
    std::unique_ptr<zip_t, ZipClose> z(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zipError));
    if (!z) {
        zip_error_t error;
        zip_error_init_with_code(&error, zipError);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        refuse(QStringLiteral("%1 is not a readable zip archive: %2").arg(zipPath, why));
    }
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    if (count < 0 || count > limits.maxMembers)
        refuse(QStringLiteral("%1 holds %2 members, more than %3")
                   .arg(zipPath)
                   .arg(count)
                   .arg(limits.maxMembers));

    QDir dest(destFolder);
    if (!dest.exists() && !QDir().mkpath(destFolder))
        throw TesselError(kind::OSError, QStringLiteral("cannot create %1").arg(destFolder));
    QTemporaryDir staging(dest.filePath(QStringLiteral(".unpack-XXXXXX")));
    if (!staging.isValid())
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot make a temporary folder in %1").arg(destFolder));

    // Every name and stated size is checked before anything is inflated.
    QStringList names;
    QList<qint64> declared;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!isSafeMemberName(name))
            refuse(QStringLiteral("archive member \"%1\" would be written outside %2")
                       .arg(name, destFolder));
        if (isLink(z.get(), zip_uint64_t(i)))
            refuse(QStringLiteral("archive member \"%1\" is a link").arg(name));
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE))
            refuse(QStringLiteral("archive member \"%1\" states no size").arg(name));
        if (stat.size > zip_uint64_t(limits.maxMemberBytes))
            refuse(QStringLiteral("archive member \"%1\" declares %2 bytes, past the %3-byte limit")
                       .arg(name)
                       .arg(stat.size)
                       .arg(limits.maxMemberBytes));
        names.append(name);
        declared.append(qint64(stat.size));
    }

    qint64 total = 0;
    QStringList files;
    QByteArray buffer(kChunkBytes, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString& name = names.at(int(i));
        const QString staged = QDir(staging.path()).filePath(name);
        if (name.endsWith(u'/')) {
            if (!QDir().mkpath(staged))
                throw TesselError(kind::OSError, QStringLiteral("cannot create %1").arg(staged));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(staged).absolutePath()))
            throw TesselError(kind::OSError,
                              QStringLiteral("cannot create a folder for %1").arg(name));
        std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(z.get(), zip_uint64_t(i), 0));
        if (!in)
            refuse(QStringLiteral("archive member \"%1\" cannot be read: %2")
                       .arg(name, QString::fromUtf8(zip_strerror(z.get()))));
        QFile out(staged);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw TesselError(kind::OSError,
                              QStringLiteral("cannot write %1: %2").arg(staged, out.errorString()));
        qint64 member = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (got < 0)
                refuse(QStringLiteral("archive member \"%1\" is damaged: %2")
                           .arg(name, QString::fromUtf8(zip_file_strerror(in.get()))));
            if (got == 0)
                break;
            member += got;
            total += got;
            // The caps hold whatever the archive says; the stated size is what it was signed as.
            if (member > declared.at(int(i)))
                refuse(QStringLiteral("archive member \"%1\" inflates to more than the %2 bytes it "
                                      "declares")
                           .arg(name)
                           .arg(declared.at(int(i))));
            if (member > limits.maxMemberBytes || total > limits.maxTotalBytes)
                refuse(QStringLiteral("archive member \"%1\" inflates past the %2-byte limit")
                           .arg(name)
                           .arg(member > limits.maxMemberBytes ? limits.maxMemberBytes
                                                               : limits.maxTotalBytes));
            if (out.write(buffer.constData(), got) != got)
                throw TesselError(
                    kind::OSError,
                    QStringLiteral("cannot write %1: %2").arg(staged, out.errorString()));
        }
        if (member != declared.at(int(i)))
            refuse(
                QStringLiteral("archive member \"%1\" inflates to %2 bytes, not the %3 it declares")
                    .arg(name)
                    .arg(member)
                    .arg(declared.at(int(i))));
        if (!out.flush())
            throw TesselError(kind::OSError,
                              QStringLiteral("cannot write %1: %2").arg(staged, out.errorString()));
        files.append(name);
    }

    // The whole archive passed: move its files into place, replacing older copies.
    QStringList placed;
    for (const QString& name : std::as_const(files)) {
        const QString target = dest.filePath(name);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw TesselError(kind::OSError,
                              QStringLiteral("cannot create a folder for %1").arg(target));
        if (QFileInfo::exists(target) && !QFile::remove(target))
            throw TesselError(kind::OSError, QStringLiteral("cannot replace %1").arg(target));
        if (!QFile::rename(QDir(staging.path()).filePath(name), target))
            throw TesselError(kind::OSError,
                              QStringLiteral("cannot move %1 into place").arg(target));
        placed.append(target);
    }
    qCInfo(lcUpdates) << "extracted" << placed.size() << "files from" << zipPath;
    return placed;
}

} // namespace archive
