/*
 * Checks a file against a detached Ed25519 signature with OpenSSL. verifyFile loads the file, its
 * signature and the PEM key through readWhole, which caps the size of each, then hands the bytes
 * to verify, which does the cryptographic work without touching the disk. Both report failure as a
 * readable sentence and success as an empty string, so the first non-empty text ends the check.
 */
#include "updates/releaseSignature.h"

#include "records/directories.h"

#include <QFile>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace releasesig {

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

QString readWhole(const QString& path, qint64 limit, QByteArray& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    // The size is tested before readAll, so an oversized file is refused without being loaded.
    if (file.size() > limit)
        return QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limit);
    out = file.readAll();
    return {};
}

} // namespace

QString publicKeyPath()
{
    return programDirec() + QStringLiteral("/Settings/updateKey.pem");
}

QString verify(const QByteArray& content, const QByteArray& signature,
               const QByteArray& publicKeyPem)
{
    if (signature.size() != kSignatureBytes)
        return QStringLiteral("the signature has %1 bytes, not %2")
            .arg(signature.size())
            .arg(kSignatureBytes);
    // The BIO reads the caller's bytes in place without a copy, so publicKeyPem must outlive it.
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())));
    if (!bio)
        return QStringLiteral("out of memory reading the public key");
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        return QStringLiteral("the publisher's public key cannot be read");
    // Only an Ed25519 key is accepted: a key of another kind is not the publisher's.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return QStringLiteral("the publisher's public key is not an Ed25519 key");
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 hashes internally and takes no separate digest.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return QStringLiteral("the signature check cannot be set up");
    const int ok = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
        std::size_t(signature.size()), reinterpret_cast<const unsigned char*>(content.constData()),
        std::size_t(content.size()));
    // A mismatch gives 0 and other errors may give a negative value, so nothing but exactly 1
    // counts as a match.
    return ok == 1 ? QString() : QStringLiteral("the signature does not match the file");
}

QString verifyFile(const QString& filePath, const QString& signaturePath, const QString& keyPath)
{
    QByteArray content, signature, key;
    if (QString why = readWhole(filePath, kMaxSignedFileBytes, content); !why.isEmpty())
        return why;
    // One byte of slack lets a 65-byte file through to verify, which names its wrong length; from
    // 66 bytes on readWhole refuses it.
    if (QString why = readWhole(signaturePath, kSignatureBytes + 1, signature); !why.isEmpty())
        return why;
    // A PEM public key is a few hundred bytes; a larger file is not one.
    constexpr qint64 kMaxKeyFileBytes = 16 * 1024;
    if (QString why = readWhole(keyPath, kMaxKeyFileBytes, key); !why.isEmpty())
        return why;
    return verify(content, signature, key);
}

} // namespace releasesig
