#include "gui/log_pane.h"

#include "gui/symbol_text.h"

#include <QScrollBar>
#include <QTextCursor>

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent), gui_thread(std::this_thread::get_id())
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
    // Told apart by the thread's id: QThread::currentThread() would make
    // every calling thread a Qt thread of its own, which Qt on Windows ends
    // from a watcher thread of its own when the calling thread ends.
    if (std::this_thread::get_id() == gui_thread)
        append_now(text);
    else
        QMetaObject::invokeMethod(this, [this, text] { append_now(text); }, Qt::QueuedConnection);
}

void LogPane::append_now(const QString& line)
{
    // A cursor of our own: the operator's cursor and selection stay put.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(plain_symbols(line) + '\n');
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
