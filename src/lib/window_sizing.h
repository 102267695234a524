#pragma once
// First-run size of the main window: 85 % of the primary monitor in logical units, clamped.

namespace kelbo {

struct LogicalSize {
    double width, height;
};

// `physical_width`/`physical_height` are the monitor's full size in physical pixels, `scale` its
// scale factor.
LogicalSize first_run_window_size(double physical_width, double physical_height, double scale);

} // namespace kelbo
