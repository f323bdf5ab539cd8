#version 120
// HAP Q Alpha to RGBA: the first texture holds scaled YCoCg in DXT5 (Co in red, Cg in green, the
// chroma scale in blue, luma in alpha), the second the alpha plane in RGTC1 (red).

uniform sampler2D cocgsy_slot;
uniform sampler2D alpha_slot;

void main() {
  vec4 cocgsy = texture2D(cocgsy_slot, gl_TexCoord[0].xy);
  // Chroma is stored around 128 / 255; the scale (1, 2 or 4) divides it back.
  float scale = cocgsy.b * (255.0 / 8.0) + 1.0;
  float co = (cocgsy.r - 128.0 / 255.0) / scale;
  float cg = (cocgsy.g - 128.0 / 255.0) / scale;
  float y = cocgsy.a;
  float alpha = texture2D(alpha_slot, gl_TexCoord[0].xy).r;
  gl_FragColor = vec4(y + co - cg, y + cg, y - co - cg, alpha);
}
