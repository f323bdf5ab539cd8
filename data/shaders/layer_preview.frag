#version 120
// The layer preview: the clip's texel at the transformed coordinate, faded by the layer's opacity.
uniform sampler2D layer_texture;
uniform float opacity;
varying vec2 layer_coord;
void main()
{
	vec4 c = texture2D(layer_texture, layer_coord);
	gl_FragColor = vec4(c.rgb, c.a * opacity);
}
