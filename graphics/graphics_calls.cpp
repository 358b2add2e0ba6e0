// The page, picture and drawing system calls: argument checks, messages, clipping and dirty marking around the kernels.
#include "graphics/graphics_calls.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/syscall.h"
#include "core/text.h"
#include "core/value.h"
#include "graphics/draw.h"
#include "graphics/gfx_report.h"
#include "graphics/handle.h"
#include "graphics/page.h"
#include "graphics/picture.h"

namespace vk {
namespace {

// Carries out the page, picture and drawing operations that scripts call. A handler reads its
// arguments by index, turns handles into pages, reports bad input through GraphicsError and hands
// back a value with ReturnInt, on the error paths too. Rectangles are clipped with ClipRect or
// ClipCopy before the row loops here touch pixels, because those loops check no bounds, and the
// changed area is then passed to MarkDirty. RegisterGraphicsSystemCalls binds the handlers to
// their keys, so it has to run before a script can reach them.
Page* PageArg(int i) { return LookupPage(uint32_t(ArgInt(i))); }
uint32_t HandleOf(const Page* p) { return p ? p->handle : 0; }

// Reads a float argument as it is and other types through ArgInt, so grp_modify_copy takes its
// last three arguments as either kind.
double ArgNumber(int i) { return ArgType(i) == kTypeFloat ? double(ArgFloat(i)) : double(ArgInt(i)); }

// A table argument: an integer array of at least 256 elements, each clamped to 0 .. 255.
bool TableArg(int i, uint8_t table[256]) {
  int type = ArgType(i);
  ArrayObject* a = ArgArray(i);
  // The count check is what lets the loop below read 256 elements unguarded. Elements past the
  // first 256 are ignored.
  if (!a || (type != kTypeIntArray && type != kTypeFloatArray) || a->count < 256) return false;
  for (int k = 0; k < 256; ++k) {
    // Floats are cut toward zero before the clamp: 254.9 gives 254, 300 gives 255 and -3 gives 0.
    int v = type == kTypeIntArray ? a->elements[k].i : int(a->elements[k].f);
    table[k] = uint8_t(std::clamp(v, 0, 255));
  }
  return true;
}

// Takes the rectangle by value, so clipping leaves the caller's copy alone. Nothing is marked when
// no part of it lies on the page.
void MarkClipped(Page* page, Rect r) {
  if (ClipRect(page, r)) MarkDirty(page, r);
}

// ---- Pages.

void CreateCall(int argc, const char* name, bool with_alpha) {
  int32_t w = ArgInt(0), h = ArgInt(1);
  // The page has three bytes a pixel unless a third argument is given and is 0.
  bool is_8bit = argc >= 3 && ArgInt(2) == 0;
  // A bad size is reported, yet the script still gets a live page: 0 x 50 becomes 1 x 50.
  if (w <= 0 || h <= 0) {
    GraphicsError("%s : 大きさが０以下のページは作成できません", name);
    w = std::max(w, 1);
    h = std::max(h, 1);
  }
  Page* p = CreatePage(w, h, is_8bit, true, false);
  // The alpha page is owned, so freeing p frees it as well. Both pages are made from the same w
  // and h and CreatePage clamps them alike, so their sizes match, as AlphaPage requires.
  if (with_alpha) AttachAlpha(p, CreatePage(w, h, true, true, false), true);
  ReturnInt(int32_t(p->handle));
}
void page_create(int argc) { CreateCall(argc, "page_create", false); }
void page_create_withalfa(int argc) { CreateCall(argc, "page_create_withalfa", true); }

// The 1 x 1 page given for a picture that is missing or gives no picture:
// 8-bit for the names of alpha pictures.
Page* StandInPage(const std::string& name) {
  // "_." with the underscore a character of its own, not the trail byte of ダ.
  std::string dotted = name + ".";
  // The added dot lets a bare name match too: "eye_" and "eye_.bmp" both give an 8-bit page,
  // "eye.bmp" does not.
  bool mask = false;
  for (size_t i = 0; i + 1 < dotted.size() && !mask; i += CharLength(dotted, i))
    mask = CharLength(dotted, i) == 1 && dotted[i] == '_' && dotted[i + 1] == '.';
  return CreatePage(1, 1, mask, true, false);
}

Page* LoadForPage(const char* name) {
  std::string resolved;
  if (!ResolvePicture(name, resolved)) {
    GraphicsError("page_create_file : ファイル[%s]が存在しません", name);
    return StandInPage(name);
  }
  Page* p = LoadPicture(resolved);
  return p ? p : StandInPage(name);
}

void page_create_file(int) { ReturnInt(int32_t(LoadForPage(ArgText(0))->handle)); }

void page_create_file_alfa(int) {
  std::string name = ArgText(0);
  Page* p = LoadForPage(name.c_str());
  std::string resolved;
  // The alpha picture is looked for under the base name plus "_". Having none is no error: the
  // page is returned and nothing is attached here.
  std::string mask_name = PictureBaseName(name.c_str()) + "_";
  if (ResolvePicture(mask_name.c_str(), resolved)) {
    if (Page* m = LoadPicture(resolved)) {
      if (!m->is_8bit) {
        GraphicsError("page_set_antidata : αデータのページは８ビットで無いといけません");
        // The rejected mask belongs to no page yet, so it has to be freed here or it would stay in
        // the live list.
        FreePage(m, true);
      } else if (m->width != p->width || m->height != p->height) {
        GraphicsError("page_set_antidata : ページの大きさをそろえる必要が有ります。");
        FreePage(m, true);
      } else {
        // Ownership passes to p, so m must not be freed separately from here on.
        AttachAlpha(p, m, true);
      }
    }
  }
  ReturnInt(int32_t(p->handle));
}

// The is_sprite_source hook is optional, so it is tested before it is called. A page it reports as
// in use is kept, and the call returns 0 whether or not the page was freed.
void page_release(int) {
  Page* p = PageArg(0);
  if (!p) {
    GraphicsError("page_release : ページが存在しません");
  } else if (GetPageHooks().is_sprite_source && GetPageHooks().is_sprite_source(p)) {
    GraphicsError("page_release : 指定されたページはスプライトに参照されています\n先にスプライトを解放してください");
  } else {
    FreePage(p, false);  // with its owned alpha page; persistent pages stay
  }
  ReturnInt(0);
}

// Setting the mode the page already has does nothing, which spares marking the whole page dirty.
void page_drawmode(int) {
  Page* p = PageArg(0);
  int32_t mode = ArgInt(1);
  if (!p)
    GraphicsError("page_drawmode : ページが存在しません");
  else if (p->is_8bit)
    GraphicsError("page_drawmode : ８ビットページは変更できません");
  else if (p->draw_mode != mode) {
    p->draw_mode = mode;
    MarkPageDirty(p);
  }
  ReturnInt(0);
}

void page_len_x(int) {
  Page* p = PageArg(0);
  if (!p) GraphicsError("page_len_x : ページが存在しません");
  ReturnInt(p ? p->width : 0);
}
void page_len_y(int) {
  Page* p = PageArg(0);
  if (!p) GraphicsError("page_len_y : ページが存在しません");
  ReturnInt(p ? p->height : 0);
}

// Accepts a sprite handle as well as a page handle; for a sprite the sprite_source hook supplies
// the page. A live page without a usable alpha page gives 0 with no error.
void get_alfapage(int) {
  uint32_t h = uint32_t(ArgInt(0));
  Page* p = nullptr;
  if (KindOfHandle(h) == HandleKind::Sprite) {
    if (GetPageHooks().sprite_source) p = GetPageHooks().sprite_source(h);
  } else {
    p = LookupPage(h);
  }
  if (!p) {
    GraphicsError("get_alfapage : 指定ページが存在しません");
    ReturnInt(0);
    return;
  }
  ReturnInt(int32_t(HandleOf(AlphaPage(p))));
}

// Passing the same 8-bit page as both arguments passes the checks but attaches nothing, so a page
// cannot become its own alpha page through this call.
void set_antidata(int) {
  Page* p = PageArg(0);
  Page* m = PageArg(1);
  if (!p)
    GraphicsError("set_antidata : 設定の親ページが存在しません");
  else if (!m)
    GraphicsError("set_antidata : αページが存在しません");
  else if (!m->is_8bit)
    GraphicsError("page_set_antidata : αデータのページは８ビットで無いといけません");
  else if (m->width != p->width || m->height != p->height)
    GraphicsError("page_set_antidata : ページの大きさをそろえる必要が有ります。");
  else if (m != p) {
    // Attached without ownership: the script still holds m's handle and releases it itself. If it
    // does so while p lives, AlphaPage finds the handle dead and p counts as having no alpha page.
    AttachAlpha(p, m, false);
    MarkPageDirty(p);
  }
  ReturnInt(0);
}

void page_exists(int) { ReturnInt(IsLivePage(uint32_t(ArgInt(0))) ? 1 : 0); }
// The first argument lands in the lowest byte: (255, 128, 0) gives 255 + 128 * 256 = 33023. The
// masks wrap rather than clamp, so 256 counts as 0.
void rgb(int) { ReturnInt((ArgInt(0) & 255) + (ArgInt(1) & 255) * 256 + (ArgInt(2) & 255) * 65536); }

void set_frontbuffer(int) {
  Page* p = PageArg(0);
  if (!p) {
    GraphicsError("set_frontbuffer : ページが存在しません");
    ReturnInt(0);
    return;
  }
  // The result is the page that was in front before this call, or 0 when there was none.
  ReturnInt(int32_t(HandleOf(SetFrontBufferPage(p))));
}
void get_frontbuffer(int) { ReturnInt(int32_t(HandleOf(FrontBuffer()))); }

// ---- Pictures.

void pic_exists(int) {
  std::string r;
  ReturnInt(ResolvePicture(ArgText(0), r) ? 1 : 0);
}

void PicLen(bool width) {
  const char* name = ArgText(0);
  std::string r;
  bool found = ResolvePicture(name, r);
  if (!found) {
    // A missing picture has the length 1, which agrees with the 1 x 1 page page_create_file gives
    // for it. Release mode answers so at once, without a message.
    if (IsReleaseMode()) {
      ReturnInt(1);
      return;
    }
    GraphicsError("pic_len_x : ファイル[%s]が存在しません", name);
    found = ResolvePicture(name, r);  // the file may have been put in place meanwhile
    if (!found) {
      ReturnInt(1);
      return;
    }
  }
  ReturnInt(width ? PictureWidth(r) : PictureHeight(r));
}
void pic_len_x(int) { PicLen(true); }
void pic_len_y(int) { PicLen(false); }

void pic_unpack(int) {
  Page* dst = PageArg(0);
  std::string name = ArgText(1);
  int32_t x = ArgInt(2), y = ArgInt(3);
  std::string resolved;
  if (!dst) {
    GraphicsError("pic_unpack : ページが存在しません");
  } else if (!ResolvePicture(name.c_str(), resolved)) {
    GraphicsError("pic_unpack : ファイル[%s]が存在しません", name.c_str());
  } else if (dst->is_8bit && IsTrueColourPicture(resolved)) {
    GraphicsError("pic_unpack : ファイル[%s]を8bitページに転送しています", name.c_str());
  } else if (Page* pic = LoadPictureShared(resolved)) {
    // The handle is kept because pic may point to freed memory once the mask has been loaded.
    // LookupPage on the handle can tell without touching the page.
    uint32_t pic_handle = pic->handle;
    std::string mask_resolved;
    Page* mask = nullptr;
    if (ResolvePicture((PictureBaseName(name.c_str()) + "_").c_str(), mask_resolved)) {
      mask = LoadPictureShared(mask_resolved);
      // Loading the mask may have pushed the picture out of the cache.
      if (!LookupPage(pic_handle)) pic = LoadPicture(resolved);
    }
    // pic can be null after the second load; the rectangle is then empty and the drawing is
    // skipped.
    Rect r{0, 0, pic ? pic->width : 0, pic ? pic->height : 0};
    int32_t dx = x, dy = y;
    if (pic && ClipCopy(pic, r, dst, dx, dy)) {
      // The mask is read with the same rectangle r as the picture, so it is used only if it is
      // 8-bit and of exactly the picture's size. Otherwise the picture is copied as if it had no
      // mask.
      if (mask && mask->is_8bit && mask->width == pic->width && mask->height == pic->height)
        BlendAlpha(pic, r, mask, dst, dx, dy, 0, AlphaPage(dst));
      else
        CopyArea(pic, r, dst, dx, dy);
      MarkDirty(dst, Rect{dx, dy, r.width, r.height});
    }
    // Freed without force, so a page marked persistent stays alive and one that is not goes away.
    if (mask) FreePage(mask, false);
    if (pic) FreePage(pic, false);
  }
  ReturnInt(0);
}

void pic_set_key(int) {
  SetPictureKey(ArgText(0));
  ReturnInt(0);
}

// ---- Drawing on one page.

Page* DrawPage(const char* name) {
  Page* p = PageArg(0);
  if (!p) GraphicsError("%s : ページが存在しません", name);
  return p;
}
Rect RectArgs(int first) { return Rect{ArgInt(first), ArgInt(first + 1), ArgInt(first + 2), ArgInt(first + 3)}; }

void grp_point_get(int) {
  Page* p = DrawPage("grp_point_get");
  if (!p) return ReturnInt(0);
  int32_t x = ArgInt(1), y = ArgInt(2);
  // A point outside the page gives -1, which no pixel can: ReadPixel fills 24 bits, so its values
  // run from 0 to 16777215.
  if (x < 0 || y < 0 || x >= p->width || y >= p->height) return ReturnInt(-1);
  ReturnInt(int32_t(ReadPixel(p, x, y)));
}

void grp_point_set(int) {
  Page* p = DrawPage("grp_point_set");
  int32_t x = ArgInt(1), y = ArgInt(2);
  // WritePixel checks no bounds, so the test has to be here. A point outside the page is ignored
  // without a message.
  if (p && x >= 0 && y >= 0 && x < p->width && y < p->height) {
    WritePixel(p, x, y, uint32_t(ArgInt(3)));
    MarkDirty(p, Rect{x, y, 1, 1});
  }
  ReturnInt(0);
}

// Shared body of the fills. The flags say which arguments a call has: the colour at 5 and t at 6
// are read only if the flag is set, with 0 passed otherwise. A refused page turns p into null, so
// control still reaches ReturnInt.
void FillCall(const char* name, FillOp op, bool true_colour_only, bool has_colour, bool has_t) {
  Page* p = DrawPage(name);
  if (p && true_colour_only && p->is_8bit) {
    GraphicsError("%s : 256色には対応していません。", name);
    p = nullptr;
  }
  Rect r = RectArgs(1);
  // ClipRect rewrites r to the part on the page, so the fill and the dirty mark cover the same
  // pixels.
  if (p && ClipRect(p, r)) {
    FillArea(op, p, r, has_colour ? uint32_t(ArgInt(5)) : 0, has_t ? ArgInt(6) : 0);
    MarkDirty(p, r);
  }
  ReturnInt(0);
}
void grp_boxfill(int) { FillCall("grp_boxfill", FillOp::Fill, false, true, false); }
void grp_extboxfill(int) { FillCall("grp_extboxfill", FillOp::FillBlend, false, true, true); }
void grp_mulboxfill(int) { FillCall("grp_mulboxfill", FillOp::Multiply, true, true, false); }
void grp_reverse(int) { FillCall("grp_reverse", FillOp::Reverse, true, false, false); }

void grp_sepia(int argc) {
  Page* p = DrawPage("grp_sepia");
  Rect r = RectArgs(1);
  // With eight arguments t is held to 0 .. 255; -1 lies outside that range and tells SepiaArea
  // that the argument was left out.
  int32_t t = argc >= 8 ? std::clamp(ArgInt(7), 0, 255) : -1;
  if (p) {
    Rect c = r;
    bool inside = ClipRect(p, c);
    // An 8-bit page is handed on even when the rectangle misses it, and ClipRect then leaves c as
    // the script gave it. SepiaArea must therefore cope with an unclipped rectangle for such
    // pages; only a real overlap is marked dirty.
    if (p->is_8bit)
      SepiaArea(p, c, uint32_t(ArgInt(5)), uint32_t(ArgInt(6)), t);
    else if (inside)
      SepiaArea(p, c, uint32_t(ArgInt(5)), uint32_t(ArgInt(6)), t);
    if (inside) MarkDirty(p, c);
  }
  ReturnInt(0);
}

// ---- Copies between pages.

// Source and destination of a copy call (source at argument 0, destination at 5).
bool CopyPages(const char* name, Page*& src, Page*& dst, int dst_index = 5) {
  // Both pointers are set before the checks, and they may be used only when the result is true. A
  // missing source is reported ahead of a missing destination, so a call gives one message at
  // most.
  src = PageArg(0);
  dst = PageArg(dst_index);
  if (!src)
    GraphicsError("%s : 転送元ページが存在しません", name);
  else if (!dst)
    GraphicsError("%s : 転送先ページが存在しません", name);
  return src && dst;
}

void grp_copy(int) {
  Page *src, *dst;
  if (CopyPages("grp_copy", src, dst)) {
    // Only this direction is refused; an 8-bit source with a true-colour destination goes on to
    // CopyArea.
    if (!src->is_8bit && dst->is_8bit) {
      GraphicsError("grp_copy : 24Bit->8Bitのコピーです");
    } else {
      Rect r = RectArgs(1);
      int32_t dx = ArgInt(6), dy = ArgInt(7);
      if (ClipCopy(src, r, dst, dx, dy)) {
        CopyArea(src, r, dst, dx, dy);
        Page* sa = AlphaPage(src);
        Page* da = AlphaPage(dst);
        // AlphaPage returns only pages of the same size as their owner, so the rectangle clipped
        // for the colour pages fits these too.
        if (sa && da) CopyArea(sa, r, da, dx, dy);
        MarkDirty(dst, Rect{dx, dy, r.width, r.height});
      }
    }
  }
  ReturnInt(0);
}

// Exchanges two areas row by row through a buffer of one row. The pages must have the same depth,
// since the byte count comes from a alone, and the areas must already be clipped to both.
void SwapAreas(Page* a, const Rect& r, Page* b, int32_t bx, int32_t by) {
  const int bytes = a->is_8bit ? 1 : 3;
  std::vector<uint8_t> tmp(size_t(r.width) * bytes);
  for (int32_t i = 0; i < r.height; ++i) {
    uint8_t* pa = Row(a, r.y + i) + size_t(r.x) * bytes;
    uint8_t* pb = Row(b, by + i) + size_t(bx) * bytes;
    std::memcpy(tmp.data(), pa, tmp.size());
    // memmove, because with a and b the same page the two spans of a row can overlap.
    std::memmove(pa, pb, tmp.size());
    std::memcpy(pb, tmp.data(), tmp.size());
  }
}

void grp_swap(int) {
  Page *a, *b;
  if (CopyPages("grp_swap", a, b)) {
    if (!a->is_8bit && b->is_8bit)
      GraphicsError("grp_swap : 24Bit->8Bitのコピーです");
    else if (a->is_8bit && !b->is_8bit)
      GraphicsError("grp_swap : 8Bit->24Bitのコピーです");
    else {
      Rect r = RectArgs(1);
      int32_t bx = ArgInt(6), by = ArgInt(7);
      if (ClipCopy(a, r, b, bx, by)) {
        SwapAreas(a, r, b, bx, by);
        Page* aa = AlphaPage(a);
        Page* ba = AlphaPage(b);
        if (aa && ba) SwapAreas(aa, r, ba, bx, by);
        MarkDirty(a, r);
        MarkDirty(b, Rect{bx, by, r.width, r.height});
      }
    }
  }
  ReturnInt(0);
}

void grp_extcopy(int argc) {
  Page *src, *dst;
  if (CopyPages("grp_extcopy", src, dst)) {
    if (dst->is_8bit) {
      GraphicsError("grp_extcopy : 転送先に8ビットは指定できません");
    } else {
      Rect r = RectArgs(1);
      // t may be left out and is then 0.
      int32_t dx = ArgInt(6), dy = ArgInt(7), t = argc >= 9 ? ArgInt(8) : 0;
      if (ClipCopy(src, r, dst, dx, dy)) {
        // A source alpha page selects the blend with a mask; without one the same t goes to
        // BlendUniform. The destination's alpha page is passed only in the first case.
        if (Page* sa = AlphaPage(src))
          BlendAlpha(src, r, sa, dst, dx, dy, t, AlphaPage(dst));
        else
          BlendUniform(src, r, dst, dx, dy, t);
        MarkDirty(dst, Rect{dx, dy, r.width, r.height});
      }
    }
  }
  ReturnInt(0);
}

// Shared body of the two multiplying copies. It works on raw bytes, so both pages must be 8-bit,
// and it allows source and destination to be the same page.
void MulCall(const char* name, bool reverse) {
  Page *src, *dst;
  if (CopyPages(name, src, dst)) {
    if (!src->is_8bit || !dst->is_8bit) {
      GraphicsError("%s : 転送元、転送先共にに8ビットしか指定できません", name);
    } else {
      Rect r = RectArgs(1);
      int32_t dx = ArgInt(6), dy = ArgInt(7);
      if (ClipCopy(src, r, dst, dx, dy)) {
        std::vector<uint8_t> row(size_t(r.width));
        // Within one page a source row must be read before it is overwritten, so a move up runs
        // from the top and others from the bottom. With r.y = 0, dy = 1 and three rows, row 2 is
        // read before row 1 is written over it.
        bool up = dy < r.y;
        for (int32_t k = 0; k < r.height; ++k) {
          int32_t i = up ? k : r.height - 1 - k;
          // The row is copied first because with dy equal to r.y the two spans can overlap, and
          // writing d[x] would change source bytes still to be read.
          std::memcpy(row.data(), Row(src, r.y + i) + r.x, row.size());
          uint8_t* d = Row(dst, dy + i) + dx;
          for (int32_t x = 0; x < r.width; ++x) {
            unsigned s = row[x], v = d[x];
            // Forward, s = 255 keeps v and s = 0 gives 0; v = 200 with s = 127 gives 200 * 128 >>
            // 8 = 100. Reversed, s = 0 keeps v and s = 255 gives 255; v = 55 with s = 128 gives
            // 255 - (200 * 128 >> 8) = 155.
            d[x] = reverse ? uint8_t(255 - (((255 - v) * (256 - s)) >> 8)) : uint8_t((v * (s + 1)) >> 8);
          }
        }
        MarkDirty(dst, Rect{dx, dy, r.width, r.height});
      }
    }
  }
  ReturnInt(0);
}
void grp_mulcopy(int) { MulCall("grp_mulcopy", false); }
void grp_revmulcopy(int) { MulCall("grp_revmulcopy", true); }

void grp_alfa_tabled_copy(int) {
  Page *src, *dst;
  // TableArg fills this as the last of the checks, so it is complete only in the branch that
  // draws.
  uint8_t table[256];
  if (CopyPages("grp_alfa_tabled_copy", src, dst)) {
    Page* base = PageArg(8);
    if (!src->is_8bit && dst->is_8bit)
      GraphicsError("grp_alfa_tabled_copy : 24Bit->8Bitのコピーです");
    else if (!base)
      GraphicsError("grp_alfa_tabled_copy : αのベースページが存在しません");
    else if (!base->is_8bit)
      GraphicsError("grp_alfa_tabled_copy : αのページが８ビットでは有りません");
    else if (!TableArg(9, table))
      GraphicsError("grp_alfa_tabled_copy : 配列の要素が不足しています。");
    else {
      Rect r = RectArgs(1);
      int32_t dx = ArgInt(6), dy = ArgInt(7);
      // The mapped values go to a scratch page, which leaves the base page unchanged. It need not
      // be cleared, as the loop writes each of its pixels.
      Page* mask = CreatePage(base->width, base->height, true, false, false);
      for (int32_t y = 0; y < base->height; ++y) {
        const uint8_t* b = Row(base, y);
        uint8_t* m = Row(mask, y);
        for (int32_t x = 0; x < base->width; ++x) m[x] = table[b[x]];
      }
      if (ClipCopy(src, r, dst, dx, dy)) {
        // The mask is read at source coordinates: only the part of the source
        // that the base page covers is drawn.
        r.width = std::min(r.width, base->width - r.x);
        r.height = std::min(r.height, base->height - r.y);
        // The trimming can leave a negative size: a base page 100 wide with r.x = 120 gives a
        // width of -20.
        if (r.width > 0 && r.height > 0) {
          BlendArgs a;
          a.op = BlendOp::Alpha;
          a.src = src, a.src_rect = r, a.dst = dst, a.dx = dx, a.dy = dy, a.t = 0;
          a.mask = mask, a.dst_alpha = AlphaPage(dst);
          Blend(a);
          MarkDirty(dst, Rect{dx, dy, r.width, r.height});
        }
      }
      // Outside the clip test, so that the scratch page is freed even when nothing was drawn.
      FreePage(mask, true);
    }
  }
  ReturnInt(0);
}

// Maps the source through the table over the area both pages share; the rest of the destination
// keeps its values. Source and destination may be one page, since a pixel depends only on itself.
// The destination is argument 1 here, not 5.
void make_alfa_table(int) {
  Page *src, *dst;
  uint8_t table[256];
  if (CopyPages("make_alfa_table", src, dst, 1)) {
    if (!src->is_8bit)
      GraphicsError("make_alfa_table : 転送元αのページが８ビットでは有りません");
    else if (!dst->is_8bit)
      GraphicsError("make_alfa_table : 転送先αのページが８ビットでは有りません");
    else if (!TableArg(2, table))
      GraphicsError("make_alfa_table : 配列の要素が不足しています。");
    else {
      int32_t w = std::min(src->width, dst->width), h = std::min(src->height, dst->height);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = Row(src, y);
        uint8_t* d = Row(dst, y);
        for (int32_t x = 0; x < w; ++x) d[x] = table[s[x]];
      }
      MarkPageDirty(dst);
    }
  }
  ReturnInt(0);
}

void grp_modcopy(int) {
  Page *src, *dst;
  if (CopyPages("grp_modcopy", src, dst)) {
    Rect dr{ArgInt(6), ArgInt(7), ArgInt(8), ArgInt(9)};
    // True colour to 8-bit is skipped without a message, unlike in grp_copy.
    if (!(!src->is_8bit && dst->is_8bit)) {
      // Both rectangles go in unclipped, because trimming one of them first would change the ratio
      // of their sizes and so the scale. Only the dirty mark is clipped.
      StretchCopy(src, RectArgs(1), dst, dr);
      MarkClipped(dst, dr);
    }
  }
  ReturnInt(0);
}

void grp_modify_copy(int) {
  Page *src, *dst;
  if (CopyPages("grp_modify_copy", src, dst)) {
    Rect dr{ArgInt(6), ArgInt(7), ArgInt(8), ArgInt(9)};
    if (!(!src->is_8bit && dst->is_8bit)) {
      RotateCopy(src, RectArgs(1), dst, dr, ArgNumber(10), ArgNumber(11), ArgNumber(12));
      MarkClipped(dst, dr);
    }
  }
  ReturnInt(0);
}

void make_mosaic(int) {
  Page *src, *dst;
  if (CopyPages("make_mosaic", src, dst)) {
    if (src->is_8bit || dst->is_8bit) {
      GraphicsError("make_mosaic : 8Bitには対応していません");
    } else {
      Rect r = RectArgs(1);
      // An empty or negative size is raised to 1, so the call still covers one pixel.
      r.width = std::max(r.width, 1);
      r.height = std::max(r.height, 1);
      int32_t dx = ArgInt(6), dy = ArgInt(7);
      MosaicCopy(src, r, dst, dx, dy, ArgInt(8));
      // Clipping a copy after the kernel has run only finds the area to mark. ClipCopy also
      // changes dx and dy, so it must not come before MosaicCopy, which takes the unclipped
      // position.
      Rect cs = r;
      if (ClipCopy(src, cs, dst, dx, dy)) MarkDirty(dst, Rect{dx, dy, cs.width, cs.height});
    }
  }
  ReturnInt(0);
}

}  // namespace

void RegisterGraphicsSystemCalls() {
  UseResourcePictureFiles();
  struct Entry {
    uint32_t hash;
    SystemCallHandler handler;
  };
  // A new call needs its handler above and a row here; without the row this function does not
  // register it.
  static const Entry kCalls[] = {
      {0x83D81F59, page_create},      {0xF94B3586, page_create_withalfa},
      {0xDAD96289, page_create_file}, {0x57EFA275, page_create_file_alfa},
      {0xC50DFD06, page_release},     {0x5E4E3063, page_drawmode},
      {0xF8FD08F6, page_len_x},       {0x65F2E980, page_len_y},
      {0x70612DB5, get_alfapage},     {0xF9705332, set_antidata},
      {0x8D84B83F, page_exists},      {0x924EE3EB, rgb},
      {0x2399D761, set_frontbuffer},  {0x3E11F2C5, get_frontbuffer},
      {0xD3C06820, pic_exists},       {0x539B07BC, pic_len_x},
      {0xCE94E6CA, pic_len_y},        {0x5EB974F7, pic_unpack},
      {0x7A7B6ED4, pic_set_key},      {0x4C310B4B, grp_point_get},
      {0x7E277952, grp_point_set},    {0xD01BE374, grp_boxfill},
      {0xFDDF6C40, grp_extboxfill},   {0x61BAE53C, grp_mulboxfill},
      {0x053FAC99, grp_reverse},      {0xFD128A61, grp_sepia},
      {0x56BBBA3A, grp_copy},         {0x87113971, grp_swap},
      {0x30636D6E, grp_extcopy},      {0xA361D9F7, grp_mulcopy},
      {0x4697D2DD, grp_revmulcopy},   {0xE5E4E2FF, grp_alfa_tabled_copy},
      {0x3CAD3884, make_alfa_table},  {0xDA675785, grp_modcopy},
      {0xAC796720, grp_modify_copy},  {0x9AC11F47, make_mosaic},
  };
  for (const Entry& e : kCalls) RegisterSystemCall(e.hash, e.handler);
}

}  // namespace vk
