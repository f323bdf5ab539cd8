#version 120
// Soft edge: the factor by which the picture below is multiplied. The ramp runs from 1 at
// coordinate 0 to 0 at coordinate 1, along u, or along v when softedge_vertical is 1. The picture
// is gamma encoded, so the linear ramp is raised to 1 / gamma; the gains lift the middle of the
// ramp per channel and the noise dithers it against banding.
uniform sampler2D content;
uniform float soft_gamma_bw;
uniform float soft_intensity_noise;
uniform float red_shift;
uniform float green_shift;
uniform float blue_shift;
uniform float softedge_vertical;

float hash(vec2 p)
{
	return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

void main()
{
	vec2 uv = gl_TexCoord[0].xy;
	float t = clamp(mix(uv.x, uv.y, softedge_vertical), 0.0, 1.0);
	float f = 1.0 - t;
	if (soft_gamma_bw != 1.0) f = pow(f, 1.0 / max(soft_gamma_bw, 0.01));
	vec3 factor = vec3(f);
	vec3 gains = vec3(red_shift, green_shift, blue_shift);
	if (any(notEqual(gains, vec3(0.0))) || soft_intensity_noise != 0.0) {
		float bump = 4.0 * f * (1.0 - f);
		factor += gains * bump + (hash(gl_FragCoord.xy) - 0.5) * soft_intensity_noise * bump;
	}
	vec4 texel = texture2D(content, uv);
	factor = clamp(factor, 0.0, 1.0) * texel.rgb * gl_Color.rgb;
	gl_FragColor = vec4(factor, clamp(f, 0.0, 1.0) * texel.a);
}
