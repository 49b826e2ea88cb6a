/*
 * Builds a titled group box whose one-column grid stacks a counter text, a progress bar and the
 * line state view. show_progress feeds the same two numbers to the text and the bar, so both
 * change together, while show_line_state hands its arguments straight to the line view. The
 * widgets are made once in the constructor and belong to their Qt parents.
 */
#include "gui/progress_section.h"

#include "gui/line_state_view.h"
#include "gui/progress_bar.h"
#include "gui/section_style.h"
#include "gui/ui_fonts.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

ProgressSection::ProgressSection(QWidget* parent) : QGroupBox(" 稼働進捗ステータス ", parent)
{
    setObjectName("progress_frame");
    setProperty("section", true);
    setFont(ui_font(UiFamily::SegoeUI, 10, true));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(15, 10, 15, 10);
    auto* inner = new QFrame(this);
    inner->setObjectName("progress_inner");
    outer->addWidget(inner);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(0, 1);

    progress_label = new QLabel("0 / 0", inner);
    progress_label->setObjectName("progress_label");
    progress_label->setFont(ui_font(UiFamily::Consolas, 11, true));
    grid->addWidget(padded(inner, progress_label, 2, 0, 2, 6, Qt::AlignLeft), 0, 0);

    progress = new ProgressBar(inner);
    progress->setObjectName("progress");
    auto* bar_cell = new QWidget(inner);
    auto* bar_layout = new QHBoxLayout(bar_cell);
    bar_layout->setContentsMargins(0, 2, 0, 5);
    bar_layout->addWidget(progress);
    grid->addWidget(bar_cell, 1, 0);

    lines = new LineStateView(inner);
    grid->addWidget(lines, 2, 0);
}

void ProgressSection::show_progress(int shown, int total)
{
    progress_label->setText(QString("%1 / %2").arg(shown).arg(total));
    // The bar takes the total first, the reverse of this method's own order: for 3 of 10 the label
    // reads "3 / 10" and the call is set_progress(10, 3).
    progress->set_progress(total, shown);
}

QString ProgressSection::progress_text() const
{
    return progress_label->text();
}

void ProgressSection::show_line_state(int line, const LineState& state)
{
    lines->show_state(line, state);
}
