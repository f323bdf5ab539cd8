#version 120
// Mask pick: the bitmask element's mesh, texture coordinates in mask pixels.
void main()
{
	gl_TexCoord[0] = gl_MultiTexCoord0;
	gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
