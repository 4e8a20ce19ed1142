#include "support/TestCa.h"

#include <QProcess>

#include <stdexcept>

namespace tunelix::test {

TestCa::TestCa(const QString &subjectAltNames)
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the test CA");
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(QStringLiteral("bash"), { QStringLiteral(TUNELIX_MAKE_TEST_CA), m_dir.path(), subjectAltNames });
    if (!make.waitForFinished(120000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
        throw std::runtime_error("make-test-ca.sh failed: " + make.readAll().toStdString());
}

ScopedEnv::ScopedEnv(const char *name, const QString &value)
    : m_name(name)
    , m_old(qgetenv(name))
    , m_hadOld(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value.toLocal8Bit());
}

ScopedEnv::~ScopedEnv()
{
    if (m_hadOld)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

} // namespace tunelix::test
