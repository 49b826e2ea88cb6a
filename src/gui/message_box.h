#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// One of the items, by its index; nothing when cancelled.
std::optional<int> choose_item_box(QWidget* parent, const QString& title, const QString& text, const QStringList& items);

// Under Wine, moves a window that is being shown so that it does not lie
// wholly inside another of the program's windows (see message_box.cpp).
// Every dialog calls it from its showEvent, after its own placement.
void keep_clear_of_other_windows(QWidget* window);

// A box with buttons of its own, placed as every box is. (Not "MessageBox":
// windows.h makes that a macro.)
class PlacedMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override;
};
