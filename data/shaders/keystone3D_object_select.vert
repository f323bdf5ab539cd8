// Object picking: the mesh in the object's id colour.
#version 120
void main() { gl_Position = ftransform(); }
