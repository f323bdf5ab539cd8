#version 120
// Mask pick: every fragment carries its mask coordinate (u, v in 0..1) as a colour, in two bytes
// each: u = r / 255 + g / 65025, v = b / 255 + a / 65025. Black (r, g, b all 0) means no mask.
uniform ivec2 bitmap_size;
void main()
{
	vec2 uv = clamp(gl_TexCoord[0].xy / vec2(max(bitmap_size, ivec2(1))), 0.0, 1.0);
	vec2 high = floor(uv * 255.0);
	vec2 low = floor((uv * 255.0 - high) * 255.0 + 0.5);
	gl_FragColor = vec4(high.x, low.x, high.y, low.y) / 255.0;
}
