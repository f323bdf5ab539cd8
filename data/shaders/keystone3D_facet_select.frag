#version 150 compatibility
uniform int facet_base;
void main() {
  int id = facet_base + gl_PrimitiveID + 1;
  gl_FragColor = vec4(float(id & 255), float((id >> 8) & 255), float((id >> 16) & 255), 255.0) / 255.0;
}
