// The core reads no environment variable: each program's main reads its environment once
// (RunSettings) and hands the values down. This test reads the core's sources and fails
// on any call that reads the environment, so a new one cannot slip in unnoticed.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#ifndef TUNELIX_CORE_SOURCE_DIR
#error "TUNELIX_CORE_SOURCE_DIR is set by the build"
#endif

namespace {

// The lines of `text` (numbered from 1) whose code, comments left out, reads the
// process's environment.
QStringList environmentReads(const QString &text)
{
    static const QRegularExpression call(QStringLiteral(
        R"((\b(secure_)?getenv\s*\()|(\bqgetenv\s*\()|(\bqEnvironmentVariable\w*\s*\()|)"
        R"((\bQProcessEnvironment::systemEnvironment\b)|(\b_{0,2}environ\b)|(\bextern\s+char\s*\*\*\s*environ\b))"));
    QStringList found;
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool inBlockComment = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The code of the line: /* ... */ (across lines) and // comments left out, quoted
        // text kept (a "//" in it starts no comment).
        const QString &line = lines[i];
        QString code;
        QChar quote;
        for (qsizetype c = 0; c < line.size(); ++c) {
            const QChar ch = line[c];
            const QChar next = c + 1 < line.size() ? line[c + 1] : QChar();
            if (inBlockComment) {
                if (ch == QLatin1Char('*') && next == QLatin1Char('/')) {
                    inBlockComment = false;
                    ++c;
                }
                continue;
            }
            if (!quote.isNull()) {
                code += ch;
                if (ch == QLatin1Char('\\') && !next.isNull()) {
                    code += next;
                    ++c;
                } else if (ch == quote) {
                    quote = QChar();
                }
                continue;
            }
            if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
                quote = ch;
                code += ch;
            } else if (ch == QLatin1Char('/') && next == QLatin1Char('/')) {
                break;
            } else if (ch == QLatin1Char('/') && next == QLatin1Char('*')) {
                inBlockComment = true;
                ++c;
            } else {
                code += ch;
            }
        }
        if (call.match(code).hasMatch())
            found << QStringLiteral("%1: %2").arg(i + 1).arg(line.trimmed());
    }
    return found;
}

TEST(CoreReadsNoEnvironment, TheScanFindsEveryWayOfReadingTheEnvironment)
{
    struct Case
    {
        const char *text;
        bool found;
    };
    const Case cases[] = {
        { "const char *f = std::getenv(\"TUNELIX_CA_FILE\");", true },
        { "const char *f = getenv (\"X\");", true },
        { "const char *f = secure_getenv(\"X\");", true },
        { "QByteArray v = qgetenv(\"X\");", true },
        { "QString user = qEnvironmentVariable(\"USER\");", true },
        { "if (qEnvironmentVariableIsSet(\"X\")) {", true },
        { "const int n = qEnvironmentVariableIntValue(\"X\");", true },
        { "const auto env = QProcessEnvironment::systemEnvironment();", true },
        { "for (char **e = environ; *e; ++e) {", true },
        { "x = 1; /* a comment */ auto v = qgetenv(\"X\");", true },
        { "auto u = \"http://x\"; auto v = getenv(\"X\");", true },
        // Mentions in comments and names that only look alike are no reads.
        { "// TUNELIX_CA_FILE is read by the program's main (std::getenv there)", false },
        { "/* qEnvironmentVariable(\"X\") is not used here */", false },
        { "void applyTlsSettings(CURL *h, const std::string &caFile);", false },
        { "QProcessEnvironment environment = process.processEnvironment();", false },
        { "int environment = 0; // the environ of a child", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(!environmentReads(QString::fromUtf8(c.text)).isEmpty(), c.found);
    }
    // A block comment spanning lines hides what it holds, and ends where it ends.
    EXPECT_TRUE(environmentReads(QStringLiteral("/* a\n getenv(\"X\")\n */")).isEmpty());
    EXPECT_EQ(environmentReads(QStringLiteral("/* a\n b */ getenv(\"X\");\nint y;")),
        QStringList { QStringLiteral("2: b */ getenv(\"X\");") });
}

TEST(CoreReadsNoEnvironment, NoSourceOfTheCoreReadsTheEnvironment)
{
    int files = 0;
    QStringList reads;
    QDirIterator it(QStringLiteral(TUNELIX_CORE_SOURCE_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".cpp")) && !path.endsWith(QLatin1String(".h"))
            && !path.endsWith(QLatin1String(".in")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        for (const QString &line : environmentReads(QString::fromUtf8(file.readAll())))
            reads << path + QLatin1Char(':') + line;
    }
    // The folder really is the core's: a wrong path must not pass as "nothing found".
    EXPECT_GT(files, 50);
    EXPECT_TRUE(reads.isEmpty()) << "the core reads the environment; read it in the program's main instead:\n"
                                 << reads.join(QLatin1Char('\n')).toStdString();
}

} // namespace
