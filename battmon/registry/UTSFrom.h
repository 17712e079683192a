#pragma once
// TfrmTS "站点": the station dialog, add or modify mode by the caption of btnOK ("添加" / "修改").
#include <QDialog>

#include "registry/RecordStore.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace bm {

inline constexpr const char* kAddCaption = "添加";
inline constexpr const char* kModifyCaption = "修改";

class TfrmTS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTS(QWidget* parent = nullptr, RecordStore store = {});

    QLineEdit* edtTS_ID;
    QLineEdit* edtTS_Name;
    QRadioButton* rbCOM;
    QRadioButton* rbUDP;
    QComboBox* cbCOM;
    QComboBox* cbBPS;
    QLineEdit* edtTS_IP;
    QComboBox* cbPort;
    QLineEdit* edtCTRLM_Addr;
    QComboBox* cbEquiType;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // Modify mode, filled from a station; the number is shown disabled.
    void fillForModify(const TTSRecord& station);
    StationInput values() const;

public slots:
    void btnOKClick();
    void setSerialChoice(bool serial);

private:
    RecordStore store_;
};

}  // namespace bm
