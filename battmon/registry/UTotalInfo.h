/*
 * Declares a dialog that edits one title and keeps its own RecordStore, taken by value, to write
 * it when OK is clicked.
 */
#pragma once
// TfrmTotalInfo "总体信息": the installation title.
#include <QDialog>

#include "registry/RecordStore.h"

class QLineEdit;
class QPushButton;

namespace bm {

class TfrmTotalInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTotalInfo(QWidget* parent = nullptr, RecordStore store = {});

    QLineEdit* edtTitle;
    QPushButton* btnOK;
    QPushButton* btnCancel;

public slots:
    void btnOKClick();

private:
    RecordStore store_;
};

}  // namespace bm
