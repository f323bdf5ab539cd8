#version 120
// The layer preview: the quad's texture coordinate goes through the layer's texture matrix.
uniform mat4 layer_transform_matrix;
varying vec2 layer_coord;
void main()
{
	gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
	layer_coord = (layer_transform_matrix * gl_MultiTexCoord0).xy;
}
