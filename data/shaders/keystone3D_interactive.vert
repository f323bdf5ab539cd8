// The model in the setup view: lit by light 0, shadowed from the shadow light's depth pass and
// textured with the test raster or the output.
#version 120
uniform mat4 bias_depth_matrix;
uniform mat4 proj_matrix;
uniform mat4 view_matrix_inverse;
uniform float use_texture_projector;
varying vec2 uv;
varying vec4 shadow_coordinate;
varying vec3 normal;
void main() {
  vec4 eye_position = gl_ModelViewMatrix * gl_Vertex;
  vec4 world = view_matrix_inverse * eye_position;
  if (use_texture_projector > 0.5) {
    vec4 p = proj_matrix * world;
    uv = p.xy / max(abs(p.w), 1e-6);
  } else {
    uv = gl_MultiTexCoord0.st;
  }
  shadow_coordinate = bias_depth_matrix * world;
  normal = normalize(gl_NormalMatrix * gl_Normal);
  gl_Position = gl_ProjectionMatrix * eye_position;
}
