#pragma once

#include <QString>

// The operator texts carry emoji and symbols (🚪, 🔄, ⚠️, ➔ ...). A system
// without a font for one (Windows without Segoe UI Emoji, Wine) draws a box,
// and asking the fonts whether they have one loads every fallback font (a
// broken one under Wine takes the program down). So the window shows each
// as a plain symbol from JIS X 0208, which every Japanese font covers; the
// log file keeps the text as written.
QString plain_symbols(const QString& text);
