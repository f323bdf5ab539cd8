#pragma once
// The skin's pictures as other parts ask for them (the audio symbol of sound files, placeholders of
// live sources, mapping rasters): a picture file below the program's "skin" folder, opened through
// the media cache as an internal picture and handed out as a texture.
//
// GUI thread for the texture (the picture is uploaded on first use there); any thread may ask for the
// size, then with texture 0. The rest of the skin (the atlas and its cells) comes with the controls.

#include <initializer_list>
#include <string>

class ktv_cached_media;

struct t_skin_image {
  unsigned int texture = 0;
  int width = 0;
  int height = 0;
  double u_extent = 1.0;
  double v_extent = 1.0;
  ktv_cached_media* media = nullptr;  // owned by the media cache
};

class ktv_skin {
 public:
  // "./skin/" + the parts joined by "/" + ".png" (empty parts skipped). A picture that cannot be
  // opened gives a record of zeros, and the next call tries again.
  static t_skin_image get_image(std::initializer_list<const char*> parts);
  // The relative path the parts name.
  static std::string image_path(std::initializer_list<const char*> parts);
};
