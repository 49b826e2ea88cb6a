#include "gui/progress_bar.h"

#include "gui/progress_canvas.h"

#include <algorithm>

CanvasProgressBarProxy::CanvasProgressBarProxy(ProgressCanvas* canvas) : canvas(canvas) {}

void CanvasProgressBarProxy::set(const std::string& key, double value)
{
    if (key == "maximum") {
        max_val = std::max(1.0, value);
    } else if (key == "value") {
        current_val = value;
        update_bar();
    }
}

double CanvasProgressBarProxy::get(const std::string& key) const
{
    if (key == "maximum")
        return max_val;
    if (key == "value")
        return current_val;
    return 0;
}

void CanvasProgressBarProxy::configure(std::optional<double> maximum, std::optional<double> value)
{
    if (maximum)
        max_val = std::max(1.0, *maximum);
    if (value) {
        current_val = *value;
        update_bar();
    }
}

void CanvasProgressBarProxy::update_bar()
{
    canvas->delete_tag("bar_chunk");
    canvas->delete_tag("bar_highlight");
    if (current_val <= 0)
        return;
    double ratio = std::min(1.0, current_val / max_val);
    int width = static_cast<int>(kFullWidth * ratio);
    if (width > 0) {
        canvas->create_rectangle(1, 1, width, 19, QColor(0x00, 0x66, 0xFF), "bar_chunk");
        canvas->create_rectangle(1, 1, width, 6, QColor(0x66, 0xA3, 0xFF), "bar_highlight");
    }
}
