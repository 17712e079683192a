#pragma once
// TfrmSelectBatteryGroup "选择电池组": lists every group; OK makes the chosen one current
// (CurTSID, CurGroupID, CurGroup, its register profile) and then does what SelectMode asks,
// through the picker hooks (GroupPicker.h).
#include <QDialog>

#include "registry/GroupPicker.h"
#include "registry/RecordStore.h"

class QPushButton;
class QTreeWidget;

namespace bm {

class TfrmSelectBatteryGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectBatteryGroup(QWidget* parent = nullptr, RecordStore store = {},
                                    const PickerHooks& hooks = pickerHooks());

    QTreeWidget* lvTSBattery;
    QPushButton* btnOK;
    QPushButton* btnCancel;

public slots:
    void FormActivate();
    void btnOKClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    RecordStore store_;
    PickerHooks hooks_;
};

}  // namespace bm
