#version 120
#extension GL_ARB_texture_rectangle : enable
// Black level: the surface picture before the black-level pass, lifted inside the element. Dark
// pixels are raised by "opacity"; the lift fades out up to the brightness "saturation", shaped by
// "power"; "edge_smooth" feathers the element's border (in tenths of the UV rectangle).
uniform sampler2DRect KEYSTONE_RESULT_BEFORE_BLACKLEVEL;
uniform sampler2D content;
uniform float opacity;
uniform float edge_smooth;
uniform float saturation;
uniform float power;

void main()
{
	vec4 picture = texture2DRect(KEYSTONE_RESULT_BEFORE_BLACKLEVEL, gl_FragCoord.xy);
	vec2 uv = gl_TexCoord[0].xy;
	float brightness = max(picture.r, max(picture.g, picture.b));
	float fade = saturation > 0.0 ? clamp(1.0 - brightness / saturation, 0.0, 1.0) : 0.0;
	float lift = opacity * pow(fade, max(power, 0.001));
	if (edge_smooth > 0.0) {
		float d = min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y));
		lift *= smoothstep(0.0, edge_smooth * 0.1, d);
	}
	vec3 texel = texture2D(content, uv).rgb * gl_Color.rgb;
	vec3 lifted = picture.rgb + (vec3(1.0) - picture.rgb) * lift * texel;
	gl_FragColor = vec4(lifted, 1.0);
}
