#pragma once
#include <QWidget>

namespace bm {

// Borderless picture in the middle of the screen while the program starts.
class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget* parent = nullptr);
};

}  // namespace bm
