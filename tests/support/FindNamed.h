#pragma once
// The widget of a window by its object name, as GUI tests find what they click and read.

#include <QObject>
#include <QString>
#include <gtest/gtest.h>

// The child of `parent` (searched at every depth) of type T named `name`; a missing one (or a
// missing parent) fails the test and gives null.
template <class T>
T* FindNamed(const QObject* parent, const char* name)
{
    T* w = parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}
