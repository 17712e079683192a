#pragma once
#include <QApplication>

namespace bm {

// The application object: every event handler runs inside notify, so an exception that a
// handler lets through is caught here and written to the global log instead of ending the
// program.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace bm
