#version 120
uniform sampler2D shadow_texture;
uniform sampler2D result_texture;
uniform float object_alpha;
varying vec2 uv;
varying vec4 shadow_coordinate;
varying vec3 normal;
void main() {
  vec3 s = shadow_coordinate.xyz / max(shadow_coordinate.w, 1e-6);
  float lit = 1.0;
  if (s.x > 0.0 && s.x < 1.0 && s.y > 0.0 && s.y < 1.0 && texture2D(shadow_texture, s.xy).r < s.z - 0.002) lit = 0.5;
  vec3 l = normalize(gl_LightSource[0].position.xyz);
  float diffuse = abs(dot(normalize(normal), l));
  vec3 light = gl_LightSource[0].ambient.rgb + gl_LightSource[0].diffuse.rgb * diffuse * lit;
  vec4 c = texture2D(result_texture, uv);
  gl_FragColor = vec4(c.rgb * clamp(light + 0.4, 0.0, 1.0), object_alpha);
}
