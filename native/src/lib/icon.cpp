/*
 * Computes an RGBA picture pixel by pixel from each pixel's distance to the centre.
 */
#include "lib/icon.h"

#include <algorithm>
#include <cmath>

namespace app {

shell::Icon draw_app_icon(int size) {
  shell::Icon icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  // Columns of a 32-pixel icon run from 0 to 31, so the middle is 15.5.
  const double centre = size / 2.0 - 0.5;
  const double scale = size / 32.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x - centre, y - centre);
      std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      const double alpha = std::clamp(centre - d, 0.0, 1.0);  // one pixel of smoothing at the edge
      // Radii are given for 32 pixels; at 64 the ring lies between 18 and 22.
      const bool ring = d > 9.0 * scale && d < 11.0 * scale;
      p[0] = 0xFF;
      p[1] = ring ? 0xFC : 0x6B;
      p[2] = ring ? 0xF7 : 0x6B;
      p[3] = static_cast<std::uint8_t>(alpha * 255);
    }
  }
  return icon;
}

}  // namespace app
