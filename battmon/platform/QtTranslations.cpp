/*
 * Loads Qt's Chinese texts from the first folder that offers them and reports a failed search in
 * the global log. It needs the application object, which becomes the translator's parent.
 */
#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "platform/OperationLogs.h"
#include "platform/ProgramRoot.h"

namespace bm {

namespace {

std::filesystem::path pathOf(const QString& s) { return std::filesystem::path(s.toStdU16String()); }
QString textOf(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

}  // namespace

std::vector<std::filesystem::path> qtTranslationFolders()
{
    return {programDir() / "translations", pathOf(QLibraryInfo::path(QLibraryInfo::TranslationsPath))};
}

QTranslator* installQtTranslations(const std::vector<std::filesystem::path>& folders)
{
    auto* app = QCoreApplication::instance();
    // Without an application this returns null and logs nothing.
    if (!app) return nullptr;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    std::string looked;
    for (const auto& folder : folders) {
        // A translator that fails to load or install is deleted at the end of its round; a
        // successful one is released to its parent, the application.
        auto translator = std::make_unique<QTranslator>(app);
        if (translator->load(chinese, "qtbase", "_", textOf(folder)) && QCoreApplication::installTranslator(translator.get()))
            return translator.release();
        looked += (looked.empty() ? "" : ", ") + textOf(folder).toStdString();
    }
    WriteGlobalLog("Qt translations qtbase_zh_CN.qm not found in " + looked + ": Qt's own dialogs stay in English");
    return nullptr;
}

}  // namespace bm
