#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tunelix::test {

// A real X desktop for tests of what only a desktop shows (stacking, placement, drags):
// Xvfb on a free display of its own, the openbox window manager and, when asked, a
// system tray (trayer). Everything is driven and read with the X tools (xdotool,
// xprop, xwininfo, ImageMagick's import), not through Qt's view of its own windows.
// Every wait is bounded but generous; nothing depends on the machine's speed.
class XDesktop
{
public:
    // Starts the server with one screen of `screen` pixels, then the window manager.
    // Throws std::runtime_error when a program is missing or does not come up.
    explicit XDesktop(QSize screen = { 1600, 1000 }, bool withTray = false);
    ~XDesktop();
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    QString display() const { return m_display; }
    // The home folder of the desktop's programs (also their XDG_RUNTIME_DIR).
    QString home() const { return m_runtime; }
    QSize screenSize() const { return m_screen; }
    // The environment for a program shown on this desktop (the xcb platform).
    QProcessEnvironment environment() const;

    // Runs an X tool to its end and returns its standard output; throws when it fails.
    QString run(const QString &program, const QStringList &arguments) const;
    // The same, but a failure gives an empty text (a window that has just gone).
    QString tryRun(const QString &program, const QStringList &arguments) const;

    // Top-level windows whose title is exactly `title`; only mapped ones when `viewable`.
    std::vector<unsigned long> windows(const QString &title, bool viewable = true) const;
    // The one viewable window with that title, or 0.
    unsigned long window(const QString &title) const;
    // The geometry of a viewable window of that title and class anywhere in the window
    // tree, also one embedded in another program's window (a tray icon); empty if none.
    QRect embeddedWindow(const QString &title, const QString &windowClass) const;
    // Outer geometry on the screen (xwininfo).
    QRect geometry(unsigned long window) const;
    bool isViewable(unsigned long window) const;
    // The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING).
    std::vector<unsigned long> stacking() const;
    // Whether `upper` is stacked above `lower`; false when either is not managed.
    bool isAbove(unsigned long upper, unsigned long lower) const;
    unsigned long activeWindow() const;
    // The raw text of one property (xprop), e.g. "WM_TRANSIENT_FOR".
    QString property(unsigned long window, const QString &name) const;

    // Real input through the XTEST extension.
    void moveTo(QPoint p) const;
    void click(QPoint p, int count = 1) const;
    void press(QPoint p) const;
    void release() const;
    // Keys to the window that has the keyboard, in xdotool's names ("alt+F4", "Escape").
    void key(const QString &keys) const;

    // The whole screen as it is drawn now.
    QImage screenshot() const;

    // Polls `done` every 100 ms (the Qt event loop of the test runs meanwhile) for at
    // most `ms`; returns its last answer.
    static bool waitFor(const std::function<bool()> &done, int ms = 30'000);

private:
    QString m_display;
    QSize m_screen;
    QString m_runtime; // private XDG_RUNTIME_DIR and HOME of the desktop's programs
    std::vector<std::unique_ptr<QProcess>> m_processes; // server first
};

} // namespace tunelix::test
