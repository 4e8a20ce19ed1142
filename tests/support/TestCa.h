#pragma once

#include "support/NginxServer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tunelix::test {

// A throw-away certificate authority and a server certificate it signed, made on the fly
// with openssl (scripts/make-test-ca.sh) in a temporary folder. Trusted only where a
// test hands caFile() to what it builds (a `caFile` setting), or sets TUNELIX_CA_FILE to
// it for a program it starts.
class TestCa
{
public:
    // Throws std::runtime_error when openssl fails.
    explicit TestCa(const QString &subjectAltNames = QStringLiteral("IP:127.0.0.1,DNS:localhost"));

    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString certificate() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString certificateKey() const { return m_dir.filePath(QStringLiteral("server.key")); }
    // Makes `server` speak HTTPS with this server certificate (before it starts).
    void serve(NginxServer &server) const { server.setTls(certificate(), certificateKey()); }

private:
    QTemporaryDir m_dir;
};

} // namespace tunelix::test
