// unittool's window against a real battsim: the unit's address in the forms people type it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <functional>

#include "Loopback.h"
#include "RecordingBoxes.h"
#include "support/BattsimProcess.h"
#include "support/TempRoot.h"
#include "unittool/uMain.h"

using namespace ut;
using uttest::testLoopback;
using uttest::waitUntil;

namespace {

std::string T(const QString& s) { return s.toStdString(); }

// One way of writing the unit's address, and whether the window is to accept it.
struct AddressForm {
    const char* name;
    bool onLocalhost;                              // the unit on 127.0.0.1, else on a loopback of ours
    std::function<QString(const QHostAddress&)> typed;  // the text typed, from the unit's address
    bool answered;                                 // else refused by name, nothing sent
};

// gtest finds this by the argument's type and prints the name in its messages, where it would
// otherwise dump the struct's bytes.
void PrintTo(const AddressForm& f, std::ostream* os) { *os << f.name; }

class UnitAddressForm : public ::testing::TestWithParam<AddressForm> {};

QString part(const QHostAddress& a, int shift) { return QString::number((a.toIPv4Address() >> shift) & 0xFF); }

}  // namespace

// Runs battsim at the unit's address, types that address in the form under test and sends one
// query. An accepted form must bring a value and one line in each log; a refused one must bring
// one box and leave nothing sent or pending.
TEST_P(UnitAddressForm, IsAskedAndAnsweredAtTheAddressItMeans_OrRefused)
{
    const AddressForm& form = GetParam();
    const QHostAddress unit = form.onLocalhost ? QHostAddress(QHostAddress::LocalHost) : testLoopback(10);
    bmtest::BattsimProcess sim("", {"--udp", T(unit.toString()) + ":4002"});
    // 127.0.0.1:4002 is shared by everyone on the machine; another battsim there is no fault of ours.
    if (form.onLocalhost && !sim.ready()) GTEST_SKIP() << "127.0.0.1:4002 is taken: " << sim.errors();
    ASSERT_TRUE(sim.ready()) << sim.errors();

    uttest::RecordingBoxes boxes;
    TDM dm{bmtest::binDir()};
    TCM cm{testLoopback(1)};
    TfrmMain w{dm, cm};
    ASSERT_TRUE(dm.connect());
    w.FormActivate();
    const QString typed = form.typed(unit);
    w.edtControlIP->setText(typed);
    w.btnOpenClick();
    ASSERT_TRUE(cm.isOpen());
    // findText gives -1 for a name the catalogue lacks; that clears the selection, and the check
    // below stops the test.
    w.cbbName->setCurrentIndex(w.cbbName->findText("组电压(0.1V)"));
    ASSERT_GE(w.cbbName->currentIndex(), 0);
    w.btnSearchClick();

    if (!form.answered) {
        // The refusal comes during the click itself, so there is nothing to wait for. The box
        // quotes the address without the blanks around it.
        ASSERT_EQ(boxes.texts(), std::vector<std::string>{"控制单元IP地址 \"" + T(typed.trimmed()) + "\" 不是有效的IP地址。"});
        EXPECT_EQ(w.lvSend_Log->topLevelItemCount(), 0);
        EXPECT_FALSE(cm.engine().armed());
        return;
    }
    // A box ends the wait too, so an unexpected refusal shows up below with its text.
    ASSERT_TRUE(waitUntil([&] { return !w.edtSearchValue->text().isEmpty() || !boxes.shown.empty(); }));
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
    EXPECT_GT(w.edtSearchValue->text().toInt(), 400);
    ASSERT_EQ(w.lvSend_Log->topLevelItemCount(), 1);
    // The logs name the address that was meant, not the text typed: a last part typed as "010"
    // must stand here as "10".
    EXPECT_EQ(w.lvSend_Log->topLevelItem(0)->text(1), unit.toString());
    ASSERT_EQ(w.lvReceive_Log->topLevelItemCount(), 1);
    EXPECT_EQ(w.lvReceive_Log->topLevelItem(0)->text(1), unit.toString());
    EXPECT_EQ(w.edtControlIP->text(), typed);  // kept as typed
}

// The last lambda makes each row's name part of the test's name, so names must be unique and keep
// to letters, digits and underscores. In PartOver255, 266 is 256 + 10: a reader that kept the low
// byte would reach the unit and get an answer.
INSTANTIATE_TEST_SUITE_P(
    Forms, UnitAddressForm,
    ::testing::Values(
        AddressForm{"Plain", false, [](const QHostAddress& a) { return a.toString(); }, true},
        // Every part in three digits: the last, "010", is ten, not octal eight.
        AddressForm{"ZeroPadded", false, [](const QHostAddress& a) { return uttest::zeroPadded(a); }, true},
        AddressForm{"BlanksAround", false, [](const QHostAddress& a) { return "  " + a.toString() + " "; }, true},
        AddressForm{"HostName", true, [](const QHostAddress&) { return QString("localhost"); }, true},
        AddressForm{"FourDigitPart", false,
                    [](const QHostAddress& a) { return "127.0" + part(a, 16) + "." + part(a, 8) + ".10"; }, false},
        AddressForm{"PartOver255", false,
                    [](const QHostAddress& a) { return "127." + part(a, 16) + "." + part(a, 8) + ".266"; }, false},
        AddressForm{"ThreeParts", false, [](const QHostAddress& a) { return "127." + part(a, 16) + ".10"; }, false}),
    [](const ::testing::TestParamInfo<AddressForm>& i) { return std::string(i.param.name); });
