#pragma once

#include <QByteArray>
#include <QString>

// Origin check of a published file: a detached Ed25519 signature over the whole file, made by
// the publisher's private key (tools/sign-release), checked against the public key installed with
// the program. Nothing downloaded is offered or unpacked before this says yes.
namespace releasesig {

// Ed25519 signatures are always this long; anything else is not a signature.
inline constexpr int kSignatureBytes = 64;
// A larger download is refused before it is read whole (Ed25519 signs the message in one piece).
inline constexpr qint64 kMaxSignedFileBytes = 1024LL * 1024 * 1024;

// The publisher's public key in the program folder (written there at first start).
QString publicKeyPath();

// Empty when `signature` is the publisher's signature of `content` under the PEM public key
// `publicKeyPem`; otherwise why not (a bad key, a bad length, a mismatch).
QString verify(const QByteArray& content, const QByteArray& signature,
               const QByteArray& publicKeyPem);
// The same for a file on disk and its signature file, with the installed public key.
QString verifyFile(const QString& filePath, const QString& signaturePath,
                   const QString& keyPath = publicKeyPath());

} // namespace releasesig
