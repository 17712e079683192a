/*
 * Builds and runs the form for one station, whose link is either serial or network.
 * setSerialChoice keeps the two radio buttons and the enabled link fields in step, whether the
 * constructor, fillForModify or a click asks for the change. On OK, values() gathers the fields,
 * checkStationComplete examines them, and the caption of btnOK decides between AddStation and
 * ModifyStation.
 */
#include "registry/UTSFrom.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "registry/EditorLists.h"
#include "registry/RegistryUi.h"

namespace bm {
namespace {

QComboBox* editableCombo(const QStringList& items, const QString& text)
{
    auto* cb = new QComboBox;
    cb->setEditable(true);
    cb->addItems(items);
    // Comes after addItems, because filling an empty combo box selects its first item. The rate
    // box would otherwise start at 4800 instead of 19200.
    cb->setEditText(text);
    return cb;
}

}  // namespace

TfrmTS::TfrmTS(QWidget* parent, RecordStore store) : QDialog(parent), store_(std::move(store))
{
    setWindowTitle("站点");
    edtTS_ID = new QLineEdit;
    edtTS_Name = new QLineEdit;
    rbCOM = new QRadioButton("串口");
    rbUDP = new QRadioButton("网口");
    QStringList ports;
    // Yields COM1 to COM30. The box is editable, so a higher port can be typed.
    for (int i = 1; i <= 30; ++i) ports << QString("COM%1").arg(i);
    cbCOM = editableCombo(ports, "COM1");
    cbBPS = editableCombo({"4800", "9600", "19200"}, "19200");
    edtTS_IP = new QLineEdit("192.168.1.100");
    cbPort = editableCombo({"4002", "4001"}, "4002");
    edtCTRLM_Addr = new QLineEdit;
    cbEquiType = new QComboBox;
    for (const auto& t : stationEquipmentTypes()) cbEquiType->addItem(t.text, t.value);
    cbEquiType->setCurrentIndex(0);
    btnOK = new QPushButton(kAddCaption);
    btnOK->setDefault(true);
    btnCancel = new QPushButton("取消");

    auto* info = new QGroupBox("站点信息");
    auto* infoForm = new QFormLayout(info);
    infoForm->addRow("站点编号:", edtTS_ID);
    infoForm->addRow("站点名称:", edtTS_Name);

    auto* link = new QGroupBox("站点通信地址");
    auto* linkBox = new QVBoxLayout(link);
    auto* note = new QLabel(
        "通过以太网连接时，请输入或选择通信单元的IP地址，并填写UDP端口号；"
        "通过RS-485串口连接时，请选择串口号，并填写波特率。");
    note->setWordWrap(true);
    linkBox->addWidget(note);
    auto* choice = new QHBoxLayout;
    choice->addWidget(rbCOM);
    choice->addWidget(rbUDP);
    choice->addStretch();
    linkBox->addLayout(choice);
    auto* linkForm = new QFormLayout;
    linkForm->addRow("串口号:", cbCOM);
    linkForm->addRow("波特率:", cbBPS);
    linkForm->addRow("IP地址:", edtTS_IP);
    linkForm->addRow("端口号:", cbPort);
    linkForm->addRow("设备地址:", edtCTRLM_Addr);
    linkForm->addRow("设备类型:", cbEquiType);
    linkBox->addLayout(linkForm);

    auto* page = new QWidget;
    auto* pageBox = new QVBoxLayout(page);
    pageBox->addWidget(info);
    pageBox->addWidget(link);
    auto* tabs = new QTabWidget;
    tabs->addTab(page, "常规");

    layOutDialog(this, tabs, {btnOK, btnCancel});

    // A click toggles both buttons, and only the one switched on may act. Choosing rbUDP also
    // sends toggled(false) from rbCOM, which without the test would switch back to serial.
    connect(rbCOM, &QRadioButton::toggled, this, [this](bool on) { if (on) setSerialChoice(true); });
    connect(rbUDP, &QRadioButton::toggled, this, [this](bool on) { if (on) setSerialChoice(false); });
    connect(btnOK, &QPushButton::clicked, this, &TfrmTS::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setSerialChoice(true);
}

// Safe to call from the toggled handlers: setChecked emits nothing when the state is unchanged, so
// the nested calls end by themselves.
void TfrmTS::setSerialChoice(bool serial)
{
    rbCOM->setChecked(serial);
    rbUDP->setChecked(!serial);
    cbCOM->setEnabled(serial);
    cbBPS->setEnabled(serial);
    edtTS_IP->setEnabled(!serial);
    cbPort->setEnabled(!serial);
}

void TfrmTS::fillForModify(const TTSRecord& s)
{
    btnOK->setText(kModifyCaption);
    edtTS_ID->setText(QString::number(s.TS_ID));
    edtTS_ID->setEnabled(false);
    edtTS_Name->setText(qText(s.TS_Name));
    // The link kind is not taken from a field of its own but derived from the address text. Only
    // the matching field is filled, and the other keeps its preset, COM1 or 192.168.1.100.
    const bool serial = isSerialLink(s.TS_Addr);
    setSerialChoice(serial);
    if (serial)
        cbCOM->setEditText(qText(s.TS_Addr));
    else
        edtTS_IP->setText(qText(s.TS_Addr));
    cbPort->setEditText(QString::number(s.Port));
    cbBPS->setEditText(QString::number(s.BPS));
    edtCTRLM_Addr->setText(QString::number(s.CTRLM_Addr));
    // findData returns -1 for a type the list does not hold, which leaves the box without a
    // selection.
    cbEquiType->setCurrentIndex(cbEquiType->findData(static_cast<int>(s.EquiType)));
}

// Fields of both link kinds are copied, disabled ones included, and the serial flag tells which of
// them apply.
StationInput TfrmTS::values() const
{
    StationInput in;
    in.TS_ID = stdText(edtTS_ID->text());
    in.TS_Name = stdText(edtTS_Name->text());
    in.serial = rbCOM->isChecked();
    // currentText() is the text in the edit line, so hand-typed values arrive as well as listed
    // ones.
    in.COM = stdText(cbCOM->currentText());
    in.BPS = stdText(cbBPS->currentText());
    in.IP = stdText(edtTS_IP->text());
    in.Port = stdText(cbPort->currentText());
    in.CTRLM_Addr = stdText(edtCTRLM_Addr->text());
    // Without a selection currentData() is invalid and toInt() would give 0, so -1 is passed to
    // keep "no type" distinct from a type numbered 0.
    in.EquiType = cbEquiType->currentIndex() < 0 ? -1 : cbEquiType->currentData().toInt();
    return in;
}

void TfrmTS::btnOKClick()
{
    const StationInput in = values();
    if (!checkStationComplete(in)) return;
    // As in the group dialog, the caption is the mode: kAddCaption adds and other text modifies.
    const OpResult r = btnOK->text() == kAddCaption ? store_.AddStation(in) : store_.ModifyStation(in);
    if (closesDialog(r)) accept();
}

}  // namespace bm
