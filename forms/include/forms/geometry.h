// Geometry of forms and controls, in twips (1/1440 inch) as the forms are designed.
#pragma once

namespace forms {

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

}  // namespace forms
