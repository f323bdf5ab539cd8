#pragma once
// 3D point helpers of the GL views (comparison, transform, the XML form "Vertex3D"), the parameters
// of a perspective projection matrix and the byte size of compressed texture images.

#include "gl/ktv_glstate.h"

#include <glm/vec3.hpp>

#include <cstddef>

class TiXmlElement;

// Appends <Vertex3D x=".." y=".." z=".."/> to the parent; numbers with "." as decimal point.
void vertex3d_save_xml(const glm::vec3& point, TiXmlElement* parent);
// Reads x, y, z of the element; a missing or unreadable attribute keeps that coordinate.
void vertex3d_read_xml(glm::vec3& point, const TiXmlElement* element);

// All three coordinates equal by nearly_equal_float.
bool vec3_nearly_equal(const glm::vec3& a, const glm::vec3& b);
// Orders by z, then y, then x; nearly equal coordinates pass to the next one. Nearly equal points
// are never less than each other in either order, so the order is safe for sorting and maps.
bool vec3_less(const glm::vec3& a, const glm::vec3& b);
// point := M x (point, 1), column-major, without division by w.
void vec3_transform(glm::vec3& point, const t_gl_matrix& m);

struct t_perspective_params {
  double fov_y_radians = 0, aspect = 0, near_z = 0, far_z = 0;
};
t_perspective_params gl_perspective_params(const t_gl_matrix& projection);

// Bytes of one compressed image of the size in the GL internal format (S3TC/DXT, BPTC, RGTC1),
// width and height rounded up to whole 4 x 4 blocks; 0 for any other format.
size_t gl_compressed_image_size(int width, int height, unsigned internal_format);
