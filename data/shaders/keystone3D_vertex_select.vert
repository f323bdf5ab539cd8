// Vertex picking: every unique vertex drawn as a point (glDrawArrays from 0) in the colour of its
// index + 1, the low byte in red.
#version 130
flat out vec3 id_colour;
void main() {
  int id = gl_VertexID + 1;
  id_colour = vec3(float(id & 255), float((id >> 8) & 255), float((id >> 16) & 255)) / 255.0;
  gl_Position = ftransform();
}
