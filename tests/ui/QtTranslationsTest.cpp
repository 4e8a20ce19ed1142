// Qt's own dialogs speak the language of the program's texts: the standard buttons of
// message boxes (the error box) and the save dialog of the song window.
#include "skin/QtTranslations.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tunelix;

TEST(QtTranslations, QtsDialogsSpeakSimplifiedChinese)
{
    ASSERT_TRUE(skin::installQtTranslations()) << "qt6-translations-l10n is not installed";
    EXPECT_TRUE(skin::installQtTranslations()); // once only; a second call finds it

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

    // The song window's save dialog is Qt's own (not the desktop's).
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QDialogButtonBox *buttons = dialog.findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    const QPushButton *save = buttons->button(QDialogButtonBox::Save);
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->text().startsWith(QStringLiteral("保存"))) << save->text().toStdString(); // "保存(&S)"
}
