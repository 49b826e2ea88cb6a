#include "gui/log_pane.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QThread>

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent)
{
    // The operator reads and copies here; typing and Tab belong elsewhere.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
}

void LogPane::append_line(const std::string& line)
{
    QString text = QString::fromStdString(line);
    if (QThread::currentThread() == thread())
        append_now(text);
    else
        QMetaObject::invokeMethod(this, [this, text] { append_now(text); }, Qt::QueuedConnection);
}

void LogPane::append_now(const QString& line)
{
    // A cursor of our own: the operator's cursor and selection stay put.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(line + '\n');
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
