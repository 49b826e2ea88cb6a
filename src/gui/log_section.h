#pragma once

#include <QGroupBox>

class LogPane;

// The log section "システム実行ログ": the read-only pane the operation log
// writes to.
class LogSection : public QGroupBox {
    Q_OBJECT
public:
    explicit LogSection(QWidget* parent = nullptr);

    LogPane& pane() { return *log; }

private:
    LogPane* log = nullptr;
};
