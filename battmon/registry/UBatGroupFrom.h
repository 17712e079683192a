#pragma once
// TfrmBatGroup "电池组": the battery-group dialog, add or modify mode by the caption of btnOK.
#include <QDialog>

#include "registry/RecordStore.h"

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace bm {

class TfrmBatGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBatGroup(QWidget* parent = nullptr, RecordStore store = {});

    QTabWidget* pgcGroup;
    // "常规"
    QLineEdit* edtBatGroupID;
    QLineEdit* edtBatGroupName;
    QLineEdit* edtBrand;
    QLineEdit* edtModel;
    QDateTimeEdit* depGoUseDate;
    QLineEdit* edtBatCount;
    QLineEdit* edtBatTemperatureCount;
    QLineEdit* edtTieBarRSTCount;
    QLineEdit* edtRCapCount;
    QLineEdit* edtBatCap;
    QPlainTextEdit* mmoRemark;
    // "站点", all read-only
    QLineEdit* edtTS_ID;
    QLineEdit* edtTS_Name;
    QLineEdit* edtTS_IP;
    QComboBox* cbPort;
    QComboBox* cbBPS;
    QLineEdit* edtCTRLM_Addr;
    QComboBox* cbEquiType;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // Add mode for a station: its number, name and link settings; the date is now.
    void fillForAdd(std::int32_t tsId, const std::string& tsName, const TTSRecord& station);
    // Modify mode: the station's number and name, the group as stored; station fields and
    // the group number disabled.
    void fillForModify(std::int32_t tsId, const std::string& tsName, const TBatGroupRecord& group);
    GroupInput values() const;

public slots:
    void btnOKClick();

private:
    void showStation(const TTSRecord& station);
    RecordStore store_;
};

}  // namespace bm
