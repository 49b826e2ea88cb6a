#include "gui/message_box.h"

#include "gui/symbol_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

bool under_wine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// Wine (8.0 on X11) draws a new top-level window that lies wholly inside
// another of the program's windows as a black rectangle, frame and all,
// and keeps it so; one that reaches past that window draws as it should.
// Qt centres a box on its window, wholly inside it: under Wine the box is
// moved to reach past every window that would hold it.
QRect clear_of(const QRect& box, const QList<QRect>& windows, const QRect& screen)
{
    QRect holder;
    for (const QRect& window : windows) {
        if (window.contains(box))
            holder = holder.united(window);
    }
    if (holder.isNull())
        return box;
    constexpr int kPast = 24;
    QRect moved = box;
    if (holder.top() - kPast >= screen.top())
        moved.moveTop(holder.top() - kPast);
    else if (holder.bottom() + kPast <= screen.bottom())
        moved.moveBottom(holder.bottom() + kPast);
    else if (holder.left() - kPast >= screen.left())
        moved.moveLeft(holder.left() - kPast);
    else
        moved.moveRight(std::min(screen.right(), holder.right() + kPast));
    return moved;
}

class ItemBox : public QInputDialog {
public:
    using QInputDialog::QInputDialog;

protected:
    void showEvent(QShowEvent* event) override
    {
        QInputDialog::showEvent(event);
        keep_clear_of_other_windows(this);
    }
};

bool ask(QMessageBox& box, bool default_yes)
{
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(default_yes ? QMessageBox::Yes : QMessageBox::No);
    box.setText(plain_symbols(box.text()));
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void show_message_box(QWidget* parent, MessageKind kind, const QString& title, const QString& text)
{
    const QMessageBox::Icon icon = kind == MessageKind::information ? QMessageBox::Information
                                   : kind == MessageKind::warning   ? QMessageBox::Warning
                                                                    : QMessageBox::Critical;
    PlacedMessageBox box(icon, title, plain_symbols(text), QMessageBox::Ok, parent);
    box.exec();
}

bool ask_yes_no_box(QWidget* parent, const QString& title, const QString& text, bool default_yes)
{
    PlacedMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    return ask(box, default_yes);
}

bool ask_yes_no_box(QWidget* parent, const QString& title, const QString& text, bool default_yes,
                    const QString& check_text, bool& checked)
{
    PlacedMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    auto* check = new QCheckBox(check_text, &box);
    check->setChecked(checked);
    box.setCheckBox(check);
    const bool yes = ask(box, default_yes);
    checked = check->isChecked();
    return yes;
}

void keep_clear_of_other_windows(QWidget* window)
{
    if (!under_wine())
        return;
    QList<QRect> windows;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible())
            windows << other->frameGeometry();
    }
    const QRect frame = window->frameGeometry();
    const QRect placed = clear_of(frame, windows, window->screen()->availableGeometry());
    if (placed != frame)
        window->move(window->pos() + placed.topLeft() - frame.topLeft());
}

void PlacedMessageBox::showEvent(QShowEvent* event)
{
    // Placed and sized by now; the system window is shown after this.
    QMessageBox::showEvent(event);
    keep_clear_of_other_windows(this);
}

std::optional<int> choose_item_box(QWidget* parent, const QString& title, const QString& text, const QStringList& items)
{
    ItemBox box(parent);
    box.setWindowTitle(title);
    box.setLabelText(plain_symbols(text));
    box.setComboBoxItems(items);
    box.setComboBoxEditable(false);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    const int at = static_cast<int>(items.indexOf(box.textValue()));
    return at < 0 ? std::nullopt : std::optional<int>(at);
}
