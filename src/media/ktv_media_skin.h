#pragma once
// The pictures of the skin folder that media show of their own (the audio symbol of sound files,
// the placeholders of live sources): the media ask for them by name here, and the skin, which stands
// above the media, hands them in by installing its picture source at start-up. Without a source
// every picture is a record of zeros, which the media treat as a picture not loaded yet.
//
// Any thread may ask (a picture still loading has texture 0); the source is installed on the GUI
// thread before the first media opens.

#include <initializer_list>

class ktv_cached_media;

struct t_skin_image {
  unsigned int texture = 0;
  int width = 0;
  int height = 0;
  double u_extent = 1.0;
  double v_extent = 1.0;
  ktv_cached_media* media = nullptr;  // owned by the media cache
};

// The picture "./skin" + "/" + each non-empty part + ".png".
using t_skin_image_source = t_skin_image (*)(std::initializer_list<const char*> parts);

// Installs the source (or, with null, removes it).
void set_media_skin_source(t_skin_image_source source);
t_skin_image media_skin_image(std::initializer_list<const char*> parts);
