// The languages of the programs: which one the user's settings choose, that the English
// translation is complete and matches the texts in the code, and that the windows and
// Qt's own dialogs speak the chosen language (Chinese byte for byte as written).
#include "skin/Translations.h"

#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/CopyrightInfoFrm.h"
#include "client/MainFrm.h"
#include "client/MainFrmTray.h"
#include "client/RightBtmMsgDlgFrm.h"
#include "kelvox/UpdateFrm.h"
#include "skin/Artwork.h"
#include "skin/ErrorBox.h"
#include "skin/GlowLabel.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "support/WindowStandIns.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace tunelix;
using skin::Language;

namespace {

// ---- the choice ------------------------------------------------------------------

struct Environment
{
    // A row of the table: the first four fields are what LANGUAGE, LC_ALL, LC_MESSAGES and LANG
    // hold, in that order, and expected is the language that must come out of them.
    const char *language, *lcAll, *lcMessages, *lang;
    Language expected;
};

// A parameterised fixture with no state of its own; INSTANTIATE_TEST_SUITE_P below runs the test
// once for each Environment in the table.
class LanguageChoice : public ::testing::TestWithParam<Environment>
{
};

TEST_P(LanguageChoice, FollowsLanguageThenTheLocaleOfMessages)
{
    const Environment &e = GetParam();
    // The four variables go first through preferredLanguages, which turns them into one ordered
    // list of candidates; chooseLanguage then picks from that list, so the two functions are
    // tested together.
    const QStringList preferred = skin::preferredLanguages(QString::fromUtf8(e.language), QString::fromUtf8(e.lcAll),
        QString::fromUtf8(e.lcMessages), QString::fromUtf8(e.lang));
    // On failure the candidate list is printed space-joined, so the order that led to the wrong
    // language can be read off.
    EXPECT_EQ(skin::chooseLanguage(preferred), e.expected) << preferred.join(QLatin1Char(' ')).toStdString();
}

// Worked case: {"fr:de", "", "", "en_US.UTF-8"} gives English because neither fr nor de has a
// translation and LANG's en is used, while the same LANGUAGE over de_DE gives Chinese, the
// default; "eng" and "english" give Chinese, so a language only counts when its code matches as a
// whole.
INSTANTIATE_TEST_SUITE_P(Table, LanguageChoice,
    ::testing::Values(
        // Nothing set, C or a language without a translation: Chinese.
        Environment { "", "", "", "", Language::Chinese }, Environment { "", "", "", "C", Language::Chinese },
        Environment { "", "", "", "C.UTF-8", Language::Chinese },
        Environment { "", "", "", "POSIX", Language::Chinese },
        Environment { "", "", "", "fr_FR.UTF-8", Language::Chinese },
        Environment { "", "", "", "zh_CN.UTF-8", Language::Chinese },
        Environment { "", "", "", "zh_TW.Big5", Language::Chinese },
        // English locales.
        Environment { "", "", "", "en_US.UTF-8", Language::English },
        Environment { "", "", "", "en_GB", Language::English }, Environment { "", "", "", "en", Language::English },
        Environment { "", "", "", "en_IE.UTF-8@euro", Language::English },
        // LC_ALL over LC_MESSAGES over LANG.
        Environment { "", "zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::Chinese },
        Environment { "", "en_US.UTF-8", "", "zh_CN.UTF-8", Language::English },
        Environment { "", "", "en_GB.UTF-8", "zh_CN.UTF-8", Language::English },
        Environment { "", "", "zh_CN.UTF-8", "en_GB.UTF-8", Language::Chinese },
        // LANGUAGE first, its first language that has a translation.
        Environment { "en", "", "", "zh_CN.UTF-8", Language::English },
        Environment { "zh_CN:en", "", "", "en_US.UTF-8", Language::Chinese },
        Environment { "fr:de:en_GB:zh", "", "", "zh_CN.UTF-8", Language::English },
        Environment { "fr:de", "", "", "en_US.UTF-8", Language::English }, // none: the locale
        Environment { "fr:de", "", "", "de_DE.UTF-8", Language::Chinese },
        Environment { "::en::", "", "", "", Language::English },
        // Names that only begin like one.
        Environment { "eng", "", "", "", Language::Chinese }, Environment { "zhx", "", "", "", Language::Chinese },
        Environment { "english", "", "", "", Language::Chinese }));

TEST(LanguageOption, TakesZhOrEnAsTheNextArgumentOrAfterAnEqualsSign)
{
    // Each case lists an argv, whether --lang counts as given, and the language it yields.
    const struct
    {
        std::vector<const char *> arguments;
        bool given;
        // nullopt where --lang is absent or its value is not exactly zh or en: "fr", "en_US", an
        // empty value after the equals sign and a missing value all end here while given stays
        // true.
        std::optional<Language> language;
    } cases[] = {
        { { "tunelix" }, false, std::nullopt },
        { { "tunelix", "--lang", "en" }, true, Language::English },
        { { "tunelix", "--lang=zh" }, true, Language::Chinese },
        { { "tunelix", "-platform", "xcb", "--lang", "zh" }, true, Language::Chinese },
        { { "tunelix", "--lang", "zh", "--lang=en" }, true, Language::English }, // the last one counts
        { { "tunelix", "--lang", "fr" }, true, std::nullopt },
        { { "tunelix", "--lang", "en_US" }, true, std::nullopt },
        { { "tunelix", "--lang=" }, true, std::nullopt },
        { { "tunelix", "--lang" }, true, std::nullopt }, // no value
        { { "tunelix", "--language", "en" }, false, std::nullopt },
    };
    for (const auto &c : cases) {
        // languageOption takes argc and argv in main's shape, so each literal is passed as a char
        // *.
        std::vector<char *> argv;
        for (const char *a : c.arguments)
            argv.push_back(const_cast<char *>(a));
        const skin::LanguageOption option = skin::languageOption(int(argv.size()), argv.data());
        // The argument count is printed to tell which case failed.
        EXPECT_EQ(option.given, c.given) << c.arguments.size();
        // option.value is the raw text after --lang, printed to show what was parsed.
        EXPECT_EQ(option.language, c.language) << option.value.toStdString();
    }
}

// Both programs refuse a --lang they cannot follow before anything else (no display
// needed), and say which ones they take; --help tells of the option.
TEST(LanguageOption, BothProgramsRefuseALanguageTheyDoNotSpeak)
{
    // Both built programs are run, each twice: once with an unknown language and once with --help.
    for (const char *program : { TUNELIX_PATH, KELVOX_PATH }) {
        // The refusal is expected to begin with the program's file name, not its full path.
        const QString name = QFileInfo(QString::fromLocal8Bit(program)).fileName();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the programs start without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The manifest URL is set to an address on the local machine, so neither run uses the
        // network for it.
        env.insert(QStringLiteral("KELVOX_MANIFEST_URL"), QStringLiteral("http://127.0.0.1:9/ver.xml"));
        p.setProcessEnvironment(env);
        p.start(QString::fromLocal8Bit(program), { QStringLiteral("--lang"), QStringLiteral("fr") });
        // ASSERT stops the test here if the program does not finish within the patience, rather
        // than reading output from a run still going.
        ASSERT_TRUE(p.waitForFinished(test::kPatienceMs)) << program;
        EXPECT_EQ(p.exitCode(), 2) << program;
        // trimmed drops the line ending, so the comparison is with the one message line alone.
        EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()).trimmed(),
            name + QStringLiteral(": --lang takes zh or en, not \"fr\""));

        // The same QProcess is started again; the first run has finished, so it can be reused.
        p.start(QString::fromLocal8Bit(program), { QStringLiteral("--help") });
        ASSERT_TRUE(p.waitForFinished(test::kPatienceMs)) << program;
        EXPECT_EQ(p.exitCode(), 0) << program;
        // contains, because the help text holds more than the option line.
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).contains(QStringLiteral("--lang zh|en")))
            << program;
    }
}

// ---- the translation file ----------------------------------------------------------

struct Message
{
    // type is the translation element's type attribute, empty when the element has none; lupdate
    // marks a text it has no translation for as unfinished.
    QString context, source, comment, translation, type;
    // A text with a comment ("停止", "state") is another message than the one without.
    std::pair<QString, QString> key() const
    {
        // Example: source "停止" with comment "state" in context C gives the key (C, "停止 (state)"),
        // so it never collides with a plain "停止" in the same context.
        return { context, comment.isEmpty() ? source : source + QStringLiteral(" (") + comment + QLatin1Char(')') };
    }
};

// Streams the .ts XML: each name element sets the context for the messages after it, and each
// message element gathers its source, comment and translation. It throws when the file cannot be
// opened or the XML is broken, so a test fails with the reason instead of comparing empty lists.
std::vector<Message> readTs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    std::vector<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        // Only start elements matter; text, end tags and the rest are passed over.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            Message m;
            m.context = context;
            // readNextStartElement walks the message's direct children and returns false at its
            // end tag, leaving the reader after the message.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("source")) {
                    m.source = xml.readElementText();
                } else if (xml.name() == QLatin1String("comment")) {
                    m.comment = xml.readElementText();
                } else if (xml.name() == QLatin1String("translation")) {
                    // The type attribute is read before readElementText, which moves the reader
                    // past the element.
                    m.type = xml.attributes().value(QLatin1String("type")).toString();
                    m.translation = xml.readElementText();
                } else {
                    // Other children, such as locations, are skipped whole so their contents are
                    // not taken for fields.
                    xml.skipCurrentElement();
                }
            }
            // A message is kept even if some of its fields were missing; those stay empty.
            messages.push_back(m);
        }
    }
    // atEnd is also true after an error, so the error is checked once the loop ends.
    if (xml.hasError())
        throw std::runtime_error(path.toStdString() + ": " + xml.errorString().toStdString());
    return messages;
}

// Collects every percent sign followed by one digit, sorts and joins them, so order does not
// matter but counts do: "%2 of %1" and "%1 then %2" both give "%1 %2", while "%1 %1" differs from
// "%1".
QString placeholders(const QString &text)
{
    // Static so the pattern is compiled once for all calls.
    static const QRegularExpression marker(QStringLiteral("%\\d"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found.join(QLatin1Char(' '));
}

// The .ts in the source tree, the one that is committed, not a build copy.
const QString kTsFile = QStringLiteral(TUNELIX_SOURCE_DIR "/translations/tunelix_en.ts");

TEST(EnglishTranslation, EveryMessageIsTranslatedWithItsPlaceholders)
{
    const std::vector<Message> messages = readTs(kTsFile);
    // More than 40 messages, so a file read as almost empty cannot pass the loop trivially.
    ASSERT_GT(messages.size(), 40u);
    for (const Message &m : messages) {
        const std::string where = m.context.toStdString() + " \"" + m.source.toStdString() + '"';
        // An empty type means the translation is finished; any type is reported by name.
        EXPECT_TRUE(m.type.isEmpty()) << where << " is " << m.type.toStdString();
        EXPECT_FALSE(m.translation.trimmed().isEmpty()) << where;
        EXPECT_EQ(placeholders(m.translation), placeholders(m.source)) << where;
        static const QRegularExpression han(QStringLiteral("\\p{Han}"));
        // Any Han character left in the English text means a Chinese string was copied over
        // untranslated.
        EXPECT_FALSE(han.match(m.translation).hasMatch()) << where << " still has Chinese";
    }
}

// lupdate over the code into a copy of the .ts: a text in tr() that the file lacks comes
// back unfinished, one that left the code is dropped. Either means the file is stale.
TEST(EnglishTranslation, MatchesTheTextsInTheCode)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString copy = work.filePath(QStringLiteral("tunelix_en.ts"));
    ASSERT_TRUE(QFile::copy(kTsFile, copy));
    // QFile::copy carries the source's permissions over; the copy must be writable for lupdate to
    // update it in place.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QProcess lupdate;
    // The source directory as working directory makes the relative include and source paths below
    // resolve.
    lupdate.setWorkingDirectory(QStringLiteral(TUNELIX_SOURCE_DIR));
    // Merged channels put lupdate's warnings into the one output checked below.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // The build-configured options are split on spaces; SkipEmptyParts keeps an empty setting from
    // becoming an empty argument.
    QStringList arguments = QStringLiteral(TUNELIX_LUPDATE_OPTIONS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    arguments << QStringLiteral("-I") << QStringLiteral("src") << QStringLiteral("-I") << QStringLiteral("src/core");
    arguments << QStringLiteral(TUNELIX_TRANSLATED_DIRS).split(QLatin1Char(' '));
    arguments << QStringLiteral("-ts") << copy;
    lupdate.start(QStringLiteral(TUNELIX_LUPDATE), arguments);
    ASSERT_TRUE(lupdate.waitForFinished(test::kPatienceMs));
    const QString output = QString::fromUtf8(lupdate.readAll());
    // The exit status is checked first, since the exit code means nothing after a crash.
    ASSERT_EQ(lupdate.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(lupdate.exitCode(), 0) << output.toStdString();
    // lupdate warns about a tr() it cannot place (an unknown class, no Q_OBJECT).
    EXPECT_FALSE(output.contains(QStringLiteral("Qualifying with unknown"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Cannot invoke tr()"))) << output.toStdString();

    // The committed file's messages by key; the copy lupdate rewrote is compared against it in
    // both directions.
    std::map<std::pair<QString, QString>, QString> committed;
    for (const Message &m : readTs(kTsFile))
        committed[m.key()] = m.translation;
    const std::vector<Message> current = readTs(copy);
    QSet<std::pair<QString, QString>> inCode;
    for (const Message &m : current) {
        inCode.insert(m.key());
        // A key lupdate found in the code that the committed file lacks is a new tr() text without
        // an English translation.
        EXPECT_TRUE(committed.count(m.key()))
            << m.context.toStdString() << " \"" << m.key().second.toStdString() << "\" has no English translation";
    }
    // A committed key that is missing from the rewritten copy belongs to a text no longer in the
    // code.
    for (const auto &[key, translation] : committed) {
        EXPECT_TRUE(inCode.contains(key))
            << key.first.toStdString() << " \"" << key.second.toStdString() << "\" is no longer in the code";
    }
}

// ---- the programs in each language -------------------------------------------------------

class Translations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The previous handler is kept so TearDown can put it back.
        previous = skin::setErrorHandler([](QWidget *, const QString &) {}); // no frame pictures here
        // A one-row catalogue gives the windows something to open.
        test::writeCatalogue(folder.folder().catalogueDatabase(), { test::sampleRow(1, QStringLiteral("a.mp3")) });
    }
    void TearDown() override
    {
        // Chinese is installed again whatever the test left, so each test starts from the default
        // language.
        skin::installTranslations(Language::Chinese);
        skin::setErrorHandler(previous);
    }

    // What the main window shows and says: its labels, names, tips, placeholder and tray.
    QStringList mainWindowTexts()
    {
        test::StandInPlayback playback;
        test::StandInDownloads downloads;
        client::TmainFrm frm(context, data, playback, downloads);
        QStringList texts;
        // Gathers every child widget's accessible name and tooltip, plus the text of each
        // GlowLabel.
        for (const QWidget *w : frm.findChildren<QWidget *>()) {
            texts << w->accessibleName() << w->toolTip();
            if (const auto *glow = qobject_cast<const skin::GlowLabel *>(w))
                texts << glow->text();
        }
        texts << frm.searchEdit()->placeholderText();
        for (const QAction *action : frm.tray().menu()->actions())
            texts << action->text();
        // Empty entries are dropped, duplicates removed and the rest sorted, so two calls compare
        // equal when the same texts appear, in whatever widget order.
        texts.removeAll(QString());
        texts.removeDuplicates();
        texts.sort();
        return texts;
    }

    // Declared first because context and data are built from it; members are initialised in
    // declaration order.
    test::TempProgramFolder folder;
    client::ClientContext context { folder.folder(), {}, playback::OutputMode::Silent };
    catalogue::TTxDataModule data { folder.folder().catalogueDatabase() };
    skin::ErrorHandler previous;
};

TEST_F(Translations, QtsDialogsSpeakSimplifiedChinese)
{
    // The first install must load Qt's own Chinese translation; the message names what to install
    // when it cannot.
    ASSERT_TRUE(skin::installTranslations(Language::Chinese)) << "qt6-translations-l10n is not installed";
    // A second install of the same language must still report success.
    EXPECT_TRUE(skin::installTranslations(Language::Chinese)); // again: replaces, still there

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

    // The song window's save dialog is Qt's own (not the desktop's).
    QFileDialog dialog;
    // Qt's own dialog builds its widget tree, so findChild can reach its buttons.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QDialogButtonBox *buttons = dialog.findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    const QPushButton *save = buttons->button(QDialogButtonBox::Save);
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->text().startsWith(QStringLiteral("保存"))) << save->text().toStdString(); // "保存(&S)"
}

TEST_F(Translations, QtsDialogsSpeakEnglishUnderTheEnglishTranslation)
{
    ASSERT_TRUE(skin::installTranslations(Language::English));
    // installedLanguage reports the language last installed.
    EXPECT_EQ(skin::installedLanguage(), Language::English);
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
}

TEST_F(Translations, TheWindowsSpeakEnglishAndChineseAgainAfterwards)
{
    ASSERT_TRUE(skin::installTranslations(Language::Chinese));
    const QStringList chinese = mainWindowTexts();
    // "Play" and "Tunelix-Mobri" are among the Chinese texts, so these appear unchanged in the
    // Chinese window.
    for (const char *text : { "退出", "最小化", "关于", "播放和列表", "停止", "播放", "流行铃声", "经典铃声",
             "铃声列表", "搜索", "输入铃声名称", "打开文件夹", "自动下载", "窗口", "Play", "Tunelix-Mobri" })
        EXPECT_TRUE(chinese.contains(QString::fromUtf8(text))) << text << " in " << chinese.join(u'|').toStdString();

    ASSERT_TRUE(skin::installTranslations(Language::English));
    const QStringList english = mainWindowTexts();
    for (const char *text :
        { "Quit", "Minimise", "About", "Playback and lists", "Stop", "Play", "Popular ringtones", "Classic ringtones",
            "Ringtone list", "Search", "Type a ringtone name", "Open folder", "Automatic download", "Show window" })
        EXPECT_TRUE(english.contains(QString::fromLatin1(text))) << text << " in " << english.join(u'|').toStdString();
    // Beyond the listed texts, no text in the English window may keep a Han character.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const QString &text : english)
        EXPECT_FALSE(han.match(text).hasMatch()) << text.toStdString();

    // The tray's hint: what plays and what downloads, "Stopped" when nothing does.
    {
        test::StandInPlayback playback;
        test::StandInDownloads downloads;
        // A fresh window, built while English is installed.
        client::TmainFrm frm(context, data, playback, downloads);
        client::TRightBtmMsgDlgFrm popup(folder.folder());
        // With the popup attached, the file name set on it shows up in the tray's tooltip.
        frm.setStatusPopup(&popup);
        popup.setPlayFileName(QStringLiteral("Sunrise"));
        EXPECT_EQ(frm.tray().toolTip(), QStringLiteral("Tunelix-Mobri\nPlaying: Sunrise\nDownloading: Stopped"));
    }
    // The popup, the about window and the updater too.
    {
        client::TRightBtmMsgDlgFrm popup(folder.folder());
        EXPECT_EQ(popup.lblPlay->text(), QStringLiteral("Playing:"));
        EXPECT_EQ(popup.lblPlayFilename->text(), QStringLiteral("Stopped"));
        client::TCopyrightInfoFrm about(folder.folder());
        EXPECT_TRUE(about.Label5->text().startsWith(QStringLiteral("Version "))) << about.Label5->text().toStdString();
        kelvox::TUpdateFrm updater(folder.folder());
        // A merge at 5 of 10 must read "Merge 5/10" under English.
        updater.showMergeProgress({ QStringLiteral("20240101.daily"), 5, 10 });
        EXPECT_EQ(updater.Lbl_Merge->text(), QStringLiteral("Merge 5/10"));
    }

    // Back to Chinese: the very texts of before, byte for byte.
    ASSERT_TRUE(skin::installTranslations(Language::Chinese));
    // The sorted lists must match the first Chinese run exactly, so switching to English and back
    // loses nothing.
    EXPECT_EQ(mainWindowTexts(), chinese);
    client::TRightBtmMsgDlgFrm popup(folder.folder());
    EXPECT_EQ(popup.lblPlay->text(), QStringLiteral("播放："));
    kelvox::TUpdateFrm updater(folder.folder());
    updater.showMergeProgress({ QStringLiteral("20240101.daily"), 5, 10 });
    // The same merge progress under Chinese again.
    EXPECT_EQ(updater.Lbl_Merge->text(), QStringLiteral("合并 5/10"));
}

// The pictures that carry words have English drawings; the others are the same.
TEST_F(Translations, PicturesWithWordsHaveAnEnglishDrawing)
{
    // Each picture is loaded under both languages; the English drawing must exist, keep the
    // Chinese one's size and differ from it.
    for (const char *name : { "btnSearch-normal", "btnSearch-hot", "btnSearch-pressed", "tbPopular", "tbClassic" }) {
        // artwork is called after each install, so its result depends on the language installed at
        // that moment.
        skin::installTranslations(Language::Chinese);
        const QImage chinese = skin::artwork(QLatin1String(name)).toImage();
        skin::installTranslations(Language::English);
        const QImage english = skin::artwork(QLatin1String(name)).toImage();
        ASSERT_FALSE(english.isNull()) << name;
        EXPECT_EQ(english.size(), chinese.size()) << name;
        EXPECT_NE(english, chinese) << name;
    }
    skin::installTranslations(Language::Chinese);
    // tbStop carries no words, so both languages must give the same image.
    const QImage chinese = skin::artwork(QStringLiteral("tbStop")).toImage();
    skin::installTranslations(Language::English);
    EXPECT_EQ(skin::artwork(QStringLiteral("tbStop")).toImage(), chinese);
}

} // namespace
