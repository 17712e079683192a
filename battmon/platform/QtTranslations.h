#pragma once
// Qt's own texts (the buttons of message boxes, the file dialog, the print preview) in Chinese,
// like the rest of the program: Qt's translations of qtbase for zh_CN.
#include <filesystem>
#include <vector>

class QTranslator;

namespace bm {

// Where they are looked for, in order: "translations" beside the program (where they are
// deployed on Windows), then Qt's own translations folder (Debian: qt6-translations-l10n).
std::vector<std::filesystem::path> qtTranslationFolders();

// Installs the first qtbase_zh_CN found in `folders` into the running application, which owns
// it; null when there is none (Qt's dialogs then stay English; the global log says so once).
QTranslator* installQtTranslations(const std::vector<std::filesystem::path>& folders = qtTranslationFolders());

}  // namespace bm
