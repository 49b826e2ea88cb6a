#pragma once

#include <QWidget>

// A named widget inside a window section; a missing one ends the test
// program, as the test could not go on without it.
template <class T = QWidget>
T* part(const QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no widget named %s", name);
    return found;
}
