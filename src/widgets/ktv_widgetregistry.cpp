#include "widgets/ktv_widgetregistry.h"

#include "core/ktv_log.h"
#include "widgets/ktv_route_link.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/ktv_log.h"

#include <algorithm>
#include <stdexcept>

static constexpr ktv_logger logger{"widget registry"};

ktv_widgetregistry* g_widgetregistry = nullptr;

std::string demangled_type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

ktv_widget* get_active_widget_raw() { return g_widgetregistry ? g_widgetregistry->active_widget.raw() : nullptr; }

ktv_widgetregistry::ktv_widgetregistry() { clear(); }

ktv_widgetregistry::~ktv_widgetregistry() {
  clear();
  // Widgets that nobody destroyed lose their strong reference now, so their weak pointers empty and
  // their own destruction later finds no registry to leave.
  if (live_count_ != 0) KTV_DEBUG("widget registry destroyed with " + std::to_string(live_count_) + " live widgets");
  update_set_.clear();
  update_order_.clear();
  draw_list_.clear();
  for (entry& e : entries_) {
    if (e.target) e.block->release_strong();
  }
  entries_.clear();
  live_count_ = 0;
  ids_.clear();
}

uint32_t ktv_widgetregistry::register_widget(ktv_widget* widget) {
  uint32_t id;
  if (!free_ids_.empty()) {
    id = free_ids_.back();
    free_ids_.pop_back();
  } else {
    id = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  ktv_ptrbase* block = widget;
  block->add_strong();
  entries_[id] = {widget, block};
  ++live_count_;
  ids_[widget] = id;
  pointer_targets_stale_ = true;
  // Registering any widget ends a press in progress.
  active_widget.reset();
  return id;
}

void ktv_widgetregistry::unregister_widget(ktv_widget* widget) {
  if (active_widget == widget) {
    KTV_DEBUG("WARN DELETE WIDGET WHILE WIDGET ACTIVE");
    active_widget.reset();
  }
  if (hover_widget == widget) hover_widget.reset();
  remove_drawn_widget(widget);
  if (in_pass_) std::replace(pass_.begin(), pass_.end(), widget, static_cast<ktv_widget*>(nullptr));
  // Out of the update set while its weak pointers still hold their target, so the set's order is
  // never disturbed by a target turning null.
  remove_update_widget(widget);
  auto found = ids_.find(widget);
  if (found != ids_.end()) {
    const uint32_t id = found->second;
    if (id < entries_.size() && entries_[id].target) {
      entries_[id].block->release_strong();  // every weak pointer to the widget becomes empty
      entries_[id] = {};
      --live_count_;
    }
    ids_.erase(found);
    free_ids_.push_back(id);
  }
  pointer_targets_stale_ = true;
}

const ktv_widgetregistry::entry& ktv_widgetregistry::get_entry(uint32_t id) const {
  if (id >= entries_.size() || !entries_[id].target) throw std::runtime_error("access non-existing widget");
  return entries_[id];
}

ktv_wptr<ktv_widget> ktv_widgetregistry::get_widget(uint32_t id) const {
  if (id >= entries_.size() || !entries_[id].target) return {};
  return ktv_wptr<ktv_widget>(entries_[id].target);
}

bool ktv_widgetregistry::is_registered(const ktv_widget* widget) const { return ids_.count(widget) != 0; }

// ---- loaded widgets ----

uint32_t ktv_widgetregistry::new_load_tag() {
  if (++last_load_tag_ == 0) ++last_load_tag_;  // 0 means "not loaded"
  return last_load_tag_;
}

uint64_t ktv_widgetregistry::loaded_id_key(uint32_t saved_id, uint32_t load_tag) {
  return static_cast<uint64_t>(load_tag) << 32 | saved_id;
}

void ktv_widgetregistry::map_loaded_widget(const ktv_wptr<ktv_widget>& widget, uint32_t saved_id, uint32_t load_tag) {
  // Keys of finished loads are never used again; forget the entries of destroyed widgets whenever
  // the map has doubled since the last time, so it does not grow with every load of a long run.
  if (loaded_widgets_.size() >= 2 * std::max<size_t>(loaded_widgets_pruned_size_, 512)) {
    std::erase_if(loaded_widgets_, [](const auto& item) { return item.second.empty(); });
    loaded_widgets_pruned_size_ = loaded_widgets_.size();
  }
  loaded_widgets_[loaded_id_key(saved_id, load_tag)] = widget;
}

ktv_wptr<ktv_widget> ktv_widgetregistry::find_loaded_widget(uint32_t saved_id, uint32_t load_tag) const {
  auto it = loaded_widgets_.find(loaded_id_key(saved_id, load_tag));
  return it == loaded_widgets_.end() ? ktv_wptr<ktv_widget>() : it->second;
}

// ---- names ----

void ktv_widgetregistry::set_widget_name(const ktv_wptr<ktv_widget>& widget, const std::string& name) {
  names_[name] = widget;
}

ktv_wptr<ktv_widget> ktv_widgetregistry::find_by_name(const std::string& name) const {
  auto it = names_.find(name);
  return it == names_.end() ? ktv_wptr<ktv_widget>() : it->second;
}

// ---- update set and draw list ----

void ktv_widgetregistry::add_update_widget(const ktv_wptr<ktv_widget>& widget) {
  if (widget && update_set_.insert(widget).second) update_order_stale_ = true;
}

void ktv_widgetregistry::remove_update_widget(const ktv_widget* widget) {
  if (auto it = update_set_.find(widget); it != update_set_.end()) {
    update_set_.erase(it);
    update_order_stale_ = true;
  }
  // An update pass under way skips it from here on.
  if (in_pass_ && pass_updates_) {
    std::replace(pass_.begin(), pass_.end(), const_cast<ktv_widget*>(widget), static_cast<ktv_widget*>(nullptr));
  }
}

bool ktv_widgetregistry::is_update_widget(const ktv_widget* widget) const { return update_set_.count(widget) != 0; }

void ktv_widgetregistry::add_drawn_widget(const ktv_wptr<ktv_widget>& widget) {
  if (!widget) return;
  remove_drawn_widget(widget.raw());
  draw_list_.push_back(widget);
}

void ktv_widgetregistry::remove_drawn_widget(const ktv_widget* widget) {
  auto it = std::find_if(draw_list_.begin(), draw_list_.end(), [&](const auto& w) { return w.raw() == widget; });
  if (it != draw_list_.end()) draw_list_.erase(it);
}

// ---- deletion ----

void ktv_widgetregistry::delete_later(const ktv_wptr<ktv_widget>& widget) { delete_queue_.push_back(widget); }

void ktv_widgetregistry::delete_pending() {
  while (!delete_queue_.empty()) {
    ktv_wptr<ktv_widget> doomed = delete_queue_.back();
    delete_queue_.pop_back();
    remove_drawn_widget(doomed.raw());
    // A widget queued twice is destroyed once: its second entry has become empty.
    if (ktv_widget* w = doomed.raw()) {
      doomed.reset();
      delete w;
    }
  }
}

void ktv_widgetregistry::clear() {
  hover_widget.reset();
  active_widget.reset();
  while (!draw_list_.empty()) {
    ktv_widget* w = draw_list_.back().raw();
    if (!w) {
      draw_list_.pop_back();
      continue;
    }
    delete w;  // unregistering removes its draw-list entry; the widgets it owns go with it
    if (!draw_list_.empty() && draw_list_.back().raw() == w) draw_list_.pop_back();
  }
  delete_pending();
}

// ---- passes ----

void ktv_widgetregistry::update_widgets() {
  run_updates();
  run_draws();
}

void ktv_widgetregistry::run_updates() {
  try {
    delete_pending();
  } catch (...) {
    logger.caught("deferred deletions");
  }
  if (update_order_stale_) {
    update_order_.clear();
    update_order_.reserve(update_set_.size());
    for (const auto& w : update_set_) update_order_.push_back(w.raw());
    update_order_stale_ = false;
  }
  pass_.assign(update_order_.begin(), update_order_.end());
  run_pass(&ktv_widget::update, true);
}

void ktv_widgetregistry::run_draws() {
  for (const auto& w : draw_list_) pass_.push_back(w.raw());
  run_pass(&ktv_widget::draw, false);
}

namespace {

// The update of a widget reads its own fields, then its list of outgoing routes, the list's
// storage, the routes and their parsers. Each link of that chain is fetched some widgets ahead,
// one link per stage, each stage reading only what the stage before asked for: only reads, of
// widgets the pass still holds.
constexpr size_t kAheadFields = 16, kAheadList = 13, kAheadStorage = 10, kAheadRoutes = 7, kAheadParserField = 4,
                 kAheadParser = 2;

template <class Step>
[[gnu::always_inline]] inline void for_each_route(const ktv_widget* w, Step&& step) {
  if (const auto* list = w->outgoing_routes.get())
    for (const auto& r : *list)
      if (const ktv_route_link* route = r.raw()) step(*route);
}

// Always inlined: as a function of its own it would have no effect the compiler must keep, and
// the call would be dropped.
[[gnu::always_inline]] inline void prefetch_update_chain(const std::vector<ktv_widget*>& pass, size_t i) {
  const size_t n = pass.size();
  auto ahead = [&](size_t d) { return i + d < n ? pass[i + d] : nullptr; };
  if (const ktv_widget* w = ahead(kAheadFields)) w->prefetch_update_state();
  if (const ktv_widget* w = ahead(kAheadList))
    if (const auto* list = w->outgoing_routes.get()) __builtin_prefetch(list);
  if (const ktv_widget* w = ahead(kAheadStorage))
    if (const auto* list = w->outgoing_routes.get(); list && !list->empty()) __builtin_prefetch(list->data());
  if (const ktv_widget* w = ahead(kAheadRoutes))
    for_each_route(w, [](const ktv_route_link& r) { r.prefetch_evaluation_state(); });
  if (const ktv_widget* w = ahead(kAheadParserField))
    for_each_route(w, [](const ktv_route_link& r) { __builtin_prefetch(&static_cast<const ktv_widget&>(r).parser); });
  if (const ktv_widget* w = ahead(kAheadParser))
    for_each_route(w,
                   [](const ktv_route_link& r) { __builtin_prefetch(static_cast<const ktv_widget&>(r).parser.get()); });
}

}  // namespace

void ktv_widgetregistry::run_pass(void (ktv_widget::*step)(), bool updates) {
  in_pass_ = true;
  pass_updates_ = updates;
  const size_t n = pass_.size();
  for (size_t i = 0; i < n; ++i) {
    if (updates) {
      prefetch_update_chain(pass_, i);
    } else if (i + kAheadFields < n && pass_[i + kAheadFields]) {
      __builtin_prefetch(pass_[i + kAheadFields]);  // a draw call needs the widget's class first
    }
    if (ktv_widget* target = pass_[i]) {
      // One faulty widget costs only its own part of the frame; each kind of fault is said once, so
      // a widget that throws in every frame neither freezes the output silently nor floods the log.
      try {
        (target->*step)();
      } catch (const std::exception& e) {
        KTV_INFO_ONCE("S021: General severe fault in: " + demangled_type_name(typeid(*target)) + ": " + e.what());
      } catch (...) {
        KTV_INFO_ONCE("S021: General severe fault in: " + demangled_type_name(typeid(*target)));
      }
    }
  }
  in_pass_ = false;
  pass_.clear();
}

void ktv_widgetregistry::send_pointer_event(const ktv_wptr<ktv_widget>& target, t_pointer_event event) {
  if (pointer_targets_stale_) {
    pointer_targets_.clear();
    pointer_targets_.reserve(live_count_);
    for (const entry& e : entries_) {
      if (e.target) pointer_targets_.push_back(e.target);
    }
    pointer_targets_stale_ = false;
  }
  if (event.code == POINTER_PRESS || event.code == POINTER_RIGHT_PRESS) {
    t_pointer_event elsewhere = event;
    elsewhere.code = POINTER_PRESSED_ELSEWHERE;
    // A widget's reaction may create or destroy widgets; from then on each target is checked
    // against the registry before it is called.
    const std::vector<ktv_widget*> targets = pointer_targets_;
    bool changed = false;
    for (ktv_widget* w : targets) {
      if (changed && !is_registered(w)) continue;
      if (w == target.raw()) continue;
      try {
        w->on_mouse(elsewhere);
      } catch (...) {
        logger.caught("telling a widget of a press elsewhere");
      }
      changed = changed || pointer_targets_stale_;
    }
  }
  try {
    target->on_mouse(event);
  } catch (...) {
    logger.caught("a widget's pointer event");
  }
}
