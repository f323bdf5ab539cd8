#version 120
#extension GL_ARB_texture_rectangle : enable
// The mapped picture (at the fragment's output pixel) multiplied by the mask (at the mask pixel the
// mask element lays there).
uniform sampler2DRect TSAMP0;
uniform sampler2DRect TSAMP1;
void main()
{
	vec4 picture = texture2DRect(TSAMP0, gl_FragCoord.xy);
	vec4 mask = texture2DRect(TSAMP1, gl_TexCoord[0].xy);
	gl_FragColor = picture * mask;
}
