/*
 * Wraps Qt's event delivery in a catch-all, so exceptions from handlers do not unwind through the
 * event loop.
 */
#include "app/TApplication.h"

#include "app/ExceptionHandler.h"

namespace bm {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // std::current_exception holds the exception only while this handler runs.
        logUnhandledException(receiver, std::current_exception());
        return false;
    }
}

}  // namespace bm
