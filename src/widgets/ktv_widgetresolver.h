#pragma once
// Widget addresses: the names by which IO mapping lines, OSC messages, scripts, the NDI and Spout
// senders and drag and drop refer to widgets ("/ktv/track/active/layer/active/clip/speed",
// "/ktv/editor", "/ktv/render/opacity"). ktv_widgetresolver translates address texts into widgets
// (resolve) and widgets into their addresses (get_address), through what the subsystems registered
// below.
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

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The elements of an address still to be resolved.
using t_address_elements = std::span<const std::string>;

// Cuts an address at "/" in the manner of strtok: empty elements are dropped.
std::vector<std::string> widget_address_split(const std::string& text);
// A decimal number n (whole, base 10, sign allowed) gives n - 1; any other text KTV_MARKER_ACTIVE.
int32_t widget_address_parse_index(const std::string& element);
// The part of a widget's name by which it is addressed: before the first ":".
std::string widget_address_name_key(const std::string& name);
// ASCII comparison in any case.
bool widget_address_equals_nocase(const std::string& element, const char* keyword);
// The child whose name (before ":") equals name in any case; empty when none or no widget.
ktv_wptr<ktv_widget> widget_find_child_nocase(const ktv_wptr<ktv_widget>& widget, const std::string& name);
// The child an address element names: the one of exactly that name (find_child), else the first
// whose name differs only in letter case, so the lower-case addresses the IO dialog offers
// ("/ktv/render/opacity") reach their widgets ("Opacity"). Empty when none or no widget.
ktv_wptr<ktv_widget> widget_address_child(const ktv_wptr<ktv_widget>& widget, const std::string& name);

// The resolver knows no subsystem: each one registers the addresses it answers for when its first
// object is made (the registrations stay for the run; what they call looks for the subsystem's live
// objects and names nothing while there are none). GUI thread.
//
// "/ktv/<keyword>/...": the elements after the keyword and the address's whole element count. The
// keyword is matched in any case unless exact_case is set.
using t_address_root = std::function<ktv_wptr<ktv_widget>(t_address_elements rest, size_t element_count)>;
void widget_address_register_root(const std::string& keyword, bool exact_case, t_address_root root);
// A whole-text name ("/ktv/editor"), compared exactly.
using t_address_name = std::function<ktv_wptr<ktv_widget>()>;
void widget_address_register_name(const std::string& text, t_address_name name);
// The address of a widget under an owner of the subsystem's, or empty; asked in ascending order.
using t_address_namer =
    std::function<std::string(const ktv_wptr<ktv_widget>& owner, const ktv_wptr<ktv_widget>& widget)>;
void widget_address_register_namer(int order, t_address_namer namer);
// Rewrites an address before it is resolved (after the whole-text names were looked at).
using t_address_translator = std::function<void(std::string& text)>;
void widget_address_register_translator(const std::string& name, t_address_translator translator);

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
