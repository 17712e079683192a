/*
 * Builds the main window and joins it to the catalogue (dm_) and the UDP link (cm_). A button
 * handler reads and checks the fields, asks first if the command writes, and hands a frame to cm_;
 * replies come later through cm_'s signals, which fill the logs and value fields. cbbName,
 * cbbAddr_H and cbbAddr_L run in step: the same index in all three is one register. The catalogue
 * is loaded at the first show and again when the window gets the focus back from one of the tool's
 * modal boxes, so handlers take what they need before they ask.
 */
#include "uMain.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "Boxes.h"
#include "Frames.h"
#include "ValueEdits.h"

namespace ut {
namespace {

// Both conversions use UTF-8, so valid text survives the way into a widget and back; LoadCatalogue
// counts on this when it compares the texts shown with the rows.
QString qText(const std::string& s) { return QString::fromStdString(s); }
std::string stdText(const QString& s) { return s.toStdString(); }

QLineEdit* edit(bool readOnly = false)
{
    // Made without a parent, like the other widgets from these helpers; the layout it is put into
    // hands it to its page, which then owns it.
    auto* e = new QLineEdit;
    e->setReadOnly(readOnly);
    e->setMaximumWidth(120);
    return e;
}

// A unit or group number: one hexadecimal digit, since each is one nibble of the slave address.
QComboBox* numberBox()
{
    auto* c = new QComboBox;
    c->setEditable(true);
    for (int i = 1; i <= 9; ++i) c->addItem(QString::number(i));
    c->setCurrentIndex(0);
    // The list offers 1 to 9, but 0 and A to F can be typed as well. The "?" allows an empty
    // field, so whoever reads it must handle empty text.
    c->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]?"), c));
    c->setMaximumWidth(60);
    return c;
}

// The mark beside values that came in a reply whose CRC is wrong.
QLabel* uncheckedMark()
{
    auto* l = new QLabel("※ CRC校验失败\n数值未经校验");
    l->setStyleSheet("QLabel { color: #c00000; font-weight: bold; }");
    l->setToolTip("回复的CRC校验失败：数值照收到的显示，不可当作控制单元的寄存器值。");
    // Hidden explicitly, so that showing the page does not bring it up; markUnchecked decides when
    // it is seen.
    l->hide();
    return l;
}

// Edits showing unchecked values are tinted, so the mark cannot be overlooked.
void markUnchecked(std::initializer_list<QLineEdit*> edits, QLabel* mark, bool unchecked)
{
    for (QLineEdit* e : edits) {
        // The same call also takes the marking away: an empty style sheet and tooltip bring back
        // the normal look.
        e->setStyleSheet(unchecked ? "QLineEdit { background: #ffd8d8; color: #a00000; }" : "");
        e->setToolTip(unchecked ? mark->toolTip() : QString());
    }
    mark->setVisible(unchecked);
}

QTreeWidget* logList()
{
    auto* l = new QTreeWidget;
    l->setRootIsDecorated(false);
    l->setUniformRowHeights(true);
    // The order must match addLogRow, which fills the four columns by position and widens the
    // address column by its index 1.
    l->setHeaderLabels({"时间", "控制单元IP", "长度", "内容"});
    l->setColumnWidth(0, 120);
    l->setColumnWidth(1, 120);
    l->setColumnWidth(2, 50);
    l->header()->setStretchLastSection(true);
    return l;
}

// One row of the parameter page: a caption, then edits each followed by its unit label.
void addRow(QGridLayout* g, int row, const char* caption, std::initializer_list<std::pair<QWidget*, const char*>> cells)
{
    g->addWidget(new QLabel(caption), row, 0, Qt::AlignRight);
    int col = 1;
    // Each cell takes two grid columns: the first edit stands in column 1 with its unit in 2, the
    // next edit in 3. Buttons and marks beside a row count on this; three cells fill columns 1 to
    // 6, so the mark there goes into 7.
    for (const auto& [w, unit] : cells) {
        g->addWidget(w, row, col++);
        g->addWidget(new QLabel(unit), row, col++);
    }
}

}  // namespace

// Creates the widgets first and connects them afterwards, since the connects take the widget
// pointers. The catalogue is not read here but at the first showEvent.
TfrmMain::TfrmMain(TDM& dm, TCM& cm, QWidget* parent) : QWidget(parent), dm_(dm), cm_(cm)
{
    setWindowTitle("控制单元管理器");
    auto* top = new QVBoxLayout(this);
    buildLinkPanel(top);

    pgcMain = new QTabWidget;
    pgcMain->addTab(buildParameterPage(), "参数设置");
    pgcMain->addTab(buildTestPage(), "内阻测试");
    pgcMain->addTab(buildLogPage(), "通讯记录");
    top->addWidget(pgcMain, 1);

    auto* bottom = new QHBoxLayout;
    lblRevision = new QLabel("Rev.2.0.General");
    lblStatus = new QLabel;
    lblStatus->setWordWrap(true);
    lblStatus->setStyleSheet("QLabel { color: #c00000; }");
    closeButton = new QPushButton("关闭(&C)");
    closeButton->setObjectName("BitBtn1");
    bottom->addWidget(lblRevision);
    bottom->addSpacing(12);
    bottom->addWidget(lblStatus, 1);
    bottom->addWidget(closeButton);
    top->addLayout(bottom);

    connect(btnOpen, &QPushButton::clicked, this, &TfrmMain::btnOpenClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    connect(btnSearch, &QPushButton::clicked, this, &TfrmMain::btnSearchClick);
    connect(btnModify, &QPushButton::clicked, this, &TfrmMain::btnModifyClick);
    connect(btnTestRst, &QPushButton::clicked, this, &TfrmMain::btnTestRstClick);
    connect(clearLogButton, &QPushButton::clicked, this, &TfrmMain::speedButton1Click);
    connect(closeButton, &QPushButton::clicked, this, &TfrmMain::bitBtn1Click);
    // This signal also comes when code changes the index, which is why LoadCatalogue blocks it
    // while it refills the list.
    connect(cbbName, &QComboBox::currentIndexChanged, this, &TfrmMain::cbbNameChange);
    // textChanged, unlike textEdited, also reports setText, so a correction made by setValueChange
    // runs that handler a second time.
    connect(edtSetvalue_H, &QLineEdit::textChanged, this,
            [this] { setValueChange(edtSetvalue_H, edtSetvalue_H_Hex, true); });
    connect(edtSetvalue_L, &QLineEdit::textChanged, this,
            [this] { setValueChange(edtSetvalue_L, edtSetvalue_L_Hex, false); });

    // The status line is cleared before the row is added, because addLogRow may write a note of
    // its own there.
    connect(&cm_, &TCM::frameSent, this, [this](const LogRow& r) {
        lblStatus->clear();
        addLogRow(lvSend_Log, r);
    });
    connect(&cm_, &TCM::datagramReceived, this, [this](const LogRow& r) { addLogRow(lvReceive_Log, r); });
    connect(&cm_, &TCM::readReply, this, &TfrmMain::showReadReply);
    connect(&cm_, &TCM::testEcho, this, &TfrmMain::showTestEcho);
    // Connected to the application, not to this window: the handler must also see when a box takes
    // the focus.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TfrmMain::focusWindowChanged);
    resize(640, 460);
}

void TfrmMain::buildLinkPanel(QVBoxLayout* top)
{
    auto* box = new QGroupBox;
    auto* g = new QHBoxLayout(box);
    edtControlIP = new QLineEdit("192.168.1.100");
    edtControlIP->setMinimumWidth(130);
    edtControlId = numberBox();
    edtBatGroupId = numberBox();
    btnOpen = new QPushButton("打开端口(&O)");
    btnClose = new QPushButton("关闭端口(&C)");
    // Exactly one of the two buttons is enabled at a time. linkOpen reads this state, so the
    // window must start with btnOpen enabled.
    btnClose->setEnabled(false);
    g->addWidget(new QLabel("控制单元IP地址"));
    g->addWidget(edtControlIP);
    g->addWidget(new QLabel("控制单元ID编号"));
    g->addWidget(edtControlId);
    g->addWidget(new QLabel("电池组编号"));
    g->addWidget(edtBatGroupId);
    g->addStretch(1);
    g->addWidget(btnOpen);
    g->addWidget(btnClose);
    top->addWidget(box);
}

QWidget* TfrmMain::buildParameterPage()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    cbbName = new QComboBox;
    cbbName->setMinimumWidth(260);
    // Never shown: these two hold the address bytes that belong to the name at the same index. No
    // layout takes them in, so they get the page as their parent.
    cbbAddr_H = new QComboBox(page);
    cbbAddr_L = new QComboBox(page);
    cbbAddr_H->hide();
    cbbAddr_L->hide();
    g->addWidget(new QLabel("选择内容："), 0, 0, Qt::AlignRight);
    g->addWidget(cbbName, 0, 1, 1, 5);

    edtAddr_Hex = edit(true);
    edtAddr_DEC = edit(true);
    addRow(g, 1, "地址：", {{edtAddr_Hex, "(16进制)"}, {edtAddr_DEC, "(10进制)"}});

    edtSearchValue = edit();
    edtSearchValue_H = edit();
    edtSearchValue_L = edit();
    addRow(g, 2, "查询结果：",
           {{edtSearchValue, "(2字节合并_10进制)"}, {edtSearchValue_H, "(高字节10进制)"}, {edtSearchValue_L, "(低字节10进制)"}});
    edtRecv_H = edit();
    edtRecv_L = edit();
    addRow(g, 3, "接收：", {{edtRecv_H, "(高字节16进制)"}, {edtRecv_L, "(低字节16进制)"}});
    btnSearch = new QPushButton("查询(&S)");
    g->addWidget(btnSearch, 3, 6);
    lblReadMark = uncheckedMark();
    // Spans rows 2 and 3, since both show values of the same reply.
    g->addWidget(lblReadMark, 2, 7, 2, 1, Qt::AlignLeft);

    edtSetvalue_H = edit();
    edtSetvalue_L = edit();
    addRow(g, 4, "设置数值：", {{edtSetvalue_H, "(高字节10进制)"}, {edtSetvalue_L, "(低字节10进制)"}});
    edtSetvalue_H_Hex = edit(true);
    edtSetvalue_L_Hex = edit(true);
    addRow(g, 5, "发送：", {{edtSetvalue_H_Hex, "(高字节16进制)"}, {edtSetvalue_L_Hex, "(低字节16进制)"}});
    btnModify = new QPushButton("修改(&M)");
    // Stays off until setValueChange finds text in both value edits.
    btnModify->setEnabled(false);
    g->addWidget(btnModify, 5, 6);

    g->setColumnStretch(7, 1);
    g->setRowStretch(6, 1);
    return page;
}

QWidget* TfrmMain::buildTestPage()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    btnTestRst = new QPushButton("测试内阻(&R)");
    g->addWidget(btnTestRst, 0, 0);
    edtRst_H = edit(true);
    edtRst_L = edit(true);
    addRow(g, 1, "寄存器内容：", {{edtRst_H, "(高字节)"}, {edtRst_L, "(低字节)"}});
    lblRstMark = uncheckedMark();
    g->addWidget(lblRstMark, 1, 5, Qt::AlignLeft);
    g->setColumnStretch(5, 1);
    g->setRowStretch(2, 1);
    return page;
}

QWidget* TfrmMain::buildLogPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    lvReceive_Log = logList();
    lvSend_Log = logList();
    clearLogButton = new QPushButton("清空记录(&C)");
    clearLogButton->setObjectName("SpeedButton1");
    v->addWidget(new QLabel("接收UDP数据："));
    v->addWidget(lvReceive_Log, 1);
    v->addWidget(new QLabel("发送UDP数据："));
    v->addWidget(lvSend_Log, 1);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(clearLogButton);
    v->addLayout(h);
    return page;
}

void TfrmMain::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A window is shown again after it was minimised, for example; only the first time counts as
    // an activation.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormActivate();
    }
}

void TfrmMain::focusWindowChanged(QWindow* w)
{
    // The window is activated again when one of the tool's own boxes closes; coming back from
    // another program is no activation of the window.
    if (!w) return;
    if (w != windowHandle()) {
        // Boxes are modal; the drop-down of the name list is a popup and does not count.
        if (w->modality() != Qt::NonModal) ownWindowHadFocus_ = true;
        return;
    }
    // The flag stays set while the focus is away in another program, and one return to this window
    // uses it up, so each stay in a box leads to one reload.
    if (ownWindowHadFocus_) {
        ownWindowHadFocus_ = false;
        FormActivate();
    }
}

// Also brings the parameter page to the front, even when the box was opened from another page.
void TfrmMain::FormActivate()
{
    LoadCatalogue();
    pgcMain->setCurrentIndex(0);
}

void TfrmMain::LoadCatalogue()
{
    // Every box that closes reloads the list: the register shown stays chosen when the list still
    // holds it, or query and modify would send nothing until another name is picked.
    const bool wasChosen = cbbName->currentIndex() >= 0;
    // Copied before the lists are cleared. All three texts are compared below, so a name that now
    // stands for another address does not count as the same register.
    const CatalogueRow shown{stdText(cbbAddr_H->currentText()), stdText(cbbAddr_L->currentText()), stdText(cbbName->currentText())};
    const std::vector<CatalogueRow> rows = dm_.LoadCatalogue();
    // Without this, the first addItem into the empty box would make row 0 current and
    // cbbNameChange would show an address nobody picked. The address boxes need no blocker, as
    // nothing is connected to them.
    const QSignalBlocker b(cbbName);
    cbbName->clear();
    cbbAddr_H->clear();
    cbbAddr_L->clear();
    int keep = -1;
    for (const auto& r : rows) {
        // count() before addItem is the index this row is about to get: 2 when two rows are
        // already in. Of equal rows the first is kept.
        if (wasChosen && keep < 0 && r.name == shown.name && r.addrH == shown.addrH && r.addrL == shown.addrL)
            keep = cbbName->count();
        cbbName->addItem(qText(r.name));
        cbbAddr_H->addItem(qText(r.addrH));
        cbbAddr_L->addItem(qText(r.addrL));
    }
    // With the signal blocked, cbbNameChange does not run, so the address boxes are set here too.
    // A keep of -1 also undoes the choice of row 0 that filling the boxes made.
    cbbName->setCurrentIndex(keep);
    cbbAddr_H->setCurrentIndex(keep);
    cbbAddr_L->setCurrentIndex(keep);
    if (wasChosen && keep < 0) {
        // Gone from the catalogue: nothing is shown that a command would not use.
        edtAddr_Hex->clear();
        edtAddr_DEC->clear();
    }
}

void TfrmMain::cbbNameChange(int index)
{
    // No choice leaves the address fields alone. Otherwise the hidden boxes must follow the name,
    // because chosenRegister takes a command's address bytes from them.
    if (index < 0) return;
    cbbAddr_H->setCurrentIndex(index);
    cbbAddr_L->setCurrentIndex(index);
    const AddressFields f = addressOf(stdText(cbbAddr_H->currentText()), stdText(cbbAddr_L->currentText()));
    edtAddr_Hex->setText(qText(f.hex));
    edtAddr_DEC->setText(qText(f.dec));
}

// Runs at each change of a value edit, typed or set by code. A correction calls it again from
// within setText: 300 becomes 255, the inner run finds 255 in range and leaves it, and both runs
// set the mirror to FF. It ends there because each corrected text is itself accepted as it stands.
void TfrmMain::setValueChange(QLineEdit* edit, QLineEdit* mirror, bool highByte)
{
    // Emptying an edit turns the button off only for a moment: the correction to 00 below runs
    // this line again and turns it on if the other edit holds text.
    btnModify->setEnabled(!edtSetvalue_H->text().isEmpty() && !edtSetvalue_L->text().isEmpty());
    const NormalisedByte n = normaliseByteEdit(stdText(edit->text()), highByte);
    if (n.edit && qText(*n.edit) != edit->text()) edit->setText(qText(*n.edit));
    mirror->setText(qText(n.mirror));
}

// Answers from the buttons that btnOpenClick and btnCloseClick switch; the state of the socket
// itself is checked by cm_ when it sends.
bool TfrmMain::linkOpen() const { return !btnOpen->isEnabled(); }

std::string TfrmMain::targetIp() const { return trim(stdText(edtControlIP->text())); }

std::optional<std::uint8_t> TfrmMain::slaveAddress()
{
    const auto slave = slaveAddressOf(trim(stdText(edtControlId->currentText())), trim(stdText(edtBatGroupId->currentText())));
    // The IP address is no part of the result but is checked here as well, so that each command
    // asks for it. The message is shown here; callers just return on nullopt.
    if (!slave || targetIp().empty()) {
        ShowMessage("请输入控制单元信息。");
        return std::nullopt;
    }
    return slave;
}

// Gives nullopt when no name is chosen or an address text yields no byte. It shows no message, so
// the command then ends silently.
std::optional<std::pair<std::uint8_t, std::uint8_t>> TfrmMain::chosenRegister() const
{
    if (cbbName->currentIndex() < 0) return std::nullopt;
    const auto h = firstByte(trim(stdText(cbbAddr_H->currentText())));
    const auto l = firstByte(trim(stdText(cbbAddr_L->currentText())));
    if (!h || !l) return std::nullopt;
    return std::make_pair(*h, *l);
}

void TfrmMain::btnOpenClick()
{
    // Only empty fields are refused here; whether the two numbers form a slave address is decided
    // by slaveAddress at each command.
    if (targetIp().empty() || edtControlId->currentText().isEmpty() || edtBatGroupId->currentText().isEmpty()) {
        ShowMessage("请输入控制单元信息。");
        return;
    }
    cm_.OpenUdp();
    btnOpen->setEnabled(false);
    btnClose->setEnabled(true);
}

void TfrmMain::btnCloseClick()
{
    cm_.CloseUdp();
    btnOpen->setEnabled(true);
    btnClose->setEnabled(false);
}

void TfrmMain::btnSearchClick()
{
    if (!linkOpen()) {
        ShowMessage("请打开端口。");
        return;
    }
    // Cleared before the checks, so that values of an earlier query cannot pass for the answer to
    // this one, even if nothing is sent.
    clearReadFields();
    const auto reg = chosenRegister();
    if (!reg) return;
    const auto slave = slaveAddress();
    if (!slave) return;
    // Does not wait for the unit: the reply arrives through TCM::readReply, and showReadReply
    // fills the fields.
    cm_.SendFrame(readRequest(*slave, reg->first, reg->second), targetIp());
}

void TfrmMain::btnModifyClick()
{
    if (!linkOpen()) {
        ShowMessage("请打开端口。");
        return;
    }
    // Everything the request needs is taken before the question: closing the box activates
    // the window again, which reloads the catalogue.
    const auto reg = chosenRegister();
    if (!reg) return;
    const auto slave = slaveAddress();
    if (!slave) return;
    // Taken from the hexadecimal mirrors, which setValueChange keeps between 00 and FF, while the
    // question below shows the decimal texts of the same values.
    const auto valueH = firstByte(stdText(edtSetvalue_H_Hex->text()));
    const auto valueL = firstByte(stdText(edtSetvalue_L_Hex->text()));
    if (!valueH || !valueL) return;
    const std::string ip = targetIp();
    if (!askYesNo("修改", modifyQuestion(stdText(cbbName->currentText()), stdText(edtSetvalue_H->text()), stdText(edtSetvalue_L->text()))))
        return;
    cm_.SendFrame(writeRequest(*slave, reg->first, reg->second, *valueH, *valueL), ip);
}

void TfrmMain::btnTestRstClick()
{
    if (!linkOpen()) {
        ShowMessage("请打开端口。");
        return;
    }
    // An earlier echo must not look like the answer to this command, so it goes even if the
    // question is then answered with No.
    clearTestFields();
    const auto slave = slaveAddress();
    if (!slave) return;
    const std::string ip = targetIp();
    if (!askYesNo("内阻测试", testQuestion(stdText(edtBatGroupId->currentText())))) return;
    // Register 01 DC and value F0 F0 are fixed; only the slave address, made from the unit and
    // group numbers, varies. The echo comes back through TCM::testEcho.
    cm_.SendFrame(writeRequest(*slave, 0x01, 0xDC, 0xF0, 0xF0), ip);
}

void TfrmMain::speedButton1Click()
{
    // A note in the status line stays until the next frame goes out or another note replaces it.
    lvReceive_Log->clear();
    lvSend_Log->clear();
}

void TfrmMain::bitBtn1Click() { close(); }

void TfrmMain::addLogRow(QTreeWidget* list, const LogRow& row)
{
    auto* item = new QTreeWidgetItem({qText(row.time), qText(row.ip), qText(row.length), qText(row.content)});
    if (!row.note.empty()) {
        // A datagram not used as the reply, or one that failed its CRC: red, the reason on hover
        // and in the status line.
        for (int c = 0; c < item->columnCount(); ++c) {
            item->setForeground(c, QColor(0xC0, 0, 0));
            item->setToolTip(c, qText(row.note));
        }
        lblStatus->setText(qText(row.note));
        // An address with its port must be readable whole: the port is what the note is about.
        const int need = list->fontMetrics().horizontalAdvance(qText(row.ip)) + 16;
        // Only ever widened, so a short address that follows does not cut off a longer one above
        // it.
        if (list->columnWidth(1) < need) list->setColumnWidth(1, need);
    }
    // The list owns the item from here on. It has to be in the list before scrollToItem can find
    // its place.
    list->addTopLevelItem(item);
    list->scrollToItem(item);
}

void TfrmMain::clearReadFields()
{
    for (QLineEdit* e : {edtSearchValue, edtSearchValue_H, edtSearchValue_L, edtRecv_H, edtRecv_L}) e->clear();
    // The marking belongs to the values, so it goes with them and empty fields carry no warning.
    markUnchecked({edtSearchValue, edtSearchValue_H, edtSearchValue_L, edtRecv_H, edtRecv_L}, lblReadMark, false);
}

void TfrmMain::clearTestFields()
{
    edtRst_H->clear();
    edtRst_L->clear();
    markUnchecked({edtRst_H, edtRst_L}, lblRstMark, false);
}

// Shows one reply in three forms. Bytes 01 and 2C appear as 01 and 2C, as 1 and 44, and joined as
// 1 * 256 + 44 = 300; the sum is an int, so even FF FF fits as 65535.
void TfrmMain::showReadReply(quint8 high, quint8 low, bool crcOk)
{
    edtRecv_H->setText(qText(Hex2(high)));
    edtRecv_L->setText(qText(Hex2(low)));
    edtSearchValue_H->setText(QString::number(high));
    edtSearchValue_L->setText(QString::number(low));
    edtSearchValue->setText(QString::number(high * 256 + low));
    // Set at every reply, so one with a good CRC also removes the marking left by a bad one.
    markUnchecked({edtSearchValue, edtSearchValue_H, edtSearchValue_L, edtRecv_H, edtRecv_L}, lblReadMark, !crcOk);
}

void TfrmMain::showTestEcho(quint8 high, quint8 low, bool crcOk)
{
    edtRst_H->setText(qText(Hex2(high)));
    edtRst_L->setText(qText(Hex2(low)));
    // As with a read reply, a bad CRC does not hold the values back but marks them, and the next
    // good echo clears the mark.
    markUnchecked({edtRst_H, edtRst_L}, lblRstMark, !crcOk);
}

}  // namespace ut
