#pragma once

#include <QFont>
#include <QString>

class QGroupBox;
class QPushButton;
class QWidget;

// The looks the window's buttons take (colours in the window's style sheet).
namespace look {
inline constexpr const char* plain = "plain";
inline constexpr const char* start = "start";
inline constexpr const char* stop = "stop";
inline constexpr const char* toggle = "toggle";
} // namespace look

// Width in characters, measured in the average character width of the font.
int char_width(const QFont& font, int chars);

// A button of one of the looks above; reached by Tab, not by a click.
QPushButton* styled_button(const QString& text, const char* button_look, const QFont& font, QWidget* parent);

// A section's titled frame: one space on each side of the words.
QGroupBox* section_frame(const QString& words, const char* name, QWidget* parent);

// `child` inside a cell of its own with the given margins.
QWidget* padded(QWidget* parent, QWidget* child, int left, int top, int right, int bottom, Qt::Alignment align = {});
