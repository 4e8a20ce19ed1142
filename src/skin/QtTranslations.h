#pragma once

#include <QString>

namespace tunelix::skin {

// The language of both programs' own texts: Simplified Chinese.
inline constexpr const char *kInterfaceLanguage = "zh_CN";

// Loads Qt's own translations (the standard buttons of message boxes, the file
// dialog) into the application in the interface language, so that Qt's dialogs speak
// the same language as the program's texts. Installs them once per application; later
// calls do nothing. Returns whether Qt's base translations were found (without them
// Qt's texts stay in English). GUI thread, after the application object exists.
bool installQtTranslations();

} // namespace tunelix::skin
