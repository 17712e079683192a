// Qt's own dialogs in Chinese: qtbase_zh_CN from beside the program or from Qt's folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/QtTranslations.h"
#include "support/TempRoot.h"

using namespace bm;
namespace fs = std::filesystem;

namespace {

// The installed catalogue, or none; removed again so no other test sees it.
struct Installed {
    // Owned from here on: the destructor removes it from the application and then deletes it.
    QTranslator* translator;
    explicit Installed(QTranslator* t) : translator(t) {}
    ~Installed()
    {
        // installQtTranslations() gives null when it finds no catalogue, and then there is nothing
        // to undo.
        if (!translator) return;
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
};

// Gives the catalogue in the first of Qt's folders that has one. Without it the tests that need
// real translations skip instead of failing, since the file comes in a package of its own.
std::optional<fs::path> qtsOwnCatalogue()
{
    for (const auto& dir : qtTranslationFolders())
        if (fs::exists(dir / "qtbase_zh_CN.qm")) return dir / "qtbase_zh_CN.qm";
    return std::nullopt;
}

}  // namespace

TEST(QtTranslations, Installed_MessageBoxButtonsAndQtTextsSpeakChinese)
{
    bmtest::TempRoot root;
    if (!qtsOwnCatalogue()) GTEST_SKIP() << "qtbase_zh_CN.qm is not installed (Debian: qt6-translations-l10n)";
    Installed installed(installQtTranslations());
    ASSERT_NE(installed.translator, nullptr);
    // The first argument is the context under which Qt files the text. The same "&Yes" has to show
    // up on a real message box button below.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
    EXPECT_EQ(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"), QStringLiteral("打印预览"));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
}

// On Windows the catalogues are deployed in "translations" beside the program.
TEST(QtTranslations, TheFirstFolderHoldingTheCatalogueWins)
{
    bmtest::TempRoot root;
    const auto catalogue = qtsOwnCatalogue();
    if (!catalogue) GTEST_SKIP() << "qtbase_zh_CN.qm is not installed (Debian: qt6-translations-l10n)";
    const fs::path beside = root / "translations";
    fs::create_directories(beside);
    fs::copy_file(*catalogue, beside / "qtbase_zh_CN.qm");
    // The first folder does not exist, the second holds a copy and the third the original. Getting
    // the path of the copy shows that a missing folder is passed over and that the search stops at
    // the first hit.
    Installed installed(installQtTranslations({root / "nothing", beside, catalogue->parent_path()}));
    ASSERT_NE(installed.translator, nullptr);
    EXPECT_EQ(fs::path(installed.translator->filePath().toStdU16String()), beside / "qtbase_zh_CN.qm");
    // A folder passed over on the way to a hit is not worth a log line.
    EXPECT_TRUE(bmtest::globalLogText().empty());
}

TEST(QtTranslations, NoCatalogue_QtStaysEnglishAndTheGlobalLogSaysWhereItLooked)
{
    bmtest::TempRoot root;
    Installed installed(installQtTranslations({root / "translations"}));
    EXPECT_EQ(installed.translator, nullptr);
    // translate() returns the source text when no installed translator knows it. A catalogue left
    // behind by another test would make this fail, which is why Installed removes its own.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    const std::string log = bmtest::globalLogText();
    EXPECT_NE(log.find("qtbase_zh_CN.qm not found in " + (root / "translations").string()), std::string::npos) << log;
}
