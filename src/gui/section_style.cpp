/*
 * Small factories that give buttons, section frames and padded cells a common look, marking
 * buttons and frames with properties a style sheet can select on.
 */
#include "gui/section_style.h"

#include "gui/ui_fonts.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

int char_width(const QFont& font, int chars)
{
    // With an average width of 7 pixels, 18 characters give 126.
    return QFontMetrics(font).averageCharWidth() * chars;
}

QPushButton* styled_button(const QString& text, const char* button_look, const QFont& font, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("look", button_look);
    button->setFont(font);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QGroupBox* section_frame(const QString& words, const char* name, QWidget* parent)
{
    auto* frame = new QGroupBox(" " + words + " ", parent);
    frame->setObjectName(name);
    frame->setProperty("section", true);
    frame->setFont(ui_font(UiFamily::SegoeUI, 10, true));
    return frame;
}

QWidget* padded(QWidget* parent, QWidget* child, int left, int top, int right, int bottom, Qt::Alignment align)
{
    auto* cell = new QWidget(parent);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(left, top, right, bottom);
    // The layout moves the child into the cell, whatever its parent was; without an alignment the
    // child fills the cell.
    layout->addWidget(child, 0, align);
    return cell;
}
