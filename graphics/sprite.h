// Sprites: rectangles of source pages shown on target pages, with time-driven tracks and a stacking order.
#pragma once
#include <cstdint>

#include "graphics/page.h"
#include "graphics/sprite_track.h"

namespace vk {

// Position of a sprite that was never moved: off every page.
constexpr int32_t kSpriteAway = 100000;

struct SpriteMove {
  int state = 0;  // 0 idle, 1 moving, 2 arrived
  int32_t start = 0, duration = 0;
  int32_t start_x = 0, start_y = 0, delta_x = 0, delta_y = 0;
};

struct SpriteRotation {
  int state = 0;  // 0 none, 1 towards the target angle, 2 endless
  float angle = 0, start_angle = 0, target_angle = 0;
  int32_t start = 0, duration = 0;
};

// The rotated and scaled image of a transformed sprite, cut to the client area.
struct SpritePicture {
  uint32_t page = 0;                            // private page (with an alpha page when the source has one)
  int32_t rebuild_time = 0;                     // 0: must be rebuilt
  int32_t width = 0, height = 0, x = 0, y = 0;  // the page's place on the target
  int32_t cut_x = 0, cut_y = 0;                 // how much of the square was cut at the left and top
};

// The fields every frame's walks read come first, so that they share a few
// cache lines; the keyframe lists (about 2 KiB) follow.
struct Sprite {
  uint32_t handle = 0;
  uint32_t source = 0;  // page handle
  uint32_t target = 0;  // page handle
  int32_t src_x = 0, src_y = 0, width = 0, height = 0;
  int32_t x = kSpriteAway, y = kSpriteAway;
  int32_t transparency = 0;
  int32_t hide_count = 0;
  bool transformed = false;
  bool catch_up = false;
  bool owns_source = false;
  bool persistent = false;
  Sprite* prev = nullptr;  // towards the head (top)
  Sprite* next = nullptr;  // towards the tail (bottom)
  SpriteMove move;
  SpritePicture picture;
  uint32_t group = 0;  // a new sprite is its own group
  int32_t default_src_x = 0, default_src_y = 0;
  SpriteRotation rotation;
  float scale_x = 1.0f, scale_y = 1.0f;
  KeyTrack<int32_t> frames;  // cells
  KeyTrack<int32_t> alpha;   // transparency values
  KeyTrack<float> xscale, yscale;
};

// Installs the page seams (source checks, reset, persistence). Called by start-up and tests.
void InitSprites();

Sprite* LookupSprite(uint32_t handle);  // null unless a live sprite
Sprite* SpriteListHead();               // top of the stack; follow ->next towards the bottom
Sprite* SpriteListTail();
int SpriteCount();

// Creates a sprite showing (x, y, w, h) of source on target (the front buffer when null).
Sprite* CreateSprite(Page* source, int32_t x, int32_t y, int32_t w, int32_t h, Page* target, bool transformed,
                     int32_t now);
// Releases the sprite (a persistent one is only marked dirty).
void ReleaseSprite(Sprite* s);
void FreeAllSprites();

// Area of the sprite on its target as the composition draws it.
Rect SpriteArea(const Sprite* s);
void MarkSpriteDirty(Sprite* s);
// Forgets the transformed picture (marking where it was) so that the next step rebuilds it.
void DropSpritePicture(Sprite* s);

bool SpriteHidden(const Sprite* s);
bool SpriteVisible(const Sprite* s);  // shown and not fully transparent

// Tracks.
void StartSpriteMove(Sprite* s, int32_t x, int32_t y, int32_t time, int32_t now);
void UpdateSpriteMove(Sprite* s, int32_t now);  // the movement part of the time step
int32_t SpritePosX(const Sprite* s, int32_t now);
int32_t SpritePosY(const Sprite* s, int32_t now);
void SelectSpriteCell(Sprite* s, int32_t cell);
void StartSpriteRotation(Sprite* s, float angle, int32_t time, bool endless, int32_t now);
// One sprite's time step, in its order: movement, frames, transparency, transform tracks, picture.
void StepSprite(Sprite* s, int32_t now);
// Whether its time step can still change something: a movement, a track or a rotation that
// runs, or a transformed picture to rebuild.
bool SpriteStepPending(const Sprite* s);
// Rebuilds the transformed picture when it was dropped (and the sprite is shown).
void RebuildSpritePicture(Sprite* s, int32_t now);

// Stacking.
void MoveSpriteToTop(Sprite* s);
void MoveSpriteToBottom(Sprite* s);
void MoveSpriteAboveGroup(Sprite* s, const Sprite* other);
void MoveSpriteBelowGroup(Sprite* s, const Sprite* other);
void MoveSpriteAbove(Sprite* s, const Sprite* other);
void MoveSpriteBelow(Sprite* s, const Sprite* other);

// Hiding.
void PushSprite(Sprite* s);
void PopSprite(Sprite* s);

// Draws the sprite once onto page as the composition would.
void PasteSprite(Sprite* s, Page* page, int32_t now);

// The sprite part of the graphics reset, and the persistence mark at the end of start-up.
void ResetSprites();
void MarkSpritesPersistent();

// The client area transformed pictures are cut to (CLIENT_WIDTH x CLIENT_HEIGHT).
void SetSpriteClientArea(int32_t width, int32_t height);
int32_t SpriteClientWidth();
int32_t SpriteClientHeight();

}  // namespace vk
