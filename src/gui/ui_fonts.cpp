/*
 * Builds a QFont from an ordered list of families, so that a later name serves where an earlier
 * one is not installed, then sets point size and weight.
 */
#include "gui/ui_fonts.h"

#include <QStringList>

QFont ui_font(UiFamily family, int points, bool bold)
{
    QStringList families;
    QFont::Weight weight = bold ? QFont::Bold : QFont::Normal;
    switch (family) {
    case UiFamily::SegoeUI:
        families = {"Segoe UI", "DejaVu Sans", "IPAPGothic"};
        break;
    case UiFamily::SegoeUISemibold:
        families = {"Segoe UI Semibold", "Segoe UI", "DejaVu Sans", "IPAPGothic"};
        // Without bold the weight is still DemiBold, so a fallback such as DejaVu Sans is not
        // asked for at Normal weight.
        if (!bold)
            weight = QFont::DemiBold;
        break;
    case UiFamily::YuGothicUI:
        families = {"Yu Gothic UI", "IPAPGothic", "IPAGothic", "Noto Sans CJK JP"};
        break;
    case UiFamily::Consolas:
        families = {"Consolas", "DejaVu Sans Mono", "IPAGothic"};
        break;
    }
    QFont font;
    font.setFamilies(families);
    font.setPointSize(points);
    font.setWeight(weight);
    if (family == UiFamily::Consolas)
        font.setStyleHint(QFont::Monospace);
    return font;
}
