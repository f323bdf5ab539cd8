#pragma once
// Triangulation of a simple 2D polygon by ear clipping, for filled outlines (mask polygons, flat
// model shapes).

#include <utility>
#include <vector>

// Appends three points per triangle of the polygon (a last point equal to the first is dropped) to
// the output, counter-clockwise. False for fewer than three points, and for a polygon that is not
// simple (the triangles found until then stay appended).
bool triangulate_polygon(const std::vector<std::pair<float, float>>& polygon,
                         std::vector<std::pair<float, float>>& output);
