// The depth pass from the shadow light (only depth is written).
#version 120
uniform mat4 bias_depth_matrix;
uniform mat4 view_matrix_inverse;
void main() { gl_Position = bias_depth_matrix * (view_matrix_inverse * (gl_ModelViewMatrix * gl_Vertex)); }
