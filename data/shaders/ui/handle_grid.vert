#version 120
// The grip of the bar between the mapping editor's two views.
varying vec2 screen_position;
void main()
{
	screen_position = gl_Vertex.xy;
	gl_FrontColor = gl_Color;
	gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
