#pragma once

#include <QString>

#include <functional>

class QWidget;

// The kinds of box the window shows, and a seam for them so tests need no
// person.
enum class MessageKind { information, warning, error };
using ShowMessage = std::function<void(MessageKind kind, const QString& title, const QString& text)>;

// A modal box over `parent`.
void show_message_box(QWidget* parent, MessageKind kind, const QString& title, const QString& text);
