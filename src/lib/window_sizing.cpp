#include "lib/window_sizing.h"

#include <algorithm>

namespace kelbo {

LogicalSize first_run_window_size(double physical_width, double physical_height, double scale) {
    if (!(scale > 0)) scale = 1.0;
    return {std::min(std::max(physical_width / scale * 0.85, 1024.0), 1600.0),
            std::min(std::max(physical_height / scale * 0.85, 640.0), 1000.0)};
}

} // namespace kelbo
