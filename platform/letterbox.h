// Fitting the game picture into a window of another size: aspect kept, centred, black bars around.
#pragma once
#include "platform/platform.h"

namespace vk::platform {

// The part of an out_w x out_h area that shows a pic_w x pic_h picture.
Rect FitPicture(int out_w, int out_h, int pic_w, int pic_h);
// The picture at its own size in the middle of the area (a picture larger than the area is fitted).
Rect CentrePicture(int out_w, int out_h, int pic_w, int pic_h);
// Where the window shows the picture now: at its own size while full screen in a
// display mode chosen for it (the backend says so), else fitted. Boxes, dialogs and
// the pointer use it so that the picture does not move under them.
void SetPictureAtOwnSize(bool on);
Rect PlacePicture(int out_w, int out_h, int pic_w, int pic_h);
// A point of the area in picture pixels when the picture is shown in r.
void PlacedToPicture(const Rect& r, int pic_w, int pic_h, int ax, int ay, int* px, int* py);
// A point of that area in picture pixels (points on the bars fall outside the picture).
void AreaToPicture(int out_w, int out_h, int pic_w, int pic_h, int ax, int ay, int* px, int* py);

}  // namespace vk::platform
