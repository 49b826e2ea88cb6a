#pragma once

#include <optional>
#include <string>

class ProgressCanvas;

// Offers the interface of an ordinary progress bar (a maximum and a value)
// and draws the bar on a canvas, always 750 pixels wide when full.
class CanvasProgressBarProxy {
public:
    static constexpr int kFullWidth = 750;

    explicit CanvasProgressBarProxy(ProgressCanvas* canvas);

    void set(const std::string& key, double value);   // "maximum" or "value"
    double get(const std::string& key) const;          // 0 for any other key
    void configure(std::optional<double> maximum, std::optional<double> value = std::nullopt);
    void config(std::optional<double> maximum, std::optional<double> value = std::nullopt)
    {
        configure(maximum, value);
    }
    void update_bar();

    ProgressCanvas* canvas;
    double max_val = 100;
    double current_val = 0;
};
