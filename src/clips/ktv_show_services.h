#pragma once
// What the clips and the layers above them (compositing, output, playlist) ask of the show the
// editor holds: its preload places, whether its playlist tab is shown, paths relative to the show
// file, and the mapping's pass over the output. The editor implements it and installs itself for
// its lifetime; without an editor there is none, and every caller copes with that. GUI thread.

#include "core/ktv_ptr.h"

#include <string>

class ktv_preloadclip;

class ktv_show_services {
 public:
  virtual ~ktv_show_services() = default;
  virtual int get_preload_place_count() = 0;
  // Empty when the place (0-based) holds no clip or does not exist.
  virtual ktv_wptr<ktv_preloadclip> get_preload_clip(int place) = 0;
  virtual bool is_playlist_tab_active() const = 0;
  // A media path as the show stores it (relative to the show's folder: "../media/clip.mp4" for media
  // beside "shows/"), and back. Clips, patches, sequences and 3D models store paths this way and
  // resolve them against the show's folder however the show was opened.
  virtual std::string make_relative_path(const std::string& path) const = 0;
  virtual std::string resolve_relative_path(const std::string& stored) const = 0;
  // Draws the mixed output, bound to GL_TEXTURE_2D, through the show's projection mapping into the
  // target texture.
  virtual void keystone_render_output(unsigned int target) = 0;
};

// The installed services, or null.
ktv_show_services* show_services();
// Installs (or with null removes) them.
void set_show_services(ktv_show_services* services);
