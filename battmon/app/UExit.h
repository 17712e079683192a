#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace bm {

// Exit confirmation: "确定" only with a remark that is more than blanks and line breaks. The
// remark is not kept anywhere.
class TfrmExit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExit(QWidget* parent = nullptr);

    QPlainTextEdit* mmoRemark;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void mmoRemarkChange();
};

}  // namespace bm
