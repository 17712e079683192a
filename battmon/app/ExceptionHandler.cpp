/*
 * Turns an exception into one line of text for the global log, prefixed with the class of the
 * receiving object if there is one.
 */
#include "app/ExceptionHandler.h"

#include <QMetaObject>
#include <QObject>

#include "platform/OperationLogs.h"

namespace bm {

std::string unhandledExceptionText(const char* className, const std::string& message)
{
    if (!className || !*className) return message;
    return std::string("ClassName:") + className + "," + message;
}

void logUnhandledException(const QObject* sender, std::exception_ptr ep)
{
    std::string message;
    // An exception_ptr can only be read by rethrowing it; a null one skips to the fixed text.
    try {
        if (ep) std::rethrow_exception(ep);
        message = "unknown exception";
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown exception";
    }
    WriteGlobalLog(unhandledExceptionText(sender ? sender->metaObject()->className() : nullptr, message));
}

}  // namespace bm
