#version 130
flat in vec3 id_colour;
void main() { gl_FragColor = vec4(id_colour, 1.0); }
