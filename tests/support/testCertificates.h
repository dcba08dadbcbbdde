/*
 * Makes throw-away TLS files by running openssl step by step in a temporary folder. make() has to
 * return true before the paths from the accessors name usable files. The folder goes with the
 * object, so it must outlive whatever reads them.
 */
#pragma once

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A CA and a certificate it signed for 127.0.0.1 and localhost, made with the openssl command.
class TestCertificates {
public:
    // openssl makes a 2048-bit key in well under this on a slow machine.
    static constexpr int kOpensslTimeoutMs = 30000;

    // The order matters: the last step signs server.csr with the first CA's key and reads
    // server.ext, so these must exist by then. The && chain stops at the first failure. -nodes
    // leaves the keys unencrypted, so openssl asks for no passphrase.
    bool make()
    {
        return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Tessel test CA"),
                    QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"),
                    caFile()}) &&
               run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Another CA"),
                    QStringLiteral("-keyout"), path(QStringLiteral("other.key")),
                    QStringLiteral("-out"), otherCaFile()}) &&
               run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                    QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"),
                    path(QStringLiteral("server.csr"))}) &&
               writeExtensions() &&
               run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    path(QStringLiteral("server.csr")), QStringLiteral("-CA"), caFile(),
                    QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), path(QStringLiteral("server.ext")),
                    QStringLiteral("-out"), certFile()});
    }
    QString caFile() const { return path(QStringLiteral("ca.crt")); }
    // A CA that did not sign the server certificate, so checking that certificate against it
    // fails.
    QString otherCaFile() const { return path(QStringLiteral("other.crt")); }
    QString certFile() const { return path(QStringLiteral("server.crt")); }
    QString keyFile() const { return path(QStringLiteral("server.key")); }

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Passed at signing, where the certificate gets its extensions. The address needs an IP entry
    // of its own, as a DNS name does not match a connection to 127.0.0.1.
    bool writeExtensions()
    {
        QFile f(path(QStringLiteral("server.ext")));
        return f.open(QIODevice::WriteOnly) &&
               f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                       "basicConstraints=CA:FALSE\n"
                       "extendedKeyUsage=serverAuth\n") > 0;
    }
    bool run(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        // Waiting also fails when openssl cannot be started. The limit holds for each call, so the
        // four in make() can take up to 120 s together. With the channels merged, the warning
        // shows openssl's own error text.
        if (!p.waitForFinished(kOpensslTimeoutMs) || p.exitCode() != 0) {
            qWarning().noquote() << "openssl" << args.join(u' ') << "failed:" << p.readAll();
            return false;
        }
        return true;
    }
    QTemporaryDir dir_;
};

