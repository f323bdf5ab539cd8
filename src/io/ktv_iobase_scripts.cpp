// The mapping lines' scripts: one context per line in the program's script heap, compiled when the
// line is built, with the entry functions on_trigger (when the line fires), on_repeat (every frame
// after a trigger while it answers more than 0) and on_always (every frame).
#include "io/ktv_iobase.h"

#include "core/ktv_log.h"
#include "dialogs/ktv_jsconsole.h"
#include "io/ktv_jsheap.h"

#include <wx/log.h>

#include <cmath>
#include <vector>

void ktv_iobase::on_first_instance() { js_global_recreate_and_setup_ktv_object(); }

void ktv_iobase::on_last_instance() { js_heap_destroy(); }

void ktv_iobase::js_global_recreate_and_setup_ktv_object() {
  jsconsole_print("Javascript engine re-init triggered, ktv object re-created\n");
  // No state may name a context of the old heap, not even for the time of the rebuild below.
  for (ktv_iobase* device : g_iobase_list) {
    std::lock_guard lock(device->cache_lock_);
    device->script_states_.clear();
  }
  js_heap_create();
  js_set_errortext(g_js_heap, "No error");
  // Every device compiles its lines into the new heap, whatever the caller rebuilds next.
  iobase_rebuild_all_mappings();
}

void ktv_iobase::js_set_errortext(void*, const std::string& text) {
  duk_context* ctx = g_js_heap;
  if (!ctx || !duk_check_stack(ctx, 4)) return;
  std::string copy = text;
  const duk_int_t rc = duk_safe_call(
      ctx,
      [](duk_context* c, void* udata) -> duk_ret_t {
        const auto* t = static_cast<const std::string*>(udata);
        duk_get_global_string(c, "ktv");
        duk_push_lstring(c, t->data(), t->size());
        duk_put_prop_string(c, -2, "javascript_last_error");
        return 0;
      },
      &copy, 0, 1);
  if (rc != DUK_EXEC_SUCCESS) wxLogDebug("Duk error: %s\n", duk_safe_to_string(ctx, -1));
  duk_pop(ctx);
}

void ktv_iobase::remove_script_state(t_iomapline& line) {
  if (line.script_context) {
    std::lock_guard lock(cache_lock_);
    script_states_.erase(line.script_context);
    js_release_context(static_cast<duk_context*>(line.script_context));
  }
  line.script_context = nullptr;
  line.script_serial = 0;
}

void ktv_iobase::compile_line_script(t_iomapline& line) {
  remove_script_state(line);
  line.has_on_trigger = line.has_on_repeat = line.has_on_always = false;
  if (line.script.empty() || !js_scripts_on()) return;
  duk_context* context = js_new_context();
  if (!context) return;
  line.script_context = context;
  line.script_serial = js_context_serial(context);
  {
    // The top level only defines: whatever acts outside waits for the entry functions.
    js_inert_scope inert;
    // The key pair as numbers: the first compile runs in the base's constructor, before the
    // device's own key texts exist.
    const t_js_run run =
        js_eval(context, line.script,
                "the script of " + type_name_ + " line " + std::to_string(line.keyA) + "/" + std::to_string(line.keyB));
    if (run.outcome == t_js_outcome::script_error || run.outcome == t_js_outcome::program_error) {
      jsconsole_print("javascript compile error: " + run.error + "\n");
    }
    // A script that ran out of memory: see drop_script.
    if (run.outcome == t_js_outcome::out_of_memory) {
      js_release_context(context);
      line.script_context = nullptr;
      line.script_serial = 0;
      return;
    }
  }
  line.has_on_trigger = js_has_global(context, "on_trigger");
  line.has_on_repeat = js_has_global(context, "on_repeat");
  line.has_on_always = js_has_global(context, "on_always");
  t_ioscript_state state;
  state.context = context;
  state.has_on_trigger = line.has_on_trigger;
  state.has_on_repeat = line.has_on_repeat;
  state.has_on_always = line.has_on_always;
  std::lock_guard lock(cache_lock_);
  script_states_[context] = state;
}

void ktv_iobase::run_on_trigger(const t_iomapline& line, double value) {
  // A copy of a line replaced meanwhile names a released context, or another one at its address.
  if (!line.has_on_trigger || line.script_serial == 0 || js_context_serial(line.script_context) != line.script_serial) {
    return;
  }
  auto* context = static_cast<duk_context*>(line.script_context);
  const t_js_run run = js_call_global(context, "on_trigger", &value, "on_trigger()");
  if (run.outcome == t_js_outcome::script_error) jsconsole_print("on_trigger() error: " + run.error + "\n");
  if (run.outcome == t_js_outcome::program_error) jsconsole_print("Javascript error, stop execution\n");
  if (run.outcome == t_js_outcome::out_of_memory) {
    drop_script(line.script_context);
    return;
  }
  auto it = script_states_.find(line.script_context);
  if (it == script_states_.end()) return;
  // A trigger that failed in the program or ran too long stops the line's repeating until the line
  // is compiled again; an error of the script's own does not.
  if (run.outcome == t_js_outcome::program_error || run.outcome == t_js_outcome::timed_out) {
    it->second.repeating = false;
    it->second.has_on_repeat = false;
    return;
  }
  it->second.repeating = true;
}

// A script that ran out of memory keeps what filled the heap in its globals: its context goes, and
// the line runs no script until it is compiled again.
void ktv_iobase::drop_script(void* context) {
  {
    std::lock_guard lock(cache_lock_);
    script_states_.erase(context);
  }
  js_release_context(static_cast<duk_context*>(context));
}

void ktv_iobase::run_line_scripts() {
  if (script_states_.empty()) return;
  // A script may rebuild the table, which replaces the states: each is looked up again. The list
  // keeps its storage from frame to frame; a pass inside a script's call makes its own.
  static std::vector<void*> spare;
  std::vector<void*> contexts;
  contexts.swap(spare);
  contexts.clear();
  for (const auto& [context, state] : script_states_) contexts.push_back(context);
  struct t_give_back {
    std::vector<void*>& list;
    ~t_give_back() {
      if (list.capacity() > spare.capacity()) list.swap(spare);
    }
  } give_back{contexts};
  for (void* context : contexts) {
    auto it = script_states_.find(context);
    if (it == script_states_.end() || !js_context_alive(context)) continue;
    auto* ctx = static_cast<duk_context*>(context);
    if (it->second.repeating && it->second.has_on_repeat) {
      const t_js_run run = js_call_global(ctx, "on_repeat", nullptr, "on_repeat()");
      it = script_states_.find(context);
      if (it == script_states_.end()) continue;
      if (run.outcome == t_js_outcome::script_error) jsconsole_print("on_repeat() error: " + run.error);
      if (run.outcome == t_js_outcome::program_error) {
        it->second.has_on_repeat = false;
        jsconsole_print("Javascript error, stop execution\n");
      }
      it->second.repeating = run.ok() && run.has_number && std::trunc(run.number) > 0;
      if (run.outcome == t_js_outcome::out_of_memory) {
        drop_script(context);
        continue;
      }
    }
    if (it->second.has_on_always) {
      const t_js_run run = js_call_global(ctx, "on_always", nullptr, "on_always()");
      it = script_states_.find(context);
      if (it == script_states_.end()) continue;
      if (run.outcome == t_js_outcome::script_error) jsconsole_print("on_always() error: " + run.error + "\n");
      if (run.outcome == t_js_outcome::program_error) {
        it->second.repeating = false;
        it->second.has_on_repeat = false;
        jsconsole_print("Javascript error, stop execution\n");
      }
      if (run.outcome == t_js_outcome::out_of_memory) {
        drop_script(context);
        continue;
      }
      if (run.outcome == t_js_outcome::timed_out && ++it->second.always_stops >= kMaxAlwaysStops) {
        it->second.has_on_always = false;
        const std::string text = "JS007: on_always() was stopped " + std::to_string(kMaxAlwaysStops) +
                                 " times; it is off until its line is compiled again";
        jsconsole_print(text + "\n");
        KTV_ERROR(text);
      }
    }
  }
}
