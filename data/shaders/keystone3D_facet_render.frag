#version 150 compatibility
uniform sampler2D lookup_texture;
uniform int lookup_texture_edge_size;
uniform int current_selected_primitive_id;
uniform int facet_base;
void main() {
  int facet = facet_base + gl_PrimitiveID;
  int n = max(lookup_texture_edge_size, 1);
  vec2 at = (vec2(float(facet % n), float(facet / n)) + 0.5) / float(n);
  vec4 slot = texture2D(lookup_texture, at);
  if (facet == current_selected_primitive_id) {
    gl_FragColor = vec4(1.0, 0.63, 0.0, 0.9);
  } else {
    gl_FragColor = vec4(slot.rgb, 0.6);
  }
}
