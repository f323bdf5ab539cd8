#version 120
uniform sampler2D shadow_texture;
uniform sampler2D checker_texture;
varying vec2 uv;
varying vec4 shadow_coordinate;
void main() {
  vec3 s = shadow_coordinate.xyz / max(shadow_coordinate.w, 1e-6);
  float lit = 1.0;
  if (s.x > 0.0 && s.x < 1.0 && s.y > 0.0 && s.y < 1.0 && texture2D(shadow_texture, s.xy).r < s.z - 0.002) lit = 0.6;
  vec4 c = texture2D(checker_texture, uv);
  gl_FragColor = vec4(mix(vec3(0.25), vec3(0.35), c.r) * lit, 1.0);
}
