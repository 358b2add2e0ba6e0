// The 40 x 20 dirty-cell grid of a sprite target, the frame-rate limit and the view arithmetic.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vk {

constexpr int kCellWidth = 40;
constexpr int kCellHeight = 20;

struct DirtyRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The cells of one target page; a cell covers 40 x 20 pixels (narrower at the page's edges).
struct DirtyGrid {
  int page_width = 0, page_height = 0;
  int cols = 0, rows = 0;
  bool dirty = false;
  std::vector<uint8_t> cells;  // cols x rows, row by row, 1 for a dirty cell

  void Reset(int width, int height);
  // Marks every cell the rectangle touches.
  void Mark(int x, int y, int width, int height);
  void MarkAll() { Mark(0, 0, page_width, page_height); }
  bool CellDirty(int col, int row) const { return cells[static_cast<size_t>(row) * cols + col] != 0; }
  int DirtyCount() const;

  // Takes the dirty runs row by row from the top, each row from the left: a dirty cell
  // starts a run that takes in the following dirty cells of the row. Each run is handed
  // to fn as its pixel rectangle and its cells are cleared. The flag is cleared first.
  template <typename F>
  void TakeRuns(F&& fn) {
    if (!dirty) return;
    dirty = false;
    for (int r = 0; r < rows; ++r) {
      uint8_t* row = cells.data() + static_cast<size_t>(r) * cols;
      for (int c = 0; c < cols;) {
        if (!row[c]) {
          // Clean cells are passed eight at a time.
          uint64_t word;
          if (c + 8 <= cols && (std::memcpy(&word, row + c, 8), word == 0))
            c += 8;
          else
            ++c;
          continue;
        }
        int first = c;
        while (c < cols && row[c]) row[c++] = 0;
        DirtyRect run;
        run.x = first * kCellWidth;
        run.y = r * kCellHeight;
        run.width = c * kCellWidth - run.x;
        run.height = kCellHeight;
        if (run.x + run.width > page_width) run.width = page_width - run.x;
        if (run.y + run.height > page_height) run.height = page_height - run.y;
        fn(run);
      }
    }
  }
};

// Frame-rate limit: the setting limited to 1 ... 80 frames per second, as a minimum interval.
int FrameRateLimit(int max_fps_setting);
inline int FrameInterval(int max_fps_setting) { return 1000 / FrameRateLimit(max_fps_setting); }

// The view of the front buffer in the window.
struct ViewGeometry {
  int view_width = 0, view_height = 0;  // page pixels shown
  int scroll_x = 0, scroll_y = 0;       // page point at the picture's top-left
  int scale_x = 1000, scale_y = 1000;   // thousandths
  int display_offset_x = 0, display_offset_y = 0;
  int script_offset_x = 0, script_offset_y = 0;
  int menu_offset = 0;

  bool Scaled() const { return scale_x != 1000 || scale_y != 1000; }
  bool Margins() const {
    return display_offset_x != 0 || display_offset_y != 0 || script_offset_x != 0 || script_offset_y != 0;
  }
  int64_t OffsetX() const { return int64_t(display_offset_x) + script_offset_x; }
  int64_t OffsetY() const { return int64_t(display_offset_y) + script_offset_y; }
  // Size of the scaled buffer (the view size times the scale).
  int ScaledWidth() const { return static_cast<int>(static_cast<int64_t>(view_width) * scale_x / 1000); }
  int ScaledHeight() const { return static_cast<int>(static_cast<int64_t>(view_height) * scale_y / 1000); }

  // Input coordinates: window to page and back (integer arithmetic; the menu offset is not part of it).
  int WindowToPageX(int x) const;
  int WindowToPageY(int y) const;
  int PageToWindowX(int x) const;
  int PageToWindowY(int y) const;

  // Top-left of the picture (front buffer or scaled buffer) in the window's client area.
  int PictureLeft() const;
  int PictureTop() const;

  // Presenting a front-buffer rectangle without a scaled buffer: the window rectangle.
  DirtyRect WindowRectUnscaled(const DirtyRect& r) const;
  // With a scaled buffer: the rectangle of the scaled buffer to rescale (before clipping).
  DirtyRect ScaledRect(const DirtyRect& r) const;
  // The window rectangle showing a rectangle of the scaled buffer.
  DirtyRect WindowRectOfScaled(const DirtyRect& s) const;
};

// The view scale of set_view_zoom: factor x 1000, truncated, made even.
int ZoomScale(float factor);

}  // namespace vk
