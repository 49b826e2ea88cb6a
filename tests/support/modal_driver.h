#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on the next application-modal window once its event loop runs. A
// window the action leaves open is closed, so a fault fails a test instead
// of hanging it; `seen` tells whether a modal window appeared at all.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> action) : action_(std::move(action))
    {
        QTimer::singleShot(0, [this] { run(); });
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
};
