#version 120
#extension GL_ARB_texture_rectangle : enable
// The mapped picture multiplied by the mask, pixel by pixel.
uniform sampler2DRect TSAMP0;
uniform sampler2DRect TSAMP1;
void main()
{
	vec4 picture = texture2DRect(TSAMP0, gl_TexCoord[0].xy);
	vec4 mask = texture2DRect(TSAMP1, gl_TexCoord[0].xy);
	gl_FragColor = picture * mask;
}
