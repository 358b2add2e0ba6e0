// Frame presentation: sprite targets with their dirty grids, the frame update, composition, the view and painting.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/page.h"
#include "graphics/present_grid.h"

namespace vk {

// One record per page that sprites are drawn onto; the front buffer always has one.
struct SpriteTarget {
  uint32_t page = 0;
  int32_t refs = 0;  // live sprites drawing onto the page, plus 1 while it is the front buffer
  bool persistent = false;
  DirtyGrid grid;
};

// Installs the dirty handler and the front-buffer seam. Called by InitSprites.
void InitPresentation();

SpriteTarget* FindTarget(uint32_t page);
SpriteTarget* AcquireTarget(Page* page);  // refs + 1, creating the target at the front of the list
void ReleaseTargetRef(uint32_t page);
void ForgetTargetPage(Page* page);  // the page is being freed
void DeleteUnusedTargets();         // refs 0 and not persistent
void MarkTargetsPersistent();
int TargetCount();
const std::vector<SpriteTarget*>& TargetList();  // front to back
void FreeAllTargets();
// The presentation part of the graphics reset.
void ResetPresentation();

// The dirty handler of pages: grid cells, then propagation through the sprites.
void MarkDirtyAndPropagate(Page* page, const Rect& rect);

// Frame rate limit and the frame update.
bool FrameDue(bool force);
void FrameUpdate();
// Milliseconds until the frame update has work to do: -1 while a frame would change
// nothing (no dirty cell, no sprite step pending, no target to delete, nothing presented),
// else the time until the next frame is due (0 when it is due now).
int FrameDeadline();
// Composes the dirty runs of one target (presenting them when it is the front buffer).
void ComposeTarget(SpriteTarget* target);
// Draws the sprites of the target page over r, bottom to top.
void ComposeRect(Page* target, const Rect& r);
// Draws one sprite part as the composition does (per source/target alpha case). Writes
// pixels only; the caller reports the area.
void DrawSpritePart(const Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int32_t t);
// The same with the alpha pages already looked up (AlphaPage of src and of dst).
void DrawSpritePart(const Page* src, const Page* src_alpha, Rect sr, Page* dst, Page* dst_alpha, int32_t dx, int32_t dy,
                    int32_t t);

// The clocks the frame update reads; tests replace them. Null restores the engine's own.
void SetPresentationClocks(uint32_t (*system_ms)(), int32_t (*script_ms)());
// MAX_FPS as read from the settings (default 1000); tests set it directly.
void SetMaxFps(int value);

// Draw lock: while not 0 nothing is marked dirty and no frame is composed.
int32_t DrawLockCount();
void DrawLock();
void DrawUnlock();

// The view.
const ViewGeometry& View();
void SetClientArea(int32_t width, int32_t height);  // CLIENT_WIDTH x CLIENT_HEIGHT
int32_t ClientAreaWidth();
int32_t ClientAreaHeight();
void SetView(int32_t scroll_x, int32_t scroll_y, int32_t width, int32_t height, int32_t scale_x, int32_t scale_y);
void SetScriptOffsets(int32_t x, int32_t y);
void SetDisplayOffsets(int32_t x, int32_t y);
void SetMenuOffset(int32_t height);
void SetViewZoom(float factor);
Page* ScaledBuffer();  // null while the scale is 1000 x 1000
// Input coordinates (window client pixels to front-buffer pixels and back).
void WindowToPage(int32_t* x, int32_t* y);
void PageToWindow(int32_t* x, int32_t* y);

// Presents a composed rectangle of the front buffer (collected until the frame ends).
void PresentRect(const Rect& r);
// Sends what was presented to the window.
void FlushPresentation();
// Paints the whole window picture (white without a front buffer, margins, the grey band, the picture).
void PaintWindow();
// The window picture kept for offset, scrolled and scaled views (client size, blue-green-red).
const std::vector<uint8_t>& WindowPictureBuffer();

// Where presented pixels go: the platform window by default; tests capture them.
using PresentSink = void (*)(const uint8_t* pixels, int width, int height, int stride, const DirtyRect* rects,
                             int count);
void SetPresentSink(PresentSink sink);

// Counters for the idle-cost checks and the benchmarks.
struct PresentStats {
  uint64_t frames = 0;           // frame updates
  uint64_t runs = 0;             // composed runs
  uint64_t composed_pixels = 0;  // pixels of composed runs
  uint64_t flushes = 0;          // sends to the window
  uint64_t presented_pixels = 0;
};
PresentStats& GetPresentStats();

void RegisterSpriteSystemCalls();
void RegisterPresentationSystemCalls();

// Start-up: every graphics system call, then the screen page of the client size as the
// front buffer (after the window exists). The end of start-up calls MarkGraphicsPersistent
// (graphics/page.h); the exit calls EndGraphics after the scripts are gone.
void StartGraphics();
void EndGraphics();
// The end of a run: the screen page made at start-up becomes the front buffer again
// (whatever page the run showed gives up its front-buffer reference).
void ScreenPageToFront();

}  // namespace vk
