/*
 * Declares the about dialog, whose revision label is publicly reachable.
 */
#pragma once
#include <QDialog>

class QLabel;

namespace bm {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
    QLabel* lblRev;
};

}  // namespace bm
