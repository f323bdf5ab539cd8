// The final pass: each triangle shows the content of its slot. The facet lookup holds one byte
// per triangle (texel f / 4, channel f % 4) with the slot number; triangles past the lookup show
// slot 0. In the facet editor the slots are tinted with their colours.
#version 120
#extension GL_EXT_gpu_shader4 : require
uniform sampler2D result_texture_0;
uniform sampler2D result_texture_1;
uniform sampler2D result_texture_2;
uniform sampler2D result_texture_3;
uniform sampler2D result_texture_4;
uniform sampler2D result_texture_5;
uniform sampler2D result_texture_6;
uniform sampler2D result_texture_7;
uniform sampler2D lookup_texture;
uniform int lookup_mode_active;
uniform int lookup_texture_edge_size;
uniform int facet_base;
varying vec2 uv;

int facet_slot(int facet) {
  int n = max(lookup_texture_edge_size, 1);
  int texel = facet / 4;
  if (facet < 0 || texel >= n * n) return 0;
  vec4 v = texture2D(lookup_texture, (vec2(float(texel - (texel / n) * n), float(texel / n)) + 0.5) / float(n));
  int channel = facet - texel * 4;
  float byte = channel == 0 ? v.r : channel == 1 ? v.g : channel == 2 ? v.b : v.a;
  return int(byte * 255.0 + 0.5);
}

vec3 slot_colour(int slot) {
  float s = float(slot);
  return floor(vec3(mod(s, 2.0), mod(s * 0.5, 2.0), mod(s * 0.25, 2.0)) * 127.5) / 255.0;
}

void main() {
  int slot = facet_slot(facet_base + gl_PrimitiveID);
  vec4 c;
  if (slot == 1) c = texture2D(result_texture_1, uv);
  else if (slot == 2) c = texture2D(result_texture_2, uv);
  else if (slot == 3) c = texture2D(result_texture_3, uv);
  else if (slot == 4) c = texture2D(result_texture_4, uv);
  else if (slot == 5) c = texture2D(result_texture_5, uv);
  else if (slot == 6) c = texture2D(result_texture_6, uv);
  else if (slot == 7) c = texture2D(result_texture_7, uv);
  else c = texture2D(result_texture_0, uv);
  if (lookup_mode_active != 0) c.rgb = mix(c.rgb, slot_colour(slot), 0.35);
  gl_FragColor = vec4(c.rgb, 1.0);
}
