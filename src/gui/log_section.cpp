/*
 * Builds the titled log box around a LogPane, which is its child and is handed out through pane().
 */
#include "gui/log_section.h"

#include "gui/log_pane.h"
#include "gui/ui_fonts.h"

#include <QFontMetrics>
#include <QVBoxLayout>

LogSection::LogSection(QWidget* parent) : QGroupBox(" システム実行ログ ", parent)
{
    setObjectName("log_frame");
    setProperty("section", true);
    setFont(ui_font(UiFamily::SegoeUI, 10, true));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    log = new LogPane(this);
    log->setObjectName("log");
    log->setAccessibleName("システム実行ログ");
    log->setFont(ui_font(UiFamily::Consolas, 10, true));
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFontMetrics metrics(log->font());
    log->setMinimumWidth(0);
    // Room for seven lines: a line spacing of 15 and a frame of 1 give 105 + 2 + 8 = 115 pixels.
    log->setFixedHeight(metrics.lineSpacing() * 7 + 2 * log->frameWidth() + 8);
    layout->addWidget(log);
}
