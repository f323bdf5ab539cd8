/*
 * Turns address texts into widgets and widgets back into texts, using shared tables that the
 * register functions fill. A text is tried as a whole-text name, then as the script receiver;
 * after that the translators rewrite a copy, which is split and handed to the root chosen by its
 * second element. Where no root takes it, the widget registry is asked for the rewritten text. The
 * way back prefers a widget's own registry name, then the namers, then a path below its owner.
 */
#include "widgets/ktv_widgetresolver.h"

#include "widgets/ktv_widgetregistry.h"

#include <cctype>
#include <charconv>
#include <map>
#include <stdexcept>

namespace {

// The receiver of scripts: a plain widget of button kind.
class ktv_javascript_target : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_BUTTON; }
};

struct t_registered_root {
  bool exact_case = false;
  t_address_root resolve;
};

struct t_address_table {
  std::map<std::string, t_registered_root> roots;  // by keyword in lower case
  std::map<std::string, t_address_name> names;
  std::map<int, t_address_namer> namers;
  std::map<std::string, t_address_translator> translators;
};

// Built on the first call, so a registration made during static initialisation finds the tables
// ready.
t_address_table& table() {
  static t_address_table t;
  return t;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// ---- address elements ----

std::string widget_address_name_key(const std::string& name) { return name.substr(0, name.find(':')); }

std::vector<std::string> widget_address_split(const std::string& text) {
  std::vector<std::string> elements;
  size_t start = 0;
  // The bound includes the size because start lands there after a trailing slash. "/ktv//editor/"
  // has 13 characters and gives "ktv" and "editor"; the last round starts at 13, adds nothing and
  // breaks.
  while (start <= text.size()) {
    const size_t end = text.find('/', start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) elements.push_back(text.substr(start, stop - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return elements;
}

int32_t widget_address_parse_index(const std::string& element) {
  const char* begin = element.data();
  const char* end = begin + element.size();
  if (begin < end && *begin == '+') {
    ++begin;
    // from_chars takes a minus but no plus, hence the skip above; without this test "+-5" would be
    // read as -5.
    if (begin < end && *begin == '-') return KTV_MARKER_ACTIVE;
  }
  int64_t n;
  const auto result = std::from_chars(begin, end, n);
  // The error code is tested first, as n has no value after a failed parse. "3" gives 2, while
  // "3x" stops before end and counts as a word. INT32_MIN is refused because n - 1 would not fit
  // the result.
  if (result.ec != std::errc() || result.ptr != end || n <= INT32_MIN || n > INT32_MAX) return KTV_MARKER_ACTIVE;
  return static_cast<int32_t>(n - 1);
}

bool widget_address_equals_nocase(const std::string& element, const char* keyword) {
  size_t i = 0;
  for (; keyword[i] != 0; ++i) {
    if (i >= element.size()) return false;
    if (std::tolower(static_cast<unsigned char>(element[i])) != std::tolower(static_cast<unsigned char>(keyword[i])))
      return false;
  }
  return i == element.size();
}

// Only the child's name is cut at the colon: "speed" finds a child named "Speed:2", but "speed:2"
// does not.
ktv_wptr<ktv_widget> widget_find_child_nocase(const ktv_wptr<ktv_widget>& widget, const std::string& name) {
  if (!widget || !widget->children) return {};
  for (const auto& child : *widget->children) {
    if (child && widget_address_equals_nocase(widget_address_name_key(child->get_name()), name.c_str())) return child;
  }
  return {};
}

ktv_wptr<ktv_widget> widget_address_child(const ktv_wptr<ktv_widget>& widget, const std::string& name) {
  if (!widget) return {};
  if (ktv_wptr<ktv_widget> exact = widget->find_child(name)) return exact;
  return widget_find_child_nocase(widget, name);
}

void widget_address_register_root(const std::string& keyword, bool exact_case, t_address_root root) {
  table().roots[lower(keyword)] = {exact_case, std::move(root)};
}

void widget_address_register_name(const std::string& text, t_address_name name) {
  table().names[text] = std::move(name);
}

void widget_address_register_namer(int order, t_address_namer namer) { table().namers[order] = std::move(namer); }

void widget_address_register_translator(const std::string& name, t_address_translator translator) {
  table().translators[name] = std::move(translator);
}

// ---- the resolver ----

ktv_widgetresolver::ktv_widgetresolver() = default;

ktv_widgetresolver::~ktv_widgetresolver() {
  javascript_target.reset();
  javascript_object_.reset();
}

ktv_wptr<ktv_widget> ktv_widgetresolver::resolve(const std::string& text) {
  if (const auto named = table().names.find(text); named != table().names.end()) return named->second();
  if (text == "/ktv/javascript") {
    // Owned by the resolver, which destroys it in its destructor.
    if (!javascript_object_ && g_widgetregistry) {
      // Later resolves return this same widget. Without a registry nothing is made, and a later
      // call can still create it.
      javascript_object_ = std::make_unique<ktv_javascript_target>();
      javascript_target = ktv_wptr<ktv_widget>(javascript_object_.get());
    }
    return javascript_target;
  }
  try {
    std::string translated = text;
    // Translators run in the order of their names, each on the text the one before left.
    for (const auto& [name, translate] : table().translators) translate(translated);
    return resolve_elements(translated);
  } catch (const std::runtime_error&) {
    // A manager or the active track that the address needs does not exist: it names nothing.
    return {};
  }
}

ktv_wptr<ktv_widget> ktv_widgetresolver::resolve_elements(const std::string& text) {
  const std::vector<std::string> all = widget_address_split(text);
  if (all.size() < 2 || !widget_address_equals_nocase(all[0], "ktv")) return {};
  const std::string& kind = all[1];
  const auto root = table().roots.find(lower(kind));
  // Keys are stored in lower case, so an exact-case root registered as "set" takes "set" but lets
  // "SET" fall through to the registry.
  if (root != table().roots.end() && (!root->second.exact_case || kind == root->first)) {
    // The span views the local vector, so a root must not keep it after returning.
    // "/ktv/track/2/layer/1" passes "2", "layer", "1" and a count of 5.
    return root->second.resolve(t_address_elements(all).subspan(2), all.size());
  }
  return g_widgetregistry ? g_widgetregistry->find_by_name(text) : ktv_wptr<ktv_widget>();
}

std::string ktv_widgetresolver::get_address(const ktv_wptr<ktv_widget>& widget) {
  ktv_widget& w = *widget;  // "Null pointer" for an empty one
  if (w.has_registry_name()) return w.get_registry_name();
  const ktv_wptr<ktv_widget> owner = w.get_owner();
  if (!owner) return {};
  for (const auto& [order, name_of] : table().namers) {
    std::string address = name_of(owner, widget);
    if (!address.empty()) return address;
  }
  // An owner registered as "/ktv/render" and a widget named "Opacity:1" give
  // "/ktv/render/Opacity".
  if (owner->has_registry_name()) return owner->get_registry_name() + "/" + widget_address_name_key(w.get_name());
  return {};
}
