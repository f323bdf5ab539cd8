#version 120
// A fine diagonal hatch over the bar: col_base between the lines, col_floor added on them.
uniform float col_base;
uniform float col_floor;
void main()
{
	float line = step(0.5, fract((gl_FragCoord.x + gl_FragCoord.y) * 0.25));
	float grey = col_base + col_floor * line;
	gl_FragColor = vec4(grey, grey, grey, 1.0);
}
