// Facet picking: every triangle in the colour of its index + 1 (facet_base counts the triangles of
// the shapes drawn before this one), the low byte in red.
#version 150 compatibility
void main() { gl_Position = ftransform(); }
