// The floor of the setup view: the checker pattern with the model's shadow.
#version 120
uniform mat4 bias_depth_matrix;
uniform mat4 view_matrix_inverse;
varying vec2 uv;
varying vec4 shadow_coordinate;
void main() {
  vec4 eye_position = gl_ModelViewMatrix * gl_Vertex;
  shadow_coordinate = bias_depth_matrix * (view_matrix_inverse * eye_position);
  uv = gl_MultiTexCoord0.st;
  gl_Position = gl_ProjectionMatrix * eye_position;
}
