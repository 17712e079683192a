/*
 * Builds a one-field dialog for a title and, on OK, hands the text to the RecordStore; the dialog
 * closes as accepted only when that write reports success.
 */
#include "registry/UTotalInfo.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "platform/Dialogs.h"
#include "registry/Conversions.h"
#include "registry/RegistryUi.h"

namespace bm {

TfrmTotalInfo::TfrmTotalInfo(QWidget* parent, RecordStore store) : QDialog(parent), store_(std::move(store))
{
    setWindowTitle("总体信息");
    edtTitle = new QLineEdit;
    edtTitle->setMinimumWidth(360);
    btnOK = new QPushButton("确定");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("取消");
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow("标题:", edtTitle);
    auto* tabs = new QTabWidget;
    tabs->addTab(page, "常规");
    layOutDialog(this, tabs, {btnOK, btnCancel});
    connect(btnOK, &QPushButton::clicked, this, &TfrmTotalInfo::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmTotalInfo::btnOKClick()
{
    // Trimming serves the test alone: a title of blanks is refused, while " A " goes to WriteTitle
    // with its blanks.
    if (trim(stdText(edtTitle->text())).empty()) {
        showInfo(kPromptCaption, "标题不能为空。");
        return;
    }
    // A false result leaves the dialog open with the typed text in place.
    if (store_.WriteTitle(stdText(edtTitle->text()))) accept();
}

}  // namespace bm
