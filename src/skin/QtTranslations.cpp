#include "skin/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace tunelix::skin {

namespace {
Q_LOGGING_CATEGORY(lcTranslations, "tunelix.skin.translations")
} // namespace

bool installQtTranslations()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Kept on the application, so that a second call finds it.
    static const char kInstalled[] = "tunelixQtTranslations";
    if (app->property(kInstalled).isValid())
        return app->property(kInstalled).toBool();

    const QLocale language { QLatin1String(kInterfaceLanguage) };
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(app);
    const bool loaded = translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"), folder);
    if (loaded) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
        qCWarning(lcTranslations) << "Qt's translations for" << language.name() << "not found in" << folder;
    }
    app->setProperty(kInstalled, loaded);
    return loaded;
}

} // namespace tunelix::skin
