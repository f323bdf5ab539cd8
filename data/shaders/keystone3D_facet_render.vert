// The facet overlay: each triangle coloured by its slot from the facet lookup texture (one texel
// per facet, row by row), the hovered triangle marked.
#version 150 compatibility
void main() { gl_Position = ftransform(); }
