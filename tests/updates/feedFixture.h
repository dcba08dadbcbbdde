#pragma once

#include "support/fakeCloud.h"
#include "updates/feedAccess.h"
#include "updates/releaseSignature.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zip.h>

// A publisher of the tests' own: an Ed25519 key pair made for this process, whose public half is
// installed in the program folder like the product's, and the signed files it publishes on a
// fake cloud.
class TestPublisher {
public:
    TestPublisher() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

    bool valid() const { return bool(key_); }

    QByteArray publicKeyPem() const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), key_.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, size);
    }

    // Writes the public key where the program looks for the publisher's.
    bool installPublicKey() const
    {
        QDir().mkpath(QFileInfo(releasesig::publicKeyPath()).absolutePath());
        QFile file(releasesig::publicKeyPath());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(publicKeyPem()) > 0;
    }

    QByteArray sign(const QByteArray& content) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        QByteArray signature(releasesig::kSignatureBytes, '\0');
        std::size_t length = std::size_t(signature.size());
        if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(content.constData()),
                           std::size_t(content.size())) != 1)
            return {};
        return signature;
    }

    // The file and its signature beside it.
    void publish(FakeCloud& cloud, const QString& path, const QByteArray& content) const
    {
        cloud.files.insert(path, content);
        cloud.files.insert(path + QStringLiteral(".sig"), sign(content));
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// The access settings of the fake cloud, in the settings file of the program folder.
inline bool writeTestAccess()
{
    QDir().mkpath(QFileInfo(feedaccess::accessFilePath()).absolutePath());
    return feedaccess::writeAccessFile(
        feedaccess::accessFilePath(),
        {FakeCloud::kAppKey, FakeCloud::kAppSecret, FakeCloud::kRefreshToken});
}

struct ZipMember {
    QString name;
    QByteArray content;
    bool link = false;
};

// A zip archive in memory, members stored deflated.
inline QByteArray makeZip(const QList<ZipMember>& members, const QString& scratchPath)
{
    QFile::remove(scratchPath);
    int error = 0;
    zip_t* z =
        zip_open(QFile::encodeName(scratchPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return {};
    QList<QByteArray> keep; // libzip reads the buffers when the archive is closed
    for (const ZipMember& m : members) {
        keep.append(m.content);
        zip_source_t* source =
            zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        const zip_int64_t index =
            zip_file_add(z, m.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(z);
            return {};
        }
        if (m.link)
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0120777u) << 16);
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return {};
    }
    QFile file(scratchPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rewrites the uncompressed size that a zip archive declares for `member`, in its local header
// and in the central directory, leaving the compressed data as it is: an archive whose member
// inflates to more (or less) than it says.
inline bool declareSize(QByteArray& zip, const QString& member, quint32 size)
{
    const QByteArray name = member.toUtf8();
    const auto u16 = [&](qsizetype at) {
        return quint16(uchar(zip[at])) | quint16(uchar(zip[at + 1])) << 8;
    };
    const auto put32 = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    int patched = 0;
    for (qsizetype at = 0; at + 46 <= zip.size(); ++at) {
        if (zip.mid(at, 4) == QByteArray("PK\x03\x04", 4) && u16(at + 26) == name.size() &&
            zip.mid(at + 30, name.size()) == name) {
            put32(at + 22, size);
            ++patched;
        } else if (zip.mid(at, 4) == QByteArray("PK\x01\x02", 4) && u16(at + 28) == name.size() &&
                   zip.mid(at + 46, name.size()) == name) {
            put32(at + 24, size);
            ++patched;
        }
    }
    return patched == 2;
}

// Faults of the fake service, one per entry: "token 429", "download 503 1", "list 307" (an
// answer with that status, then the given Retry-After, 0 when none is given, on 429 and 503);
// "cut PATH" (the next download of PATH stops half way).
inline void applyFaults(FakeCloud& cloud, const QStringList& faults)
{
    for (const QString& fault : faults) {
        const QStringList words = fault.split(u' ');
        if (words.value(0) == u"cut") {
            ++cloud.cuts[words.value(1)];
            continue;
        }
        const QByteArray endpoint = words.value(0) == u"token"  ? "/oauth2/token"
                                    : words.value(0) == u"list" ? "/2/files/list_folder"
                                                                : "/2/files/download";
        FakeCloud::Canned answer;
        answer.status = words.value(1).toInt();
        if (answer.status == 429 || answer.status == 503)
            answer.headers.append(qMakePair(QByteArray("Retry-After"),
                                            words.value(2, QStringLiteral("0")).toLatin1()));
        if (answer.status / 100 == 3)
            answer.headers.append(qMakePair(
                QByteArray("Location"), QByteArray("https://elsewhere.example/2/files/download")));
        cloud.canned[endpoint].append(answer);
    }
}
