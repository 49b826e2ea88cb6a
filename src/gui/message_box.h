#pragma once

#include <QString>

#include <functional>

class QWidget;

// The kinds of box the window shows, and a seam for them so tests need no
// person.
enum class MessageKind { information, warning, error };
using ShowMessage = std::function<void(MessageKind kind, const QString& title, const QString& text)>;

// Every box of the program comes from here, so each one draws as the
// windows do on every system (see message_box.cpp), and its symbols too.

// A modal box over `parent`.
void show_message_box(QWidget* parent, MessageKind kind, const QString& title, const QString& text);

// A question with Yes and No; true for Yes. `default_yes`: what Enter answers.
bool ask_yes_no_box(QWidget* parent, const QString& title, const QString& text, bool default_yes);

// The same with a check box under the text (`check_text`); its state at the
// answer goes to `checked`.
bool ask_yes_no_box(QWidget* parent, const QString& title, const QString& text, bool default_yes,
                    const QString& check_text, bool& checked);
