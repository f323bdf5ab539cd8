#pragma once
// A colour of four floats, normally 0 to 1.

struct t_col4f {
  float r = 0, g = 0, b = 0, a = 0;
};
