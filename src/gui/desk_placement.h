#pragma once

class QWidget;

// Where the results window goes when a run opens it: beside the main
// window, both whole on the screen with their frames, so 停止, the line
// states, the log's end and the results are in sight at once and a box
// over either window hides nothing. A place the operator gave the results
// window is kept while it overlaps neither the main window nor the screen's
// edge.
namespace desk_placement {

// The narrowest the results window may become beside the main window.
inline constexpr int kNarrowestResults = 480;

void side_by_side(QWidget& main_window, QWidget& results_window);

} // namespace desk_placement
