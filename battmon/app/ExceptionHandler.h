#pragma once
// Exceptions that no window handles end here: one line in the global log, nothing on screen.
#include <exception>
#include <string>

class QObject;

namespace bm {

// "ClassName:<class>,<message>", or the message alone when no object is known.
std::string unhandledExceptionText(const char* className, const std::string& message);

// Writes the line for the exception in flight (or in ep) raised while `sender` handled an event.
void logUnhandledException(const QObject* sender, std::exception_ptr ep);

}  // namespace bm
