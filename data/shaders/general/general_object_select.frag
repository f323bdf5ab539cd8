#version 120
// Picking: every fragment of a candidate in the flat colour of its id.
uniform vec4 picking_color;
void main() {
  gl_FragColor = picking_color;
}
