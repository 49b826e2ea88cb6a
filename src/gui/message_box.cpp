/*
 * Runs a one-button message box on the stack and returns once the user has dismissed it; kinds
 * besides information and warning get the critical icon.
 */
#include "gui/message_box.h"

#include <QMessageBox>

void show_message_box(QWidget* parent, MessageKind kind, const QString& title, const QString& text)
{
    const QMessageBox::Icon icon = kind == MessageKind::information ? QMessageBox::Information
                                   : kind == MessageKind::warning   ? QMessageBox::Warning
                                                                    : QMessageBox::Critical;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}
