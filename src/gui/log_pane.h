#pragma once

#include "data/log_sink.h"

#include <QPlainTextEdit>

#include <thread>

// The log pane: a read-only scrolling text area that takes log lines from any thread.
// Lines from other threads are posted to the GUI thread and appended there
// in posting order.
class LogPane : public QPlainTextEdit, public LogSink {
    Q_OBJECT
public:
    explicit LogPane(QWidget* parent = nullptr);

    void append_line(const std::string& line) override;

private:
    void append_now(const QString& line);

    std::thread::id gui_thread; // the thread that made the pane
};
