#pragma once
// Widget addresses: the names by which IO mapping lines, OSC messages, scripts, the NDI and Spout
// senders and drag and drop refer to widgets ("/ktv/track/active/layer/active/clip/speed",
// "/ktv/editor", "/ktv/render/opacity"). ktv_widgetresolver translates address texts into widgets
// (resolve) and widgets into their addresses (get_address).
//
// An address is a sequence of elements separated by "/"; empty elements are dropped, so doubled,
// leading and trailing slashes change nothing (except for the whole-text names "/ktv/editor",
// "/ktv/trackmanager", "/ktv/layermanager", "/ktv/render", "/ktv/javascript" and the registry
// names, which are compared exactly). The first element is "ktv" in any case; the keywords are
// matched in any case except "set" and "patch". Index elements are 1-based numbers; any word
// ("active") names the active one.
//
// The resolver is a counted singleton (ktv_widgetresolver_ref, or widget_resolver_acquire and
// widget_resolver_release): created on the first acquire, destroyed by the last release. The main
// canvas holds one reference from its GL initialisation to its shut-down. GUI thread only, except
// for the reference counting, which is locked.

#include "core/ktv_ptr.h"
#include "widgets/ktv_widget.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class ktv_layer;

// The elements of an address still to be resolved.
using t_address_elements = std::span<const std::string>;

// Cuts an address at "/" in the manner of strtok: empty elements are dropped.
std::vector<std::string> widget_address_split(const std::string& text);
// A decimal number n (whole, base 10, sign allowed) gives n - 1; any other text KTV_MARKER_ACTIVE.
int32_t widget_address_parse_index(const std::string& element);
// ASCII comparison in any case.
bool widget_address_equals_nocase(const std::string& element, const char* keyword);
// The child whose name (before ":") equals name in any case; empty when none or no widget.
ktv_wptr<ktv_widget> widget_find_child_nocase(const ktv_wptr<ktv_widget>& widget, const std::string& name);
// The reverse of the layer tail: text extended by the part of widget's address below layer (owner
// is the widget's owner), or emptied when the widget does not lie under this layer.
std::string widget_address_of_clip_part(const std::string& text, ktv_layer* layer, ktv_widget* owner,
                                        ktv_widget* widget);

class ktv_widgetresolver {
 public:
  ktv_widgetresolver();
  ~ktv_widgetresolver();
  ktv_widgetresolver(const ktv_widgetresolver&) = delete;
  ktv_widgetresolver& operator=(const ktv_widgetresolver&) = delete;

  // The widget named by the text; empty when none.
  ktv_wptr<ktv_widget> resolve(const std::string& text);
  // The address of the widget; empty text when it has none. Throws "Null pointer" for an empty one.
  std::string get_address(const ktv_wptr<ktv_widget>& widget);
  // What follows a layer: nothing (the layer), a child name, or "clip" and the clip's part.
  static ktv_wptr<ktv_widget> resolve_clip_part(const ktv_wptr<ktv_layer>& layer, t_address_elements rest);

  // The generic receiver of scripts, "/ktv/javascript": a plain button created on its first resolve
  // and destroyed with the resolver.
  ktv_wptr<ktv_widget> javascript_target;

 private:
  ktv_wptr<ktv_widget> resolve_elements(const std::string& text);
  std::unique_ptr<ktv_widget> javascript_object_;  // owns the widget javascript_target points to
};

using ktv_widgetresolver_ref = ktv_singleton_ref<ktv_widgetresolver>;
inline ktv_widgetresolver* widget_resolver_acquire() { return ktv_widgetresolver_ref::acquire(); }
inline void widget_resolver_release() { ktv_widgetresolver_ref::release(); }
