#include "support/XDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>

namespace tunelix::test {

namespace {

constexpr int kToolMs = 30'000; // one X tool call; far more than it ever takes
constexpr int kStartMs = 60'000; // the server and the window manager coming up

std::runtime_error failure(const QString &what) { return std::runtime_error(what.toStdString()); }

QString requireProgram(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        throw failure(QStringLiteral("%1 is not installed (scripts/setup.sh installs it)").arg(name));
    return path;
}

unsigned long parseWindowId(const QString &text)
{
    bool ok = false;
    const unsigned long id = text.trimmed().toULong(&ok, 0);
    return ok ? id : 0;
}

} // namespace

XDesktop::XDesktop(QSize screen, bool withTray)
    : m_screen(screen)
{
    static QTemporaryDir runtime; // one per test process; 0700 as the runtime folder must be
    m_runtime = runtime.path();
    QFile::setPermissions(m_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A display number of its own, drawn at random from a wide range: the lowest free
    // number (what Xvfb would pick itself) is the one a server of another test that is
    // just ending may still answer on. Xvfb reports on the descriptor when it is ready.
    const QString xvfb = requireProgram(QStringLiteral("Xvfb"));
    for (int attempt = 0; attempt < 20 && m_display.isEmpty(); ++attempt) {
        const int number = QRandomGenerator::global()->bounded(200, 30'000);
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        auto server = std::make_unique<QProcess>();
        server->setProcessChannelMode(QProcess::SeparateChannels);
        server->setStandardErrorFile(QProcess::nullDevice());
        server->start(xvfb,
            { QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset") });
        if (!server->waitForStarted(kStartMs))
            throw failure(QStringLiteral("Xvfb did not start"));
        QByteArray reported;
        waitFor(
            [&] {
                server->waitForReadyRead(50);
                reported += server->readAllStandardOutput();
                return reported.contains('\n') || server->state() == QProcess::NotRunning;
            },
            kStartMs);
        if (!reported.contains('\n')) { // that number was taken meanwhile: another one
            server->kill();
            server->waitForFinished(kStartMs);
            continue;
        }
        m_display = QStringLiteral(":") + QString::fromLatin1(reported.trimmed());
        m_processes.push_back(std::move(server));
    }
    if (m_display.isEmpty())
        throw failure(QStringLiteral("Xvfb found no free display"));

    auto startOnDisplay = [this](const QString &program, const QStringList &arguments) {
        auto &process = m_processes.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(requireProgram(program), arguments);
        if (!process->waitForStarted(kStartMs))
            throw failure(program + QStringLiteral(" did not start"));
    };
    startOnDisplay(QStringLiteral("openbox"), {});
    // The window manager is up once it has announced itself on the root window.
    if (!waitFor(
            [this] {
                return tryRun(
                    QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
                    .contains(QLatin1String("window id"));
            },
            kStartMs))
        throw failure(QStringLiteral("openbox did not come up on ") + m_display);
    if (withTray) {
        startOnDisplay(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("96"),
                QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                QStringLiteral("true"), QStringLiteral("--SetPartialStrut"), QStringLiteral("true") });
        // The tray is there once its panel is on the screen.
        if (!waitFor(
                [this] {
                    return !tryRun(QStringLiteral("xdotool"),
                        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                            QStringLiteral("^panel$") })
                                .trimmed()
                                .isEmpty();
                },
                kStartMs))
            throw failure(QStringLiteral("trayer did not come up"));
    }
}

XDesktop::~XDesktop()
{
    // The programs on the display first, the server last.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess &p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        p.terminate();
        if (!p.waitForFinished(10'000)) {
            p.kill();
            p.waitForFinished(10'000);
        }
    }
}

QProcessEnvironment XDesktop::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("HOME"), m_runtime);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return env;
}

QString XDesktop::tryRun(const QString &program, const QStringList &arguments) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, arguments);
    if (!p.waitForFinished(kToolMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(kToolMs);
        }
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString XDesktop::run(const QString &program, const QStringList &arguments) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, arguments);
    if (!p.waitForFinished(kToolMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(kToolMs);
        }
        throw failure(
            program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") + err);
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

std::vector<unsigned long> XDesktop::windows(const QString &title, bool viewable) const
{
    QStringList args { QStringLiteral("search") };
    if (viewable)
        args << QStringLiteral("--onlyvisible");
    args << QStringLiteral("--name") << QStringLiteral("^%1$").arg(title);
    std::vector<unsigned long> ids;
    const QStringList lines = tryRun(QStringLiteral("xdotool"), args).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        if (const unsigned long id = parseWindowId(line))
            ids.push_back(id);
    return ids;
}

unsigned long XDesktop::window(const QString &title) const
{
    const auto ids = windows(title, true);
    return ids.size() == 1 ? ids.front() : 0;
}

QRect XDesktop::embeddedWindow(const QString &title, const QString &windowClass) const
{
    // Lines of the tree read: 0x600006 "Title": ("class" "Class")  44x22+0+0  +1235+777
    const QString tree = tryRun(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") });
    const QString key = QStringLiteral("\"%1\": (\"%2\"").arg(title, windowClass);
    const QStringList lines = tree.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(key))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 2)
            continue;
        const unsigned long id = parseWindowId(fields.front());
        const QString size = fields.at(fields.size() - 2).section(QLatin1Char('+'), 0, 0);
        const QStringList at = fields.back().split(QLatin1Char('+'), Qt::SkipEmptyParts);
        if (!id || !isViewable(id) || at.size() != 2)
            continue;
        return { at[0].toInt(), at[1].toInt(), size.section(QLatin1Char('x'), 0, 0).toInt(),
            size.section(QLatin1Char('x'), 1, 1).toInt() };
    }
    return {};
}

QRect XDesktop::geometry(unsigned long window) const
{
    const QString info = run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) });
    auto field = [&](const char *name) {
        const QString key = QLatin1String(name) + QLatin1Char(':');
        const qsizetype at = info.indexOf(key);
        if (at < 0)
            throw failure(QStringLiteral("xwininfo without ") + key);
        const qsizetype end = info.indexOf(QLatin1Char('\n'), at);
        return info.mid(at + key.size(), end - at - key.size()).trimmed().toInt();
    };
    return { field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height") };
}

bool XDesktop::isViewable(unsigned long window) const
{
    return tryRun(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) })
        .contains(QLatin1String("Map State: IsViewable"));
}

std::vector<unsigned long> XDesktop::stacking() const
{
    const QString text
        = tryRun(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING") });
    std::vector<unsigned long> ids;
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return ids;
    const QStringList parts = text.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (const unsigned long id = parseWindowId(part))
            ids.push_back(id);
    return ids;
}

bool XDesktop::isAbove(unsigned long upper, unsigned long lower) const
{
    const auto order = stacking();
    const auto u = std::find(order.begin(), order.end(), upper);
    const auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

unsigned long XDesktop::activeWindow() const
{
    const QString text
        = tryRun(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW") });
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    return hash < 0 ? 0 : parseWindowId(text.mid(hash + 1).section(QLatin1Char(','), 0, 0));
}

QString XDesktop::property(unsigned long window, const QString &name) const
{
    return tryRun(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(window), name }).trimmed();
}

void XDesktop::moveTo(QPoint p) const
{
    run(QStringLiteral("xdotool"), { QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()) });
}

void XDesktop::click(QPoint p, int count) const
{
    moveTo(p);
    run(QStringLiteral("xdotool"),
        { QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
            QStringLiteral("80"), QStringLiteral("1") });
}

void XDesktop::press(QPoint p) const
{
    moveTo(p);
    run(QStringLiteral("xdotool"), { QStringLiteral("mousedown"), QStringLiteral("1") });
}

void XDesktop::release() const { run(QStringLiteral("xdotool"), { QStringLiteral("mouseup"), QStringLiteral("1") }); }

void XDesktop::key(const QString &keys) const
{
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
}

QImage XDesktop::screenshot() const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-") });
    if (!p.waitForFinished(kToolMs) || p.exitCode() != 0)
        throw failure(QStringLiteral("import could not take the screen"));
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

bool XDesktop::waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done())
            return true;
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(100);
    }
}

} // namespace tunelix::test
