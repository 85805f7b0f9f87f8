#pragma once

#include <QWidget>

#include <cstdio>

namespace tessary::test {

/// The child widget of that object name; a test that asks for one the form lacks stops at once.
template<typename T> T* findWidget(const QWidget& window, const char* name)
{
    T* w = window.findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

} // namespace tessary::test
