#pragma once
// The addresses the layers, tracks and their managers answer for: "/ktv/track/<t>/layer/<l>/...",
// "/ktv/trackmanager", "/ktv/layermanager", and the part of an address below a layer that the
// preload places share ("clip/effect/<slot>/param/<n>" ...). GUI thread.

#include "widgets/ktv_widgetresolver.h"

#include <string>

class ktv_layer;

// Registers the addresses above with the widget resolver; the managers call it when they are made.
void compositing_register_addresses();

// What follows a layer: nothing (the layer), a child name, or "clip" and the clip's part.
ktv_wptr<ktv_widget> resolve_clip_part(const ktv_wptr<ktv_layer>& layer, t_address_elements rest);
// The reverse of the layer tail: text extended by the part of widget's address below layer (owner
// is the widget's owner), or emptied when the widget does not lie under this layer.
std::string widget_address_of_clip_part(const std::string& text, ktv_layer* layer, ktv_widget* owner,
                                        ktv_widget* widget);
