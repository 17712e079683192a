// The backup windows offscreen: the folder picker's new-folder rule, its OK and that it opens no file
// (History.db keeps its locks), the device backup against battsim with its gauge, and the copy windows with
// their messages. With BATTMON_SHOTS the windows are saved there as pictures.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QProcess>
#include <QTreeView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "backup/UParameterDataBackup.h"
#include "backup/UParameterDataResume.h"
#include "backup/UResume.h"
#include "backup/BackupFiles.h"
#include "backup/UBackUpResume.h"
#include "backup/USelectedPath.h"
#include "backup/DeviceBackupRun.h"
#include "backup/ParameterFixtures.h"
#include "journal/JournalWriter.h"
#include "store/HistoryStore.h"
#include "support/ProcLocks.h"
#include "support/FakeDeviceLink.h"
#include "registry/RunState.h"
#include "support/BattsimProcess.h"
#include "support/RecordingDialogs.h"
#include "support/RunUntil.h"
#include "support/TempRoot.h"

using namespace bm;
namespace fs = std::filesystem;
using bmtest::readFileBytes;
using bmtest::writeFileBytes;

namespace {

// Drives the backup windows as a user would and checks the messages they show and the files they
// leave. A TempRoot acts as the program root and must exist before a window is built, because the
// windows are given only the chosen folder and find Data themselves. RecordingDialogs collects the
// message boxes and answers the prompts, BattsimProcess plays the device over UDP, and runUntil
// lets a window work until a condition holds or the time is up. The tests then compare file
// contents: finished copies must match their source, refused or interrupted ones must leave the
// earlier files as they were.
void shot(QWidget& w, const char* name)
{
    if (const char* dir = std::getenv("BATTMON_SHOTS")) w.grab().save(QString("%1/%2.png").arg(dir, name));
}

QString qText(const fs::path& p) { return QString::fromStdU16String(p.u16string()); }

TBatGroupRecord groupAt(const std::string& udp)
{
    TBatGroupRecord g;
    g.TS_ID = 1;
    g.TS_Name = "站";
    g.TS_Addr = udp.substr(0, udp.rfind(':'));
    g.Port = std::stoi(udp.substr(udp.rfind(':') + 1));
    g.CTRLM_Addr = 1;
    g.BatGroupID = 2;
    g.EquiType = 0;
    g.BatGroupName = "2#组";
    g.BatCount = 24;
    return g;
}

// The options of the device backup window, but without the delay before a new request, which would
// add up over the many blocks of a backup.
ExchangeOptions unpaced()
{
    ExchangeOptions o = ExchangeOptionsFor(ExchangeWindow::DeviceDataBackup);
    o.newRequestDelayMs = 0;
    return o;
}

}  // namespace

struct FolderNameCase {
    std::string name;
    // No value means the prompt is cancelled, which is not the same as a blank name.
    std::optional<std::string> typed;
    std::vector<std::string> texts;  // boxes shown
    bool created;
};
void PrintTo(const FolderNameCase& c, std::ostream* os) { *os << c.name; }
class FolderPickerNewFolder : public ::testing::TestWithParam<FolderNameCase> {};

TEST_P(FolderPickerNewFolder, MakesOnlyAFolderInsideTheSelectedOne)
{
    const auto& c = GetParam();
    bmtest::TempRoot root;
    fs::create_directories(root / "sel/已有");
    bmtest::RecordingDialogs dlg;
    // Queued before the click, because the prompt opens and is answered within click().
    dlg.inputs.push_back(c.typed);
    TfrmSelectedPath w(nullptr, [](BackupOperation, QWidget*) {}, (root / "sel").string());
    EXPECT_EQ(w.pathEdit->text(), qText(root / "sel"));
    w.btnCreatefolder->click();
    EXPECT_EQ(dlg.texts(), c.texts);
    // Exactly one prompt, also after a refused name: the picker does not ask again.
    ASSERT_EQ(dlg.prompts.size(), 1u);
    std::vector<std::string> folders;
    // The walk starts at the root and not at sel, so a folder that ../x made beside sel would show
    // up.
    for (const auto& e : fs::recursive_directory_iterator(root.path()))
        if (e.is_directory()) folders.push_back(fs::relative(e.path(), root.path()).string());
    std::sort(folders.begin(), folders.end());
    if (c.created) {
        std::vector<std::string> expected{"sel", "sel/" + *c.typed, "sel/已有"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folders, expected);
        EXPECT_EQ(w.pathEdit->text(), qText(root / "sel" / fs::u8path(*c.typed)));
    } else {
        EXPECT_EQ(folders, (std::vector<std::string>{"sel", "sel/已有"}));
        EXPECT_EQ(w.pathEdit->text(), qText(root / "sel"));
    }
}

// Three outcomes: created without a box, cancelled without a box, or refused with one. An existing
// name has its own message; names that are blank, climb out, are absolute or hold a backslash
// share kFolderNameInvalid. The backslash is refused although Linux would take it as an ordinary
// character.
INSTANTIATE_TEST_SUITE_P(
    Names, FolderPickerNewFolder,
    ::testing::Values(FolderNameCase{"Default", "新建文件夹", {}, true},
                      FolderNameCase{"Cancelled", std::nullopt, {}, false},
                      FolderNameCase{"Exists", "已有", {"文件夹已存在"}, false},
                      FolderNameCase{"Parent", "..", {kFolderNameInvalid}, false},
                      FolderNameCase{"ClimbsOut", "../x", {kFolderNameInvalid}, false},
                      FolderNameCase{"Absolute", "/tmp/x", {kFolderNameInvalid}, false},
                      FolderNameCase{"Backslash", "a\\b", {kFolderNameInvalid}, false},
                      FolderNameCase{"Blank", "  ", {kFolderNameInvalid}, false}),
    [](const auto& info) { return info.param.name; });

TEST(FolderPicker, OkRecordsTheFolderAndOpensTheWindowOfBackupOp)
{
    bmtest::TempRoot root;
    fs::create_directories(root / "out");
    bmtest::RecordingDialogs dlg;
    std::vector<std::string> opened;
    // The callback notes BackupPath as it is when called, so the test fails if the picker opens
    // the next window before recording the folder.
    TfrmSelectedPath w(nullptr, [&](BackupOperation op, QWidget*) { opened.push_back(backupOperationName(op) + (" " + BackupPath)); },
                       (root / "out").string());
    shot(w, "TfrmSelectedPath");
    EXPECT_EQ(w.windowTitle(), "选择路径");
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    // Set after the picker was built: the operation is read when OK is clicked.
    BackupOp = BackupOperation::ParameterDataResume;
    w.btnOK->click();
    EXPECT_EQ(opened, std::vector<std::string>{"ParameterDataResume " + (root / "out").string()});
    EXPECT_EQ(w.result(), QDialog::Accepted);

    TfrmSelectedPath other(nullptr, [&](BackupOperation op, QWidget*) { opened.push_back(backupOperationName(op)); });
    BackupOp = BackupOperation::None;
    other.btnOK->click();
    EXPECT_EQ(opened.size(), 1u);
}

TEST(FolderPicker, ShowsTheChosenFolderInTheMiddleOfTheTree_AtTheStartAndAfterANewFolder)
{
    bmtest::TempRoot root;
    // Folders enough before and after the chosen one that it stands far below the first screen.
    for (int i = 0; i < 60; ++i) fs::create_directories(root / ("a" + std::to_string(100 + i)));
    for (int i = 0; i < 30; ++i) fs::create_directories(root / ("zzz" + std::to_string(100 + i)));
    fs::create_directories(root / "zz/备份");
    bmtest::RecordingDialogs dlg;
    TfrmSelectedPath w(nullptr, [](BackupOperation, QWidget*) {}, (root / "zz/备份").string());
    w.show();
    QTreeView* tree = w.folderTree;
    // In view, with the folders around it in view as well (its parent above it).
    auto centred = [&] {
        const QRect at = tree->visualRect(tree->currentIndex());
        // The middle of the row may be off the middle of the viewport by one row height at most:
        // in a view 300 high with rows of 20, between 130 and 170.
        return at.isValid() && tree->viewport()->rect().contains(at) &&
               std::abs(at.center().y() - tree->viewport()->height() / 2) <= at.height();
    };
    ASSERT_EQ(w.pathEdit->text(), qText(root / "zz/备份"));
    EXPECT_TRUE(bmtest::runUntil(centred, 2000));
    shot(w, "TfrmSelectedPath_scrolled");

    // A folder made inside the chosen one is chosen and shown in turn.
    tree->scrollToTop();
    dlg.inputs.push_back(std::string("新的"));
    // The tree was just scrolled to the top, so centred() can hold again only if the picker
    // scrolls to the new folder.
    w.btnCreatefolder->click();
    EXPECT_EQ(w.pathEdit->text(), qText(root / "zz/备份/新的"));
    EXPECT_TRUE(bmtest::runUntil(centred, 2000));
}

// The picker starts on the program root, beside History.db. It lists folders and opens no file:
// a descriptor of the file closed anywhere in the program would drop the journal's SQLite locks,
// and the next other program to close the file would remove the -wal still written into.
TEST(FolderPicker, OnTheProgramRoot_ListsFoldersOnly_TheJournalKeepsItsLocksAndItsWal)
{
    bmtest::TempRoot root;
    for (const char* d : {"Data", "Log", ".hidden"}) fs::create_directories(root / d);
    bmtest::writeFileBytes(root / "notes.txt", "a file, not a folder");
    const auto file = root / "History.db";
    journal::JournalWriter writer(file, {});
    const journal::GroupRef g{1, 1, "一号站", "1#电池组"};
    writer.alarmWord(g, 0x0001, QDateTime::currentDateTime(), {});
    writer.flush();
    // An empty result means there is no /proc/locks to read, and the test is skipped. Otherwise
    // the journal must hold its lock before the picker opens, or the later check would prove
    // nothing.
    const auto held = bmtest::holdsLockOn(file);
    if (!held) GTEST_SKIP() << "no /proc/locks";
    ASSERT_TRUE(*held);
    // The inode tells this file from a new one of the same name: a -wal removed and made again
    // would pass a check by name alone.
    const ino_t wal = bmtest::inodeOf(file.string() + "-wal");
    ASSERT_NE(wal, 0u);

    TfrmSelectedPath w(nullptr, [](BackupOperation, QWidget*) {});
    w.show();
    EXPECT_EQ(w.pathEdit->text(), qText(root.path()));
    QAbstractItemModel* tree = w.folderTree->model();
    const QModelIndex here = w.folderTree->currentIndex();
    // The model may load children on demand, so rowCount could be too low without the fetch.
    if (tree->canFetchMore(here)) tree->fetchMore(here);
    QStringList shown;
    for (int r = 0; r < tree->rowCount(here); ++r) shown << tree->index(r, 0, here).data().toString();
    EXPECT_EQ(shown, (QStringList{"Data", "Log"}));
    // Whatever a tree does in the background has its time to do it.
    bmtest::runUntil([&] { return !*bmtest::holdsLockOn(file); }, 1000);
    // The wait above ends early only if the lock is lost; otherwise it lasts the full second.
    EXPECT_TRUE(*bmtest::holdsLockOn(file)) << "a descriptor of History.db was closed";

    // Another program reads and writes the file while the journal goes on.
    QProcess other;
    // It has to be a separate process: these file locks belong to a process, and SQLite removes
    // the -wal when it sees the last connection close.
    other.start(QString::fromStdString((bmtest::binDir() / "store_put_child").string()),
                {qText(file), "0", "10", "1"});
    ASSERT_TRUE(other.waitForFinished(30000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    // 0x0011 keeps the bit of 0x0001 and adds 0x0010, which makes the second of the two rows
    // expected below.
    writer.alarmWord(g, 0x0011, QDateTime::currentDateTime(), {});
    writer.flush();
    EXPECT_EQ(bmtest::inodeOf(file.string() + "-wal"), wal) << "the -wal was removed under the journal";

    // Read back through new connections, to show that the rows of both programs, two alarms and
    // ten history records, reached the file.
    journal::AlarmJournal reader;
    ASSERT_TRUE(reader.open(file));
    EXPECT_EQ(reader.query({}).value.size(), 2u);
    store::HistoryStore history;
    ASSERT_TRUE(history.open(file));
    EXPECT_EQ(history.range(store::HistoryKind::Vol, 1, 1).value.size(), 10u);
}

TEST(DeviceBackupWindow, AgainstBattsim_GaugeFullFileCopiedMessageAndClosed)
{
    bmtest::TempRoot root;
    fs::create_directories(root / "Data");
    fs::create_directories(root / "out");
    // Port 0 lets the system pick a free port, and sim.udp() tells which; a fixed one could
    // collide with another process.
    bmtest::BattsimProcess sim("[station]\nclock = 2024-12-15 10:45:07\n[group 1.2]\ntype = 0\n", {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    bmtest::RecordingDialogs dlg;
    TfrmDeviceDataBackup w(groupAt(sim.udp().at(0)), (root / "out").string(), {}, unpaced());
    EXPECT_EQ(w.windowTitle(), "设备数据备份");
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.Gauge1->value() >= 200; }, 20000));
    shot(w, "TfrmDeviceDataBackup");
    ASSERT_TRUE(bmtest::runUntil([&] { return w.saved().has_value(); }, 20000));
    EXPECT_EQ(w.Gauge1->value(), 486);
    EXPECT_EQ(dlg.texts(), std::vector<std::string>{"备份完毕"});
    EXPECT_EQ(w.result(), QDialog::Accepted);
    const std::string copy = readFileBytes(root / "out/DeviceDataBackupFile12.dat");
    EXPECT_EQ(copy.size(), 242000u);
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), copy);
}

TEST(DeviceBackupWindow, BadCrcEveryTime_MessageWindowStaysOpenPreviousFileKept)
{
    bmtest::TempRoot root;
    fs::create_directories(root / "out");
    writeFileBytes(root / "Data/DeviceDataBackupFile12.dat", "previous");
    // The fault spoils the replies every time, so asking again cannot help and the backup ends as
    // Failed.
    bmtest::BattsimProcess sim("[station]\n[group 1.2]\ntype = 0\nfault = badcrc:1\n", {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    bmtest::RecordingDialogs dlg;
    TfrmDeviceDataBackup w(groupAt(sim.udp().at(0)), (root / "out").string(), {}, unpaced());
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return !dlg.shown.empty(); }, 20000));
    EXPECT_EQ(dlg.texts(), std::vector<std::string>{"CRC检验失败!"});
    // Unlike a finished backup, a failed one leaves the window open until it is closed by hand.
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.backup().state(), DeviceBackup::State::Failed);
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), "previous");
    EXPECT_FALSE(fs::exists(root / "out/DeviceDataBackupFile12.dat"));
}

// The window lets its run go before it closes the driver; the close must not call into the run.
TEST(DeviceBackupRun, GoneBeforeItsDriver_LeavesNoCallbackBehind)
{
    bmtest::FakeDeviceLink link;
    LinkTarget target;
    target.TS_Addr = "127.0.0.2";
    target.Port = 4002;
    target.CTRLM_Addr = 1;
    target.BatGroupID = 2;
    ExchangeDriver driver(deviceBackupOptions(), target, link);
    DeviceBackup backup(target);
    {
        DeviceBackupRun run(driver, backup);
        run.start();
        // With a request written and no reply given, the run goes away in the middle of an
        // exchange.
        ASSERT_TRUE(bmtest::runUntil([&] { return !link.written.empty(); }, 5000));
    }
    // An empty onAction shows that the run took its callback back; otherwise close() could call
    // into a destroyed object.
    EXPECT_FALSE(driver.onAction);
    driver.close();
    // Still Running: neither the end of the run nor the close changed the backup's state.
    EXPECT_EQ(backup.state(), DeviceBackup::State::Running);
}

TEST(DeviceBackupWindow, ClosedHalfWay_EndsTheBackupAndWritesNothing)
{
    bmtest::TempRoot root;
    fs::create_directories(root / "out");
    writeFileBytes(root / "Data/DeviceDataBackupFile12.dat", "previous");
    bmtest::BattsimProcess sim("[station]\n[group 1.2]\ntype = 0\n", {"--udp", "127.0.0.2:0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    bmtest::RecordingDialogs dlg;
    TfrmDeviceDataBackup w(groupAt(sim.udp().at(0)), (root / "out").string(), {}, unpaced());
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return w.Gauge1->value() >= 50; }, 20000));
    w.close();
    EXPECT_EQ(w.backup().state(), DeviceBackup::State::Stopped);
    const int done = w.backup().blocksDone();
    // The condition is never true, so the full 300 ms pass, time in which a late reply would still
    // be counted if the exchange had gone on.
    bmtest::runUntil([] { return false; }, 300);
    EXPECT_EQ(w.backup().blocksDone(), done);
    EXPECT_TRUE(dlg.shown.empty());
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), "previous");
    EXPECT_FALSE(fs::exists(root / "out/DeviceDataBackupFile12.dat"));
}

TEST(DeviceRestoreWindow, FolderWithoutTheFile_RestoreFailedAndCloses)
{
    bmtest::TempRoot root;
    fs::create_directories(root / "empty");
    writeFileBytes(root / "Data/DeviceDataBackupFile12.dat", "current");
    bmtest::RecordingDialogs dlg;
    TfrmDeviceDataResume w((root / "empty").string(), 1, 2);
    w.show();
    shot(w, "TfrmDeviceDataResume");
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.isVisible(); }));
    EXPECT_EQ(dlg.texts(), std::vector<std::string>{"恢复失败\n文件夹中没有 DeviceDataBackupFile12.dat"});
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), "current");
}

TEST(DeviceRestoreWindow, RegisterIndexColumnNotTheBackups_RefusedNamingTheFile)
{
    bmtest::TempRoot root;
    writeFileBytes(root / "Data/DeviceDataBackupFile12.dat", "current");
    std::vector<std::uint16_t> regs(kBackupRecords, 7);
    auto bytes = backupFileBytes(regs);
    // The register index is stored low byte first. Records are counted from 1 and registers from
    // 0, so record 101 starts at byte 400 with index 100, or 0x64, and clearing that one byte
    // makes it 0. The file keeps its full length, so only a check of the index column can refuse
    // it.
    bytes[4 * 100] = 0;  // record 101 says register 0
    writeFileBytes(root / "in/DeviceDataBackupFile12.dat", std::string(bytes.begin(), bytes.end()));
    bmtest::RecordingDialogs dlg;
    TfrmDeviceDataResume w((root / "in").string(), 1, 2);
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.isVisible(); }));
    EXPECT_EQ(dlg.texts(), std::vector<std::string>{"恢复失败\nDeviceDataBackupFile12.dat 不是完整的设备数据备份：第 101 "
                                                    "条记录是寄存器 0，应为寄存器 100"});
    EXPECT_EQ(readFileBytes(root / "Data/DeviceDataBackupFile12.dat"), "current");
}

struct RestorerCase {
    std::string name;
    bool administrator;
    std::vector<std::string> texts;
    // The fill letter the user file must have afterwards: b if it came from the backup, c if the
    // current one stayed.
    char userFile;
};
void PrintTo(const RestorerCase& c, std::ostream* os) { *os << c.name; }
class ParameterRestoreWindow : public ::testing::TestWithParam<RestorerCase> {};

TEST_P(ParameterRestoreWindow, UserFileOnlyForAnAdministrator)
{
    const auto& c = GetParam();
    bmtest::TempRoot root;
    bmtest::writeParameterFiles(root / "Data", 'c');
    bmtest::writeParameterFiles(root / "in", 'b');
    bmtest::RecordingDialogs dlg;
    TfrmParameterDataResume w((root / "in").string(), c.administrator);
    EXPECT_EQ(w.windowTitle(), "参数数据恢复");
    EXPECT_EQ(w.progressTimer->interval(), 1000);
    w.show();
    shot(w, "TfrmParameterDataResume");
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.isVisible(); }));
    EXPECT_EQ(dlg.texts(), c.texts);
    // The station file is restored in both cases; only the user file depends on who restores.
    EXPECT_EQ(readFileBytes(root / "Data/TSFileData.dat"), bmtest::stationRecordFile('b'));
    EXPECT_EQ(readFileBytes(root / "Data/UserFileData.dat"), bmtest::userRecordFile(c.userFile));
}

// The operator gets two boxes: first that the user file is for administrators alone, then a
// closing message that names what was restored and what was not.
INSTANTIATE_TEST_SUITE_P(Users, ParameterRestoreWindow,
                         ::testing::Values(RestorerCase{"Administrator", true, {"恢复完毕"}, 'b'},
                                           RestorerCase{"Operator",
                                                        false,
                                                        {"用户文件只能由管理员恢复", "站点文件、电池组文件恢复完毕，用户文件未恢复"},
                                                        'c'}),
                         [](const auto& info) { return info.param.name; });

TEST(ParameterRestoreWindow, EmptyAndGarbageFiles_EachNamedNoneRestored)
{
    bmtest::TempRoot root;
    bmtest::writeParameterFiles(root / "Data", 'c');
    writeFileBytes(root / "in/TSFileData.dat", "");
    // 464 * 3 is 1392 bytes, three whole records by length, so it is the content of record 1 that
    // gets the file refused.
    writeFileBytes(root / "in/BatteryGroupFileData.dat", bmtest::garbage(464 * 3, 9));
    writeFileBytes(root / "in/UserFileData.dat", "");
    const std::string before = bmtest::parameterFilesIn(root / "Data");
    bmtest::RecordingDialogs dlg;
    TfrmParameterDataResume w((root / "in").string(), true);
    w.show();
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.isVisible(); }));
    // One box for each bad file, then a closing one: the first failure does not hide the others.
    EXPECT_EQ(dlg.texts(), (std::vector<std::string>{"站点文件恢复失败\nTSFileData.dat 中没有站点",
                                                     "电池组文件恢复失败\nBatteryGroupFileData.dat 的第 1 条记录无法识别",
                                                     "用户文件恢复失败\nUserFileData.dat 中没有用户",
                                                     "参数数据未恢复，原有文件保持不变"}));
    EXPECT_EQ(bmtest::parameterFilesIn(root / "Data"), before);
}

TEST(ParameterBackupWindow, CopiesAndSaysSo)
{
    bmtest::TempRoot root;
    bmtest::writeParameterFiles(root / "Data", 'c');
    fs::create_directories(root / "out");
    bmtest::RecordingDialogs dlg;
    TfrmParameterDataBackup w((root / "out").string());
    EXPECT_EQ(w.progressTimer->interval(), 10);
    w.show();
    // The window closes by itself after its message, so its closing marks the end of the copy.
    ASSERT_TRUE(bmtest::runUntil([&] { return !w.isVisible(); }));
    EXPECT_EQ(dlg.texts(), std::vector<std::string>{"备份完毕"});
    EXPECT_EQ(readFileBytes(root / "out/UserFileData.dat"), bmtest::userRecordFile('c'));
}
