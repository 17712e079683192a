/*
 * Builds and runs the form for one battery group, for adding as well as for modifying. The caller
 * constructs the dialog, calls fillForAdd or fillForModify, and then runs it. The fill sets the
 * caption of btnOK, and btnOKClick later reads that caption back to choose between AddGroup and
 * ModifyGroup. On OK, values() copies the fields into a GroupInput, checkGroupComplete examines
 * it, and the store does the writing. The dialog stays open with its input until closesDialog
 * agrees to the store's result.
 */
#include "registry/UBatGroupFrom.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "registry/Conversions.h"
#include "registry/EditorLists.h"
#include "registry/RegistryUi.h"
#include "registry/UTSFrom.h"

namespace bm {

TfrmBatGroup::TfrmBatGroup(QWidget* parent, RecordStore store) : QDialog(parent), store_(std::move(store))
{
    setWindowTitle("电池组");
    // The widgets are created without a parent. Adding them to the layouts further down gives them
    // one, and with it an owner that deletes them.
    edtBatGroupID = new QLineEdit;
    edtBatGroupName = new QLineEdit;
    edtBrand = new QLineEdit;
    edtModel = new QLineEdit;
    depGoUseDate = new QDateTimeEdit(QDateTime::currentDateTime());
    depGoUseDate->setDisplayFormat("yyyy-MM-dd");
    depGoUseDate->setCalendarPopup(true);
    edtBatCount = new QLineEdit;
    edtBatTemperatureCount = new QLineEdit("0");
    edtTieBarRSTCount = new QLineEdit("0");
    edtRCapCount = new QLineEdit("0");
    edtBatCap = new QLineEdit;
    mmoRemark = new QPlainTextEdit("无");
    edtTS_ID = new QLineEdit;
    edtTS_Name = new QLineEdit;
    edtTS_IP = new QLineEdit;
    cbPort = new QComboBox;
    cbPort->setEditable(true);
    cbPort->addItems({"4002", "4001"});
    cbBPS = new QComboBox;
    cbBPS->setEditable(true);
    cbBPS->addItems({"4800", "9600", "19200"});
    edtCTRLM_Addr = new QLineEdit;
    cbEquiType = new QComboBox;
    // The item text is for display and the type number travels as item data, by which showStation
    // finds the entry again.
    for (const auto& t : groupEquipmentTypes()) cbEquiType->addItem(t.text, t.value);
    // The station is shown here for reference and is edited in its own dialog. Disabled widgets
    // still accept setText and setEditText, so showStation can fill them, and values() still reads
    // the station number and name from them.
    for (QWidget* w : std::initializer_list<QWidget*>{edtTS_ID, edtTS_Name, edtTS_IP, cbPort, cbBPS, edtCTRLM_Addr, cbEquiType})
        w->setEnabled(false);
    // The caption doubles as the mode, so a new dialog is in add mode until fillForModify changes
    // it.
    btnOK = new QPushButton(kAddCaption);
    btnOK->setDefault(true);
    btnCancel = new QPushButton("取消");

    auto* info = new QGroupBox("电池组信息");
    auto* infoForm = new QFormLayout(info);
    infoForm->addRow("电池组编号：", edtBatGroupID);
    infoForm->addRow("电池组名称：", edtBatGroupName);
    infoForm->addRow("电池厂家名称：", edtBrand);
    infoForm->addRow("电池型号：", edtModel);
    infoForm->addRow("电池投运日期：", depGoUseDate);
    auto* params = new QGroupBox("电池参数设置");
    auto* paramForm = new QFormLayout(params);
    paramForm->addRow("电池总节数：", edtBatCount);
    paramForm->addRow("电池温度个数：", edtBatTemperatureCount);
    paramForm->addRow("连接条电阻个数：", edtTieBarRSTCount);
    paramForm->addRow("剩余容量个数：", edtRCapCount);
    paramForm->addRow("电池额定容量（AH ）：", edtBatCap);
    auto* remark = new QGroupBox("备注信息");
    auto* remarkBox = new QVBoxLayout(remark);
    mmoRemark->setFixedHeight(70);
    remarkBox->addWidget(mmoRemark);
    auto* general = new QWidget;
    auto* generalBox = new QVBoxLayout(general);
    auto* top = new QHBoxLayout;
    top->addWidget(info);
    top->addWidget(params);
    generalBox->addLayout(top);
    generalBox->addWidget(remark);

    auto* station = new QGroupBox("监测站点信息");
    auto* stationForm = new QFormLayout(station);
    stationForm->addRow("监测站点编号：", edtTS_ID);
    stationForm->addRow("监测站点名称：", edtTS_Name);
    stationForm->addRow("通信地址(IP或串口号)：", edtTS_IP);
    stationForm->addRow("UDP端口号:", cbPort);
    stationForm->addRow("串口波特率:", cbBPS);
    stationForm->addRow("控制单元地址:", edtCTRLM_Addr);
    stationForm->addRow("设备类型:", cbEquiType);
    auto* stationPage = new QWidget;
    auto* stationBox = new QVBoxLayout(stationPage);
    stationBox->addWidget(station);
    stationBox->addStretch();

    pgcGroup = new QTabWidget;
    pgcGroup->addTab(general, "常规");
    pgcGroup->addTab(stationPage, "站点");
    layOutDialog(this, pgcGroup, {btnOK, btnCancel});

    connect(btnOK, &QPushButton::clicked, this, &TfrmBatGroup::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Fills the link fields for both modes. fillForModify passes its group record here, so a group
// record has to carry the station's link settings as well.
void TfrmBatGroup::showStation(const TTSRecord& s)
{
    edtTS_IP->setText(qText(s.TS_Addr));
    // The port and rate boxes are editable, so a stored value outside their lists, such as port
    // 5000, is still shown.
    cbPort->setEditText(QString::number(s.Port));
    cbBPS->setEditText(QString::number(s.BPS));
    edtCTRLM_Addr->setText(QString::number(s.CTRLM_Addr));
    // A type the list does not hold (10) shows an empty box.
    cbEquiType->setCurrentIndex(cbEquiType->findData(static_cast<int>(s.EquiType)));
}

// The group fields are left alone, so they keep the constructor's presets: "0" for three of the
// counts and "无" for the remark.
void TfrmBatGroup::fillForAdd(std::int32_t tsId, const std::string& tsName, const TTSRecord& station)
{
    btnOK->setText(kAddCaption);
    edtTS_ID->setText(QString::number(tsId));
    edtTS_Name->setText(qText(tsName));
    showStation(station);
    depGoUseDate->setDateTime(QDateTime::currentDateTime());
}

void TfrmBatGroup::fillForModify(std::int32_t tsId, const std::string& tsName, const TBatGroupRecord& g)
{
    btnOK->setText(kModifyCaption);
    edtTS_ID->setText(QString::number(tsId));
    edtTS_Name->setText(qText(tsName));
    edtBatGroupID->setText(QString::number(g.BatGroupID));
    // The number stays fixed while a group is modified. values() reads the disabled field all the
    // same, so ModifyGroup receives the number the dialog was filled with.
    edtBatGroupID->setEnabled(false);
    edtBatGroupName->setText(qText(g.BatGroupName));
    edtModel->setText(qText(g.Model));
    edtBrand->setText(qText(g.Brand));
    depGoUseDate->setDateTime(dateTimeOfDayNumber(g.GoUseDate));
    edtBatCount->setText(QString::number(g.BatCount));
    edtBatTemperatureCount->setText(QString::number(g.BatTemperatureCount));
    edtTieBarRSTCount->setText(QString::number(g.TieBarRSTCount));
    edtRCapCount->setText(QString::number(g.RCapCount));
    edtBatCap->setText(qText(floatToText(g.BatCap)));
    // A stored "a\r\nb" becomes two editor lines, which values() later splits at "\n" into "a" and
    // "b".
    mmoRemark->setPlainText(qText(g.Remark).replace("\r\n", "\n"));
    showStation(g);
}

// Numbers are passed on as the text that was typed, without conversion, so checkGroupComplete sees
// an empty count as empty and not as 0.
GroupInput TfrmBatGroup::values() const
{
    GroupInput in;
    in.TS_ID = stdText(edtTS_ID->text());
    in.TS_Name = stdText(edtTS_Name->text());
    in.BatGroupID = stdText(edtBatGroupID->text());
    in.BatGroupName = stdText(edtBatGroupName->text());
    in.Brand = stdText(edtBrand->text());
    in.Model = stdText(edtModel->text());
    in.BatCount = stdText(edtBatCount->text());
    in.BatTemperatureCount = stdText(edtBatTemperatureCount->text());
    in.TieBarRSTCount = stdText(edtTieBarRSTCount->text());
    in.RCapCount = stdText(edtRCapCount->text());
    in.BatCap = stdText(edtBatCap->text());
    in.GoUseDate = dayNumberOf(depGoUseDate->dateTime());
    const QString remark = mmoRemark->toPlainText();
    // Splitting an empty string yields one empty entry. The test keeps RemarkLines empty in that
    // case, instead of holding one blank line.
    if (!remark.isEmpty())
        for (const QString& line : remark.split('\n')) in.RemarkLines.push_back(stdText(line));
    return in;
}

void TfrmBatGroup::btnOKClick()
{
    // A caption other than kAddCaption counts as modify, so code that sets the button text must
    // use the two caption constants.
    const bool add = btnOK->text() == kAddCaption;
    const GroupInput in = values();
    // Returning here leaves the dialog open and the store untouched, so the user can complete the
    // fields.
    if (!checkGroupComplete(in, add)) return;
    const OpResult r = add ? store_.AddGroup(in) : store_.ModifyGroup(in);
    if (closesDialog(r)) accept();
}

}  // namespace bm
