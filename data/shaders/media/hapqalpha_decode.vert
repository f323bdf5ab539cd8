#version 120
// Draws the unit square of the HAP Q Alpha decode pass; the texture coordinates pass through.

void main() {
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_Position = ftransform();
}
