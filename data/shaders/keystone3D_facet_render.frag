#version 150 compatibility
uniform sampler2D lookup_texture;
uniform int lookup_texture_edge_size;
uniform int current_selected_primitive_id;
uniform int facet_base;
void main() {
  int facet = facet_base + gl_PrimitiveID;
  int n = max(lookup_texture_edge_size, 1);
  int texel = facet / 4;
  int slot = 0;
  if (texel < n * n) {
    vec4 v = texture2D(lookup_texture, (vec2(float(texel % n), float(texel / n)) + 0.5) / float(n));
    int channel = facet % 4;
    slot = int((channel == 0 ? v.r : channel == 1 ? v.g : channel == 2 ? v.b : v.a) * 255.0 + 0.5);
  }
  float s = float(slot);
  vec3 colour = floor(vec3(mod(s, 2.0), mod(s * 0.5, 2.0), mod(s * 0.25, 2.0)) * 127.5) / 255.0;
  if (facet == current_selected_primitive_id) {
    gl_FragColor = vec4(1.0, 0.63, 0.0, 0.9);
  } else {
    gl_FragColor = vec4(colour, slot == 0 ? 0.0 : 0.6);
  }
}
// The facet overlay: each triangle in its slot's colour from the facet lookup (one byte per
// triangle, four to a texel, row by row), slot 0 left clear, the hovered triangle marked.
