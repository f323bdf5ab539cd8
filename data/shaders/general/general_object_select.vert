#version 120
// Picking: the candidate's geometry, transformed as it is drawn.
void main() {
  gl_Position = ftransform();
}
