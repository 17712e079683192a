#pragma once
// TfrmMain: the tool's only window. Thin: it holds the controls, applies the edit rules of
// ValueEdits and forwards commands to the link TCM; the catalogue comes from TDM.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "DataModule.h"
#include "uCM.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;
class QWindow;

namespace ut {

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    TfrmMain(TDM& dm, TCM& cm, QWidget* parent = nullptr);

    // Link panel
    QLineEdit* edtControlIP;
    QComboBox* edtControlId;
    QComboBox* edtBatGroupId;
    QPushButton* btnOpen;
    QPushButton* btnClose;
    QTabWidget* pgcMain;
    // Page "参数设置"
    QComboBox* cbbName;
    QComboBox* cbbAddr_H;  // hidden, parallel to cbbName
    QComboBox* cbbAddr_L;  // hidden, parallel to cbbName
    QLineEdit* edtAddr_Hex;
    QLineEdit* edtAddr_DEC;
    QLineEdit* edtSearchValue;
    QLineEdit* edtSearchValue_H;
    QLineEdit* edtSearchValue_L;
    QLineEdit* edtRecv_H;
    QLineEdit* edtRecv_L;
    QLabel* lblReadMark;  // shown while the values above come from a reply that failed its CRC
    QPushButton* btnSearch;
    QLineEdit* edtSetvalue_H;
    QLineEdit* edtSetvalue_L;
    QLineEdit* edtSetvalue_H_Hex;
    QLineEdit* edtSetvalue_L_Hex;
    QPushButton* btnModify;
    // Page "内阻测试"
    QPushButton* btnTestRst;
    QLineEdit* edtRst_H;
    QLineEdit* edtRst_L;
    QLabel* lblRstMark;  // as lblReadMark, for the echo of the test command
    // Page "通讯记录"
    QTreeWidget* lvReceive_Log;
    QTreeWidget* lvSend_Log;
    QPushButton* clearLogButton;
    // Bottom
    QPushButton* closeButton;
    QLabel* lblRevision;
    QLabel* lblStatus;  // what the last reply could not be checked or used for; empty when all is well

    // Window activation: reload the catalogue (the register shown stays chosen if the list still
    // holds it), show "参数设置".
    void FormActivate();
    void LoadCatalogue();

    void btnOpenClick();
    void btnCloseClick();
    void btnSearchClick();
    void btnModifyClick();
    void btnTestRstClick();
    void speedButton1Click();
    void bitBtn1Click();
    void cbbNameChange(int index);

    // The link counts as open while the open button is disabled.
    bool linkOpen() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildLinkPanel(QVBoxLayout* top);
    QWidget* buildParameterPage();
    QWidget* buildTestPage();
    QWidget* buildLogPage();
    void setValueChange(QLineEdit* edit, QLineEdit* mirror, bool highByte);
    void addLogRow(QTreeWidget* list, const LogRow& row);
    void showReadReply(quint8 high, quint8 low, bool crcOk);
    void showTestEcho(quint8 high, quint8 low, bool crcOk);
    void clearReadFields();
    void clearTestFields();
    void focusWindowChanged(QWindow* w);
    // The slave address from the unit and group texts; nullopt (after the message for missing
    // link data) when they give none.
    std::optional<std::uint8_t> slaveAddress();
    // The address bytes of the chosen register; nullopt when none is chosen.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> chosenRegister() const;
    std::string targetIp() const;

    TDM& dm_;
    TCM& cm_;
    bool shownOnce_ = false;
    bool ownWindowHadFocus_ = false;
};

}  // namespace ut
