// The main window's tray icon on its own: what its tool tip says, when a click opens
// the status popup and when it closes again, and what its menu asks of the window.
#include "client/MainFrmTray.h"

#include "client/RightBtmMsgDlgFrm.h"
#include "skin/ErrorBox.h"
#include "support/Patience.h"
#include "support/QtPrinters.h"
#include "support/TempProgramFolder.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace tunelix;
using namespace std::chrono_literals;
using client::MainFrmTray;

namespace {

class MainFrmTrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setWindowTitle(QStringLiteral("Tunelix-Mobri"));
        // The popup's skin is not in the temporary folder: its box would wait for a click.
        m_previousErrors = skin::setErrorHandler([](QWidget *, const QString &) {});
    }

    void TearDown() override { skin::setErrorHandler(m_previousErrors); }

    test::TempProgramFolder folder;
    QWidget window;
    client::TRightBtmMsgDlgFrm popup { folder.folder() };

private:
    skin::ErrorHandler m_previousErrors;
};

TEST_F(MainFrmTrayTest, ToolTipCarriesTheTitleWhatPlaysAndWhatDownloads)
{
    MainFrmTray tray(window);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Tunelix-Mobri")); // no popup yet: the title alone

    tray.setStatusPopup(&popup);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Tunelix-Mobri\n播放：停止\n下载：停止"));
    popup.setPlayFileName(QStringLiteral("Sunrise"));
    popup.setDownloadFileName(QString()); // none runs
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Tunelix-Mobri\n播放：Sunrise\n下载：停止"));

    // The progress stands after the download's name, and only while one has a name.
    tray.setDownloadProgress(QStringLiteral("42%  120 KB/s"));
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Tunelix-Mobri\n播放：Sunrise\n下载：停止"));
    popup.setDownloadFileName(QStringLiteral("Rain.mp3"));
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Tunelix-Mobri\n播放：Sunrise\n下载：Rain.mp3 42%  120 KB/s"));
    EXPECT_EQ(tray.downloadProgress(), QStringLiteral("42%  120 KB/s"));
    tray.setDownloadProgress(QString());
    popup.setPlayFileName(QString());
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Tunelix-Mobri\n播放：停止\n下载：Rain.mp3"));
}

TEST_F(MainFrmTrayTest, AClickOpensThePopupOnlyWhileTheWindowIsInTheTrayAndTheNextClosesIt)
{
    MainFrmTray tray(window);
    tray.CoolTrayIcon1Click(nullptr); // no popup yet: nothing happens
    tray.setStatusPopup(&popup);

    window.show();
    EXPECT_FALSE(tray.windowInTray());
    tray.CoolTrayIcon1Click(nullptr);
    EXPECT_FALSE(popup.isVisible());

    window.hide();
    EXPECT_TRUE(tray.windowInTray());
    tray.CoolTrayIcon1Click(nullptr);
    EXPECT_TRUE(popup.isVisible());
    tray.CoolTrayIcon1Click(nullptr);
    EXPECT_FALSE(popup.isVisible());

    tray.CoolTrayIcon1Click(nullptr);
    ASSERT_TRUE(popup.isVisible());
    tray.closeStatusPopup(); // the window comes back
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(MainFrmTrayTest, ThePopupClosesByItselfAfterItsTime)
{
    EXPECT_EQ(MainFrmTray::kStatusPopupTime, 5000ms);
    // A popup time of a millisecond stands for the five seconds.
    MainFrmTray tray(window, 1ms);
    tray.setStatusPopup(&popup);
    tray.CoolTrayIcon1Click(nullptr);
    ASSERT_TRUE(popup.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup.isVisible(); }, test::kPatienceMs));
    // A popup that went before the tray is no longer opened or read.
    MainFrmTray other(window);
    {
        auto gone = std::make_unique<client::TRightBtmMsgDlgFrm>(folder.folder());
        other.setStatusPopup(gone.get());
    }
    other.CoolTrayIcon1Click(nullptr);
    EXPECT_EQ(other.statusPopup(), nullptr);
    EXPECT_EQ(other.toolTip(), QStringLiteral("Tunelix-Mobri\n播放：停止\n下载：停止")); // as last shown
}

TEST_F(MainFrmTrayTest, TheMenuAsksToShowTheWindowOrToQuit)
{
    MainFrmTray tray(window);
    QSignalSpy show(&tray, &MainFrmTray::showWindowRequested);
    QSignalSpy quit(&tray, &MainFrmTray::closeRequested);
    ASSERT_EQ(tray.menu()->actions().size(), 2);
    EXPECT_EQ(tray.menu()->actions().at(0), tray.showWindowItem());
    EXPECT_EQ(tray.showWindowItem()->text(), QStringLiteral("窗口"));
    EXPECT_EQ(tray.menu()->actions().at(1)->text(), QStringLiteral("退出"));

    tray.showWindowItem()->trigger();
    ASSERT_EQ(show.count(), 1);
    EXPECT_EQ(show.at(0).at(0).value<QObject *>(), tray.showWindowItem());
    EXPECT_EQ(quit.count(), 0);
    tray.menu()->actions().at(1)->trigger();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(show.count(), 1);
}

} // namespace
