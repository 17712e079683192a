#pragma once
// A window's parts by object name, as a user's tools and the window's own layout see them: tests
// keep to what a window shows rather than to its members. A missing name fails the test.
#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <stdexcept>

namespace bmtest {

template <class T>
T* named(const QObject& root, const QString& name)
{
    auto* found = root.findChild<T*>(name);
    if (!found) {
        const std::string what = "no " + name.toStdString() + " under " + root.objectName().toStdString();
        ADD_FAILURE() << what;
        throw std::runtime_error(what);
    }
    return found;
}

}  // namespace bmtest
