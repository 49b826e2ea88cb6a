#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// The modal window as the class a test expects; anything else ends the test
// program, since the test would otherwise drive the wrong window.
template <class Window>
Window* modal_as(QWidget* modal)
{
    auto* window = qobject_cast<Window*>(modal);
    if (!window)
        qFatal("the modal window is not the expected one");
    return window;
}

// Acts on the next application-modal window once its event loop runs. A
// window the action leaves open is closed, so a fault fails a test instead
// of hanging it; `seen` tells whether a modal window appeared at all. The
// timer dies with the driver, so a driver whose window never came does not
// act on a later one.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> action) : action_(std::move(action))
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { run(); });
        timer_.start(0);
    }

    bool seen = false;
    bool left_open = false;

private:
    void run()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seen = true;
        action_(modal);
        if (QApplication::activeModalWidget() == modal && modal->isVisible()) {
            left_open = true;
            modal->close();
        }
    }

    std::function<void(QWidget*)> action_;
    QTimer timer_;
};
