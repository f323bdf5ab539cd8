// The final pass: the model seen by the projector camera. The texture coordinate is the model's
// own or, with the texture projector, the world position through the projector's matrix (which
// maps the projector's plane onto 0..1).
#version 120
uniform float use_texture_projector;
uniform mat4 proj_matrix;
uniform mat4 view_matrix_inverse;
varying vec2 uv;
void main() {
  vec4 eye_position = gl_ModelViewMatrix * gl_Vertex;
  if (use_texture_projector > 0.5) {
    vec4 world = view_matrix_inverse * eye_position;
    vec4 p = proj_matrix * world;
    uv = p.xy / max(abs(p.w), 1e-6);
  } else {
    uv = gl_MultiTexCoord0.st;
  }
  gl_Position = gl_ProjectionMatrix * eye_position;
}
