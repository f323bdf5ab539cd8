#version 120
// The mask pass of the projection mapping: the mask element's mesh covers the output; its texture
// coordinates are pixels of the mask.
void main()
{
	gl_TexCoord[0] = gl_MultiTexCoord0;
	gl_FrontColor = gl_Color;
	gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
