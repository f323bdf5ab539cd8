#version 120
// The mask pass of the projection mapping: the mask element's mesh covers the output; its texture
// coordinates (0..1) become pixel coordinates of the rectangle textures.
uniform vec2 texture_size;
void main()
{
	gl_TexCoord[0] = vec4(gl_MultiTexCoord0.xy * texture_size, 0.0, 1.0);
	gl_FrontColor = gl_Color;
	gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
