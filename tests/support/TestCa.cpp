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

} // namespace tunelix::test
