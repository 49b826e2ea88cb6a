#pragma once

#include <QFont>

// The window's fonts. The Windows families are used when present; on other
// systems installed stand-ins take their place (Japanese needs IPA fonts,
// otherwise the text renders as empty boxes).
enum class UiFamily { SegoeUI, SegoeUISemibold, YuGothicUI, Consolas };

QFont ui_font(UiFamily family, int points, bool bold = false);
