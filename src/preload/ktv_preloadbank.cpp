/*
 * Fills the preload places of the canvas from a queue of pending loads. Media imports and preload
 * files put entries into pending_loads_, and update takes out at most one per call, so a long run
 * spreads over the frames; when the queue is found empty after a run, one undo step closes it.
 * Patch imports skip the queue and read their settings at once. open_media_files only notes an
 * import, which draw_import_dialog carries out, at once or after asking. Clips reach the bank
 * through hooks that the constructor sets and the destructor takes back.
 */
#include "preload/ktv_preloadbank.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/translation.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "compositing/ktv_compositing_services.h"
#include "core/ktv_document_load.h"
#include "core/ktv_file_io.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "core/ktv_system.h"
#include "imgui/ktv_imgui_window_registry.h"
#include "io/ktv_iokeyboard.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_unattended_load.h"
#include "preload/ktv_preloadfile.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// The progress popup needs more entries than this: 16 load without it, 17 bring it up.
constexpr size_t kLoadingPopupThreshold = 16;
// The share of the Preload tab's height the places take.
constexpr float kCanvasShare = 0.55f;

}  // namespace

ktv_preloadbank::ktv_preloadbank()
    : ktv_filesaveable("preloadbank", "*.ktvpreload", wxGetTranslation("Select a Preload File").utf8_string()) {
  if (g_widgetregistry) g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(this));
  t_preload_bank_hooks hooks;
  hooks.invalidate_bank_names = [this] { canvas.invalidate_bank_names(); };
  hooks.find_free_place = [this] { find_free_place(); };
  hooks.have_preview_layer = [this] { return canvas.get_current_view().have_preview_layer; };
  hooks.store_undo_step = [this] { canvas.store_undo_step(UNDO_MODE_NORMAL); };
  hooks.import_patch_clips = [this](const TiXmlElement& patch, unsigned index) {
    return import_patch_clips(patch, static_cast<int32_t>(index));
  };
  hooks.open_media_files = [this](const std::vector<std::string>& files, unsigned index) {
    open_media_files(files, static_cast<int32_t>(index));
  };
  hooks.swap_preloads = [this](ktv_preloadclip& target, ktv_preloadclip& source, bool update_playlist) {
    canvas.swap_preloads(&target, &source, update_playlist);
  };
  preloadclip_set_bank_hooks(std::move(hooks));
  map = std::make_unique<ktv_programmablemap>(g_iokeyboard, g_iomidi, g_iodmx);
}

ktv_preloadbank::~ktv_preloadbank() {
  imgui_window_registry_remove_widget(this);
  // The hooks capture this, so they go before the places: clips deleted below cannot call into the
  // dying bank.
  preloadclip_set_bank_hooks({});
  pending_loads_.clear();
  canvas.delete_all_places();
  map.reset();
}

void ktv_preloadbank::update() {
  load_next_pending();
  ktv_widget::update();
}

void ktv_preloadbank::deactivate_active() {
  if (canvas.get_active_place()) canvas.deactivate_active_place();
}

void ktv_preloadbank::reset_places(int32_t n) {
  canvas.delete_all_places();
  canvas.ensure_place_count(static_cast<unsigned>(std::clamp(n, 0, kPreloadPlaceLimit)));
}

// ---- pending loads ----

void ktv_preloadbank::load_next_pending() {
  // The queue rests while the import question is open or rendering is paused; its entries stay.
  if (g_render_paused || import_popup_open_) return;
  if (pending_loads_.empty()) {
    // processed_last_frame_ marks a run in progress. The first call that finds the queue empty
    // clears it, so the undo step and the report come once a run.
    if (!processed_last_frame_) return;
    processed_last_frame_ = false;
    canvas.store_undo_step(UNDO_MODE_NORMAL);
    const bool report = loaded_from_file_;
    // Cleared before the callback, so that a file loaded from inside it keeps its own flag.
    loaded_from_file_ = false;
    if (report && links.loading_run_done) links.loading_run_done();
    return;
  }
  processed_last_frame_ = true;
  auto first = pending_loads_.begin();
  const int32_t index = first->first;
  t_pending_preload_load load = std::move(first->second);
  // The entry leaves the queue before the load, so one that fails is not tried again on each
  // frame.
  pending_loads_.erase(first);
  const ktv_wptr<ktv_preloadclip> clip = canvas.get_preload_clip(index);
  if (!clip) return;  // the place is gone
  try {
    // An empty path means settings from a preload file, or nothing at all: find_free_place can
    // leave entries without path and element. Those load nothing here but still count as a run,
    // which ends with an undo step.
    if (load.path.empty()) {
      // The layer templates read their settings by the file's version (old files get fixed).
      struct version_scope {
        // The destructor sets the version back to 0 also when load_xml throws, so later loads do
        // not read by this file's version.
        explicit version_scope(int version) { compositing_set_loaded_document_version(version); }
        ~version_scope() { compositing_set_loaded_document_version(0); }
      } version(file_version_);
      // A file's places fill in the frames, where a question would stop the show until answered.
      const ktv_unattended_load_scope unattended;
      if (load.element) clip->load_xml(&*load.element, static_cast<uint32_t>(frame_clock_millis32()));
    } else {
      clip->open_file(load.path, load.keep_values != 0);
      // Only opened media is put on the current view here; for the places of a preload file the
      // tabs come from the file's own tabs element, if it has one.
      if (ktv_preloadspacebase* place = canvas.place(static_cast<size_t>(index)))
        canvas.add_place_to_view(canvas.get_current_view(), place->self());
    }
  } catch (const std::exception& e) {
    // One media that cannot be opened costs its own place only.
    const std::string text = "Could not load preload " + std::to_string(index + 1) + ": " + e.what();
    KTV_ERROR(text);
    loading_issue_add(text);
  }
  canvas.invalidate_bank_names();
}

// ---- imports ----

void ktv_preloadbank::open_media_files(const std::vector<std::string>& files, int32_t start_index) {
  if (links.show_first_tab) links.show_first_tab();
  import_files_.clear();
  if (!files.empty()) {
    import_files_ = files;
    // Byte order, so clip10 comes before clip2; files picked in the dialog keep the order the
    // dialog gives.
    std::sort(import_files_.begin(), import_files_.end());
  } else {
    wxFileDialog dialog(nullptr, wxGetTranslation("Open Media"), "", "", wxGetTranslation("Any media file |*.*"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK) return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& p : paths) import_files_.push_back(p.utf8_string());
    if (import_files_.empty()) return;
  }
  import_start_index_ = start_index;
  // Only a request: the next draw_import_dialog places the files or asks first.
  import_pending_ = true;
}

void ktv_preloadbank::apply_import(int32_t keep_values) {
  // One place more than the files take, so another follows them: 3 files from index 4 fill 4 to 6
  // and want 8 places. 64 bits keep the sum from overflowing, and the place limit caps it.
  const int64_t wanted = static_cast<int64_t>(import_files_.size()) + import_start_index_ + 1;
  const int64_t needed = std::min<int64_t>(std::max<int64_t>(canvas.place_count(), wanted), kPreloadPlaceLimit);
  canvas.ensure_place_count(static_cast<unsigned>(needed));
  for (size_t i = 0; i < import_files_.size(); ++i) {
    const int64_t place = import_start_index_ + static_cast<int64_t>(i);
    if (place < 0 || place >= static_cast<int64_t>(canvas.place_count())) break;
    t_pending_preload_load& entry = pending_loads_[static_cast<int32_t>(place)];
    entry.path = import_files_[i];
    if (keep_values == 0 || keep_values == 1) entry.keep_values = keep_values;
  }
  // This step is stored before the queued clips arrive; load_next_pending stores another one when
  // the queue has run empty.
  if (!pending_loads_.empty()) canvas.store_undo_step(UNDO_MODE_NORMAL);
}

void ktv_preloadbank::draw_import_dialog() {
  const char* popup = "Import Multiple Clips";
  const std::string title = tr(popup);
  if (import_pending_ && !import_popup_open_) {
    canvas.tabs.sync_main_view();
    const std::vector<ktv_wptr<ktv_preloadspacebase>>& listed = canvas.get_current_view().places;
    bool occupied = false;
    if (import_start_index_ >= 0 && static_cast<size_t>(import_start_index_) < listed.size()) {
      // Only places both listed and wanted are tested: 5 files from index 2 with 4 places listed
      // look at 2 and 3.
      const size_t n = std::min(import_files_.size(), listed.size() - static_cast<size_t>(import_start_index_));
      for (size_t i = 0; i < n; ++i) {
        const ktv_wptr<ktv_preloadspacebase>& p = listed[static_cast<size_t>(import_start_index_) + i];
        occupied = occupied || (p && p->has_media());
      }
    }
    if (occupied && ImGui::GetCurrentContext()) {
      ImGui::OpenPopup(title.c_str());
      import_popup_open_ = true;
    } else {
      apply_import(0);
      import_pending_ = false;
      if (ImGui::GetCurrentContext()) ImGui::ClearDragDrop();
    }
  }
  if (!ImGui::GetCurrentContext()) return;
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    import_popup_open_ = false;
    return;
  }
  // Static, so the next import starts with the choice made last.
  static int keep_values = 0;
  ImGui::TextUnformatted(tr("Start Loading at Index").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80);
  int shown = import_start_index_ + 1;
  // The box counts from 1 and reaches one past the last place: with 12 places, 13 gives index 12
  // and so appends.
  if (ImGui::InputInt("##Start_Index", &shown, 1, 100))
    import_start_index_ = std::clamp(shown, 1, static_cast<int>(canvas.place_count()) + 1) - 1;
  ImGui::Separator();
  ImGui::TextUnformatted(tr("Preload Settings:").c_str());
  ImGui::RadioButton(tr("Reset values").c_str(), &keep_values, 0);
  ImGui::SameLine();
  ImGui::RadioButton(tr("Keep values").c_str(), &keep_values, 1);
  ImGui::Separator();
  if (ImGui::Button(tr("Ok").c_str(), ImVec2(80, 0))) {
    apply_import(keep_values);
    import_pending_ = false;
    import_popup_open_ = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel").c_str(), ImVec2(80, 0))) {
    import_pending_ = false;
    import_popup_open_ = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Searches from the first place for one without media and without a file on its way, and adds a
// place when there is none. An empty pointer comes back once the limit is reached, so callers have
// to test it.
ktv_wptr<ktv_preloadclip> ktv_preloadbank::find_free_place() {
  for (size_t i = 0; i < canvas.place_count(); ++i) {
    const ktv_wptr<ktv_preloadclip> clip = canvas.get_preload_clip(static_cast<int>(i));
    if (!clip) continue;
    if (clip->get_media()) continue;
    // Asking leaves an empty entry, which does not reserve the place: a second call gives the same
    // one unless a path or media was set in between.
    auto [it, created] = pending_loads_.try_emplace(static_cast<int32_t>(i));
    if (!created && !it->second.path.empty()) continue;
    return clip;
  }
  if (canvas.place_count() >= static_cast<size_t>(kPreloadPlaceLimit)) return {};
  ktv_preloadspacebase& place = canvas.add_place();
  canvas.tabs.refresh();
  return place.clip();
}

int32_t ktv_preloadbank::queue_media_load(const std::string& file) {
  const ktv_wptr<ktv_preloadclip> clip = find_free_place();
  if (!clip) return -1;
  const int32_t index = static_cast<int32_t>(clip->get_index());
  // The path is what takes the place, so the next file queued gets another one.
  pending_loads_[index].path = file;
  return index;
}

namespace {
std::string full_path_of(const std::string& path) {
  wxFileName name(wxString::FromUTF8(path));
  // Relative paths, dots and a leading tilde are resolved, so that two spellings of one file
  // compare equal.
  name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
  return name.GetFullPath().utf8_string();
}
}  // namespace

int32_t ktv_preloadbank::place_holding(const std::string& file) {
  if (file.empty()) return -1;
  const std::string wanted = full_path_of(file);
  for (const auto& [index, load] : pending_loads_) {
    if (!load.path.empty() && full_path_of(load.path) == wanted) return index;
  }
  for (size_t i = 0; i < canvas.place_count(); ++i) {
    const ktv_preloadspacebase* place = canvas.place(i);
    const ktv_cached_media* media = place ? place->preloadclip.get_media() : nullptr;
    if (media && full_path_of(media->get_filename()) == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t ktv_preloadbank::load_patch_clip(TiXmlElement& clip, const TiXmlElement& layer, int32_t track_number,
                                         int32_t layer_number) {
  const ktv_wptr<ktv_preloadclip> preload = find_free_place();
  // 0 means no place, otherwise the result is the place counted from 1; queue_media_load differs,
  // with -1 and an index from 0.
  if (!preload) return 0;
  // The place's empty pending entry stays; the settings are read at once.
  preload->load_settings(&clip, &layer, track_number, layer_number, static_cast<uint32_t>(frame_clock_millis32()));
  canvas.invalidate_bank_names();
  return static_cast<int32_t>(preload->get_index()) + 1;
}

bool ktv_preloadbank::import_patch_clips(const TiXmlElement& patch_element, int32_t start_index) {
  const TiXmlElement patch = patch_element;
  if (std::string(patch.Value()) != "LumerantaPatch_V2_0") return false;
  // At least 1, as the remainder taken after each track would otherwise divide by zero.
  const int tracks = std::max(1, links.track_count ? links.track_count() : 1);
  int track = links.active_track_index ? links.active_track_index() : 0;
  int64_t place = std::max(0, start_index);
  const uint32_t tag = static_cast<uint32_t>(frame_clock_millis32());
  for (const TiXmlElement* t = patch.FirstChildElement("Track"); t; t = t->NextSiblingElement("Track")) {
    const TiXmlElement* clip = t->FirstChildElement("Clip");
    const TiXmlElement* layer = t->FirstChildElement("Layer");
    int position = 0;
    // Clips and layers are paired by order, and the shorter list ends the track. place runs on
    // over the tracks, so the imported clips follow each other without gaps.
    while (clip && layer && place < kPreloadPlaceLimit) {
      // Places are added without steps of their own: the import is one undo step.
      while (canvas.place_count() < static_cast<size_t>(place + 1)) canvas.add_place();
      TiXmlElement c = *clip;
      c.RemoveAttribute("transX");
      c.RemoveAttribute("transY");
      c.RemoveAttribute("scale");
      // A missing attribute leaves position unchanged, and that is the number of the layer before:
      // values 0, 4 and none give layers 1, 5 and 6.
      layer->QueryIntAttribute("positioninstack", &position);
      const int layer_number = position + 1;
      position = layer_number;
      if (const ktv_wptr<ktv_preloadclip> p = canvas.get_preload_clip(static_cast<int>(place)))
        p->load_settings(&c, layer, track + 1, layer_number, tag);
      clip = clip->NextSiblingElement("Clip");
      layer = layer->NextSiblingElement("Layer");
      ++place;
    }
    // The patch's tracks start at the active track and wrap round: with 4 tracks and index 2
    // active they go to 3, 4, 1.
    track = (track + 1) % tracks;
  }
  canvas.invalidate_bank_names();
  canvas.tabs.refresh();
  canvas.store_undo_step(UNDO_MODE_NORMAL);
  return true;
}

bool ktv_preloadbank::drop_files(const std::vector<std::string>& files) {
  if (files.empty()) return true;  // a drop without files asks for none
  if (ImGui::GetCurrentContext()) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float x = static_cast<float>(static_cast<int>(mouse.x)), y = static_cast<float>(static_cast<int>(mouse.y));
    for (size_t i = 0; i < canvas.place_count(); ++i) {
      ktv_preloadspacebase* place = canvas.place(i);
      const t_bbox& r = place->screen_rect;
      // A rectangle without width must not catch the drop, hence the first test. Edges count as
      // inside, so on a shared edge the first place wins.
      if (r.x2 > r.x1 && x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2) {
        place->preloadclip.drop_files(files);
        return true;
      }
    }
  }
  open_media_files(files, static_cast<int32_t>(canvas.place_count()));
  return true;
}

// ---- the preload file ----

bool ktv_preloadbank::save_file(const std::string& path) { return save_preload_file(path); }

bool ktv_preloadbank::load_file(const std::string& path) { return load_preload_file(path); }

bool ktv_preloadbank::save_preload_file(const std::string& path) {
  TiXmlDocument document;
  TiXmlElement root(kPreloadFileRoot);
  root.SetAttribute("version", kPreloadFileVersion);
  for (size_t i = 0; i < canvas.place_count(); ++i) {
    ktv_preloadspacebase* place = canvas.place(i);
    // Empty places are left out, and the place attribute keeps the gaps: media at 0 and 5 give two
    // descriptions, numbered 0 and 5.
    if (!place->has_media()) continue;
    TiXmlElement description("clipdescription");
    description.SetAttribute("place", static_cast<int>(i));
    place->preloadclip.save_description(description);
    root.InsertEndChild(description);
  }
  TiXmlElement tabs("tabs");
  canvas.tabs.save_tabs(tabs);
  root.InsertEndChild(tabs);
  document.InsertEndChild(root);
  std::string error;
  if (!ktv::write_xml_file(path, document, &error)) {
    KTV_ERROR("Could not save preload file " + path + ": " + error);
    return false;
  }
  return true;
}

bool ktv_preloadbank::load_preload_file(const std::string& path) {
  if (links.show_first_tab) links.show_first_tab();
  // A preload file of its own starts its own summary; one of a show adds to the show's.
  if (!ktv_document_load_scope::active()) loading_issues_clear();
  t_preload_file file;
  std::string reason;
  // Read completely before the bank is touched, so a file that fails here leaves the places and
  // the queue as they were.
  if (!preload_file_read(path, file, reason)) {
    KTV_ERROR("LS002: Cannot load preload file. Possibly corrupted file. " + path + ": " + reason);
    return false;
  }
  apply_preload_file(file);
  return true;
}

// Empties the bank and fills the queue; the clips themselves load later, one per update.
void ktv_preloadbank::apply_preload_file(t_preload_file& file) {
  file_version_ = file.version;
  deactivate_active();
  pending_loads_.clear();
  canvas.clear_all_preloads();
  // A bank with enough places keeps them all, the surplus ones too; otherwise all of them are
  // built anew.
  if (canvas.place_count() < static_cast<size_t>(file.places_needed)) reset_places(file.places_needed);
  for (auto& [place, element] : file.descriptions) {
    t_pending_preload_load& entry = pending_loads_[place];
    entry.path.clear();
    entry.element.emplace(std::move(element));
  }
  if (file.tabs) {
    canvas.tabs.load_tabs(*file.tabs);
    canvas.tabs.store_undo_step(UNDO_MODE_NORMAL);
  }
  canvas.tabs.refresh();
  loaded_from_file_ = true;
  // A file without descriptions still ends its run with the report and the undo step.
  processed_last_frame_ = true;
}

// ---- drawing ----

void ktv_preloadbank::draw_loading_popup() {
  const char* id = "Loading Preload Media";
  const std::string title = tr(id);
  // The total is taken when the popup opens and measures the bar: 40 at the start and 10 left show
  // 0.75.
  if (pending_loads_.size() > kLoadingPopupThreshold && !ImGui::IsPopupOpen(title.c_str())) {
    ImGui::OpenPopup(title.c_str());
    loading_run_total_ = pending_loads_.size();
  }
  ImGui::SetNextWindowSize(ImVec2(300, 0));
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Once, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, 0)) {
    loading_run_total_ = 0;
    return;
  }
  const size_t pending = pending_loads_.size();
  const size_t total = std::max<size_t>(loading_run_total_, 1);
  char overlay[128];
  std::snprintf(overlay, sizeof overlay, "%s %zu", tr("Preloads left:").c_str(), pending);
  ImGui::ProgressBar(1.0f - static_cast<float>(pending) / static_cast<float>(total), ImVec2(-1, 0), overlay);
  if (ImGui::Button(tr("Cancel").c_str(), ImVec2(-1, 0))) {
    // Clips loaded so far stay. The next update finds the queue empty and ends the run as usual.
    pending_loads_.clear();
    ImGui::CloseCurrentPopup();
  } else if (pending == 0) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void ktv_preloadbank::draw_loading_popups(const t_bbox& rect) {
  // Comes before the context test because it also carries out imports when there is no ImGui
  // context.
  draw_import_dialog();
  if (!ImGui::GetCurrentContext()) return;
  draw_loading_popup();
  // The places above, the IO programming map below.
  const float canvas_height = map ? std::floor(rect.height() * kCanvasShare) : rect.height();
  ImGui::SetNextWindowPos(ImVec2(rect.x1, rect.y1));
  ImGui::SetNextWindowSize(ImVec2(rect.width(), canvas_height));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.15f, 0.15f, 0.15f, 1.0f));
  const std::string title = tr("Preloads") + "##preloads_panel";
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    canvas.register_drop_window();
    canvas.draw_in_window();
  }
  ImGui::End();
  ImGui::PopStyleColor();
  if (!map) return;
  // Both calls hold for the next window begun, so map->draw has to follow with none in between.
  // With a height of 1000 the canvas has 550 and the map the 450 below.
  ImGui::SetNextWindowPos(ImVec2(rect.x1, rect.y1 + canvas_height));
  ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height() - canvas_height));
  map->draw();
}
