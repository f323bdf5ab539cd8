// The media, live device, file cache and codec dialogs on the toolkit, with their settings
// sequences: what OK and Cancel store, the virtual sink table, the device list and its sections,
// the text preview's place, the file cache modes and per-file settings.

#include "app/ktv_frame.h"
#include "app/ktv_dialog_livedevice_settings.h"
#include "app/ktv_dialogfilecache.h"
#include "app/ktv_dialogmedia.h"
#include "dialogs/ktv_ffmpegdialog.h"
#include "media/ffmpeg_test_media.h"
#include "media/ktv_ffmpegmedia.h"
#include "media/ktv_globalmediacache.h"
#include "media/live/ktv_livecapture.h"
#include "platform/user_registry.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_modal_answer.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>

namespace {

using hook = ktv::test::modal_answer;

// Each test starts on the configuration that config_test::SetUp prepares and drives the dialogs
// without an operator. Two kinds of check meet here: stored() reads what reached the
// configuration, while toggle() and hand-built events stand in for clicks, because setting a wx
// control from code does not by itself run the handler bound to it.
class media_dialogs : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
    // With the boxes off, a question raised by the tested code answers itself instead of blocking
    // the run. The deletion of the cache root further down counts on this.
    config()->set_bool("/stability/", "open_error_message_boxes", false);
  }
  // Returns the raw attribute text, so a test can tell an attribute stored empty ("") from one
  // that is not there ("<missing>"). The text is copied into the returned string while the lock is
  // still held, since the pointer belongs to the element.
  std::string stored(const std::string& section, const char* key) {
    std::lock_guard lock(config()->lock());
    const TiXmlElement* e = config()->find_section(section);
    const char* text = e ? e->Attribute(key) : nullptr;
    return text ? text : "<missing>";
  }
  // A toggle of a check box as the operator makes it: the value and its event.
  static void toggle(wxCheckBox* box) {
    // The value changes first and the event follows, as with a real click, so a handler that reads
    // either the box or the event sees the new state.
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(box->GetValue() ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
  }
};

// The same edits run twice, ending once in OK and once in Cancel. Where an expected value depends
// on ok, the key waits for OK; where it does not, it was stored earlier or is left untouched by
// both answers.
TEST_F(media_dialogs, ok_stores_the_changed_keys_the_devices_the_sinks_and_the_registry_cancel_only_the_at_once_boxes) {
  for (const int answer : {wxID_OK, wxID_CANCEL}) {
    // Each round needs its own configuration; otherwise the values stored by the OK round would
    // still be there when Cancel is checked.
    fresh_config();
    config()->set_string("/media/virtual/", "syphon_server_name", "stage");
    config()->set_bool("/media/virtual/", "start_syphon_server", true);
    // Set here as "/media/live" and read back below as "/media/live/": both spellings reach the
    // same section.
    config()->set_bool("/media/live", "try_visionrgb_dma", true);
    config()->set_string_array("/media/live", "virtual_senders", {"/ktv/render;;;"});
    ktv::platform::user_registry registry;
    registry.write_int("/media/virtual/fps", 25);
    ktv_dialogmedia dialog(nullptr, wxID_ANY, "Media Settings");
    // One device of each kind: the NDI one shows a fixed text in the size column, the camera the
    // configured width.
    dialog.fill_live_devices({"NDI: Studio 1", "USB Camera (2)"});
    EXPECT_EQ(dialog.live_devices->GetItemText(0, 2), "(NDI Dynamic)");
    EXPECT_EQ(dialog.live_devices->GetItemText(1, 2), "1280");
    // The lambda is called on the spot, so the hook lives exactly as long as the dialog's run. Its
    // function makes the edits at the moment the dialog would be shown, and the value it returns
    // becomes the dialog's answer.
    const int shown = [&] {
      hook h([&](wxDialog*) {
        EXPECT_EQ(dialog.layer_position->GetValue(), 8) << "stored 7, shown plus 1";
        EXPECT_EQ(dialog.track_position->GetValue(), 1);
        EXPECT_EQ(dialog.capture_width->GetValue(), 1280) << "the configuration decides, not the registry";
        EXPECT_TRUE(dialog.capture_width->IsEnabled());
        EXPECT_FALSE(dialog.direct_gma->IsEnabled());
        toggle(dialog.open_images);
        // Unlike toggle() above, SetValue sends no event. The new value sits only in the control
        // until OK collects it, which is why Cancel leaves "1" in the configuration.
        dialog.allow_yuv->SetValue(false);
        dialog.capture_width->SetValue(1920);
        dialog.layer_position->SetValue(1);
        dialog.set_live_device_state(0, "known");
        dialog.set_live_device_state(1, "fail");
        // The cast is unchecked and the index follows the order in which the panel's children were
        // created, so a control added ahead of this box means adjusting the number.
        wxWindow* ndi = dialog.sink_panel->GetChildren()[4];  // the three header texts, the row's address, its NDI box
        static_cast<wxCheckBox*>(ndi)->SetValue(true);
        return answer;
      });
      return run_media_settings(dialog);
    }();
    EXPECT_EQ(shown, answer);
    const bool ok = answer == wxID_OK;
    EXPECT_EQ(stored("/media/images/", "open"), "0") << "stored at once, kept on Cancel";
    EXPECT_EQ(stored("/media/virtual/", "open"), "1") << "written by the blank event before showing";
    EXPECT_EQ(stored("/media/live/", "allow_yuv"), ok ? "0" : "1");
    EXPECT_EQ(stored("/media/live/", "virtual_width"), ok ? "1920" : "1280");
    // The control counts from 1 and the configuration from 0: the stored 7 was shown as 8, and the
    // 1 entered above is stored as 0.
    EXPECT_EQ(stored("/media/text/", "text_layer_pos"), ok ? "0" : "7");
    EXPECT_EQ(stored("/media/text/", "text_track_pos"), "0");
    // The section name is the device name in lower case with the colon, spaces and brackets turned
    // into underscores. The entry exists after Cancel too, holding "unknown".
    EXPECT_EQ(stored("/media/live/ndi__studio_1/", "opening_state"), ok ? "known" : "unknown");
    EXPECT_EQ(stored("/media/live/usb_camera__2_/", "opening_state"), "unknown") << "a failed device is stored unknown";
    EXPECT_EQ(stored("/media/virtual/", "syphon_server_name"), ok ? "" : "stage")
        << "OK stores the hidden group off and unnamed";
    EXPECT_EQ(stored("/media/virtual/", "start_syphon_server"), ok ? "0" : "1");
    EXPECT_EQ(stored("/media/live/", "try_visionrgb_dma"), "1");
    // An item is the address, the NDI field and the Spout field, each closed by a semicolon.
    // Ticking the NDI box turns "/ktv/render;;;" into "/ktv/render;ndi;;".
    EXPECT_EQ(config()->get_string_array("/media/live", "virtual_senders"),
              (std::vector<std::string>{ok ? "/ktv/render;ndi;;" : "/ktv/render;;;"}));
    EXPECT_EQ(stored("/dialogMedia/", "posx") != "<missing>", true);
    EXPECT_EQ(registry.read_int("/media/virtual/width"), ok ? std::optional<int>(1920) : std::nullopt);
    EXPECT_EQ(registry.read_int("/media/virtual/fps"), 25) << "the frame rate is left alone";
    // Removed so that the width written by the OK round is not found by the Cancel round, which
    // expects none.
    std::filesystem::remove(registry.file());
  }
}

TEST_F(media_dialogs, the_sink_table_reads_items_by_their_fields_and_its_remove_button_outlives_its_handler) {
  // The last two items are short of separators. "/ktv/render;ndi;" has two instead of three, so
  // its address is kept but its NDI field does not count. The second item has "spout" in its
  // address only, which must not tick the Spout box.
  config()->set_string_array(
      "/media/live", "virtual_senders",
      {"/ktv/render;ndi;;", "/ktv/spout/indigo;;;", "/ktv/track/1;ndi;spout;", "/ktv/render;ndi;", "no separators"});
  ktv_dialogmedia dialog(nullptr, wxID_ANY, "Media Settings");
  const std::vector<t_virtual_sender_item> rows = dialog.virtual_sink_rows();
  // Fatal on a mismatch, because the loop below uses the row index on the five expected entries.
  ASSERT_EQ(rows.size(), 5u);
  const struct {
    const char* address;
    bool ndi, spout;
  } expected[] = {{"/ktv/render", true, false},
                  {"/ktv/spout/indigo", false, false},
                  {"/ktv/track/1", true, true},
                  {"/ktv/render", false, false},
                  {"no separators", false, false}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].address, expected[i].address) << i;
    EXPECT_EQ(rows[i].ndi, expected[i].ndi) << i;
    EXPECT_EQ(rows[i].spout, expected[i].spout) << i;
  }
  // Remove the second row: the pressed button still exists while its handler runs and after it.
  wxWindow* button = dialog.FindWindow(ktv_dialogmedia::kFirstRemoveSinkId + 1);
  ASSERT_NE(button, nullptr);
  wxCommandEvent press(wxEVT_BUTTON, button->GetId());
  press.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(press);
  // ProcessEvent has returned, so the handler is done, yet the old button is still found:
  // rebuilding the rows is put off until pending events are processed. Destroying the button
  // inside its own handler would leave wx working on a deleted window.
  EXPECT_EQ(dialog.FindWindow(ktv_dialogmedia::kFirstRemoveSinkId + 1), button) << "not destroyed by its own handler";
  wxTheApp->ProcessPendingEvents();
  // The list is written back from the parsed rows, so the short items come out in full form:
  // "/ktv/render;ndi;" becomes "/ktv/render;;;", and the bare text gains its three separators.
  EXPECT_EQ(
      config()->get_string_array("/media/live", "virtual_senders"),
      (std::vector<std::string>{"/ktv/render;ndi;;", "/ktv/track/1;ndi;spout;", "/ktv/render;;;", "no separators;;;"}));
  // Four rows remain, so the ids run from the first to the first plus 3 without a gap.
  EXPECT_NE(dialog.FindWindow(ktv_dialogmedia::kFirstRemoveSinkId + 3), nullptr);
  EXPECT_EQ(dialog.FindWindow(ktv_dialogmedia::kFirstRemoveSinkId + 4), nullptr) << "the buttons are renumbered";
  // Adding stores at once, the typed address without separators.
  dialog.sink_address->SetValue("/ktv/track/active;x");
  wxCommandEvent add(wxEVT_BUTTON, wxID_ADD);
  dialog.add_sink->GetEventHandler()->ProcessEvent(add);
  // A semicolon in the typed address would be read as the end of the field, so it is dropped:
  // "active;x" is stored as "activex".
  EXPECT_EQ(config()->get_string_array("/media/live", "virtual_senders").back(), "/ktv/track/activex;;;");
}

// The dialog and live capture must derive the same section from a device name. If they differed, a
// state set in the dialog would never reach the capture side.
TEST_F(media_dialogs, device_sections_written_are_the_ones_live_capture_reads) {
  const struct {
    const char* name;
    const char* section;
  } cases[] = {{"NDI: Studio 1", "/media/live/ndi__studio_1/"},
               {"USB Camera (2)", "/media/live/usb_camera__2_/"},
               {"HD Webcam C525|1", "/media/live/hd_webcam_c525_1/"}};
  for (const auto& c : cases) {
    // Starting from "unknown" means that a "known" read afterwards can only come from this
    // dialog's OK.
    config()->set_string(c.section, "opening_state", "unknown");
    ktv_dialogmedia dialog(nullptr, wxID_ANY, "Media Settings");
    dialog.fill_live_devices({c.name});
    EXPECT_EQ(dialog.live_device_state(0), "unknown");
    dialog.set_live_device_state(0, "known");
    hook h([](wxDialog*) { return wxID_OK; });
    run_media_settings(dialog);
    EXPECT_EQ(stored(c.section, "opening_state"), "known") << c.name;
    // Asked by device name, not by section, so this goes through live capture's own way of finding
    // the entry.
    EXPECT_TRUE(livecapture_get_opening_state(c.name)) << c.name;
  }
}

// One dialog serves all cases in turn. The camera takes the picked state, while "Lumeranta_01"
// still reads "known" after entry 1 or entry 2 is picked.
TEST_F(media_dialogs, the_device_dialog_keeps_to_the_states_the_operator_may_set_and_ranges) {
  ktv_dialog_livedevice_settings settings(nullptr, wxID_ANY, wxString());
  const struct {
    const char* device;
    int picked;
    const char* state;
  } cases[] = {{"USB Camera", 2, "unknown"},
               {"USB Camera", 0, "known"},
               {"Lumeranta_01", 1, "known"},
               {"Lumeranta_01", 2, "known"}};
  for (const auto& c : cases) {
    settings.set_device(c.device);
    settings.state_choice->SetSelection(c.picked);
    wxCommandEvent pick(wxEVT_CHOICE, settings.state_choice->GetId());
    settings.state_choice->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(settings.state(), c.state) << c.device << " " << c.picked;
  }
  settings.set_state("Known");
  EXPECT_EQ(settings.state(), "unknown") << "chosen by the stored word exactly";
  // Takes texts as the device list shows them. What is not a number becomes 0, and 1001 also
  // becomes 0 instead of being cut to the upper limit.
  settings.set_sizes("-", "(NDI Dynamic)", "1001");
  EXPECT_EQ(settings.width->GetValue(), 0);
  EXPECT_EQ(settings.height->GetValue(), 0);
  EXPECT_EQ(settings.fps->GetValue(), 0) << "beyond the range";
  settings.set_sizes("1920", "1080", "50");
  EXPECT_EQ(settings.height->GetValue(), 1080);
  // The size fields are hidden for an NDI device and must come back when the same dialog is given
  // a camera again.
  settings.set_device("NDI: Studio 1");
  EXPECT_FALSE(settings.width->IsShown());
  settings.set_device("USB Camera");
  EXPECT_TRUE(settings.width->IsShown());
}

TEST_F(media_dialogs, the_preview_text_stands_where_the_alignment_and_offsets_put_it) {
  const struct {
    int h, v, anchor_h, anchor_v;
    int x, y;
  } cases[] = {{0, 0, 0, 0, 0, 0},     {1, 1, 0, 0, 45, 60}, {2, 2, 0, 0, 90, 30},
               {1, 1, 0, -10, 45, 50}, {2, 0, 5, 0, 95, 0},  {2, 0, -200, 0, -110, 0}};
  for (const auto& c : cases) {
    config()->set_int("/media/text/", "text_Halignment", c.h);
    config()->set_int("/media/text/", "text_Valignment", c.v);
    config()->set_int("/media/text/", "text_anchorH", c.anchor_h);
    config()->set_int("/media/text/", "text_anchorV", c.anchor_v);
    // A text of 110 by 20 in an area of 200 by 80. Horizontally 1 centres it, (200 - 110) / 2 =
    // 45, and 2 puts it right, at 90. Vertically the order differs: 1 is the lower edge, 80 - 20 =
    // 60, and 2 the middle, 30. The offsets are added last and not limited, so 90 - 200 gives
    // -110.
    const wxPoint at = ktv_preview_text_wxpanel::text_place(200, 80, 110, 20);
    EXPECT_EQ(at, wxPoint(c.x, c.y)) << c.h << " " << c.v;
  }
  // The handlers store at once.
  ktv_dialogmedia dialog(nullptr, wxID_ANY, "Media Settings");
  dialog.align_horizontal->SetSelection(2);
  wxCommandEvent pick(wxEVT_RADIOBOX, ktv_dialogmedia::kAlignHorizontalId);
  pick.SetInt(2);
  dialog.align_horizontal->GetEventHandler()->ProcessEvent(pick);
  EXPECT_EQ(stored("/media/text/", "text_Halignment"), "2");
}

TEST_F(media_dialogs, the_file_cache_modes_show_and_store_the_keys_the_media_cache_reads) {
  const std::string scratch = ktv::test::fresh_folder("filecache-dialog") + "/";
  std::filesystem::create_directories(scratch + "movie");
  ktv::test::write_file(scratch + "movie/0.kqc", "chunk");
  ktv::test::write_file(scratch + "loose.kqc", "chunk");
  config()->set_string("/filecache/", "abspath_x64", scratch);
  config()->set_string("/media/mediafilesettings/_a_mp4/", "filename", "/a.mp4");
  config()->set_string("/media/mediafilesettings/_a_mp4/", "internal_externalcodec", "external");
  // The rows share one configuration and depend on their order: "frames" typed in the third row is
  // still the stored relative folder in the last two. Storing drops the trailing slash of a
  // relative folder and adds one to an absolute folder.
  const struct {
    int mode;
    const char* typed;  // nullptr: untouched
    const char* field;
    bool enabled;
    const char* relpath;
    const char* abspath;
  } cases[] = {
      {0, nullptr, "", false, "<missing>", scratch.c_str()},
      {1, nullptr, "cache", true, "cache", scratch.c_str()},
      {1, "frames/", "cache", true, "frames", scratch.c_str()},
      {2, nullptr, scratch.c_str(), true, "frames", scratch.c_str()},
      {2, "/srv/cache", scratch.c_str(), true, "frames", "/srv/cache/"},
  };
  for (const auto& c : cases) {
    // Set before the dialog is constructed, which takes the mode it shows from the configuration.
    config()->set_int("/filecache/", "usecache", c.mode);
    ktv_dialogfilecache dialog(nullptr, wxID_ANY, "File Cache Settings");
    hook h([&](wxDialog*) {
      EXPECT_EQ(dialog.folder->GetValue().utf8_string(), c.field) << c.mode;
      EXPECT_EQ(dialog.folder->IsEnabled(), c.enabled);
      EXPECT_EQ(dialog.tree->IsEnabled(), c.mode == 2);
      if (c.typed) dialog.folder->ChangeValue(c.typed);
      return wxID_OK;
    });
    EXPECT_EQ(run_filecache_settings(dialog), wxID_OK);
    EXPECT_EQ(stored("/filecache/", "usecache"), std::to_string(c.mode));
    EXPECT_EQ(stored("/filecache/", "relpath"), c.relpath) << c.mode;
    EXPECT_EQ(stored("/filecache/", "abspath_x64"), c.abspath) << c.mode;
  }
  // A relative folder that climbs out is refused before OK closes the dialog.
  config()->set_int("/filecache/", "usecache", 1);
  ktv_dialogfilecache dialog(nullptr, wxID_ANY, "File Cache Settings");
  dialog.mode->SetSelection(1);
  dialog.folder->ChangeValue("../elsewhere");
  std::string reason;
  // The check and the store refuse separately, so the stored folder stays "frames" even if the
  // store is called without the check.
  EXPECT_FALSE(dialog.folder_field_acceptable(reason));
  EXPECT_FALSE(dialog.store_folder_field(reason));
  EXPECT_EQ(stored("/filecache/", "relpath"), "frames");

  // The tree of the absolute folder: the loose chunk on the root, the media folder's below it.
  config()->set_string("/filecache/", "abspath_x64", scratch);
  // A new dialog, because the last case left "/srv/cache/" stored and the tree has to list the
  // scratch folder again.
  ktv_dialogfilecache listed(nullptr, wxID_ANY, "File Cache Settings");
  const wxTreeItemId root = listed.tree->GetRootItem();
  EXPECT_EQ(listed.tree->GetItemText(root), scratch);
  // Two entries lie directly under the root, the loose chunk and "movie"; counting all levels adds
  // the chunk inside "movie".
  EXPECT_EQ(listed.tree->GetChildrenCount(root, false), 2u);
  EXPECT_EQ(listed.tree->GetChildrenCount(root, true), 3u);
  // The root asks first: with message boxes off the question answers No and nothing goes.
  listed.tree->SelectItem(root);
  EXPECT_FALSE(listed.delete_selected_cache_entries());
  EXPECT_TRUE(std::filesystem::exists(scratch + "loose.kqc"));

  // The per-file settings: listing writes the file first, removing works when the media is not open.
  const std::string file = ktv_configuration::config_directory() + "config.xml";
  // Deleted first, so that finding the entry in the file later proves that fill_file_settings()
  // wrote it.
  std::filesystem::remove(file);
  ASSERT_EQ(listed.settings->GetItemCount(), 1);
  EXPECT_EQ(listed.settings->GetItemText(0, 0), "/a.mp4");
  EXPECT_EQ(listed.settings->GetItemText(0, 1), "external");
  listed.fill_file_settings();
  EXPECT_NE(ktv::test::read_file(file).find("filename=\"/a.mp4\""), std::string::npos) << "listing writes config.xml";
  listed.settings->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxCommandEvent remove(wxEVT_BUTTON, ktv_dialogfilecache::kDeleteSettingsId);
  listed.delete_settings->GetEventHandler()->ProcessEvent(remove);
  EXPECT_EQ(listed.settings->GetItemCount(), 0);
  // Held to the end of the test, since the element returned by find_section() is used after the
  // call. The section itself stays; only its child is gone.
  std::lock_guard lock(config()->lock());
  EXPECT_EQ(config()->find_section("/media/mediafilesettings/")->FirstChildElement(), nullptr);
}

// The two codecs travel as the standard answers: OK means internal, Cancel external. External is
// the default button, so Return chooses it.
TEST_F(media_dialogs, the_codec_dialog_answers_internal_by_ok_and_remembers_by_default) {
  ktv_ffmpegdialog dialog(nullptr, wxID_ANY, "clip.mp4");
  EXPECT_TRUE(dialog.remember());
  EXPECT_EQ(dialog.GetTitle(), "Load Cached or Uncached");
  auto* internal = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
  auto* external = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL));
  ASSERT_NE(internal, nullptr);
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(internal->GetLabel(), "Internal Codec");
  EXPECT_EQ(external->GetLabel(), "External Codec");
  EXPECT_EQ(dialog.GetDefaultItem(), external);
}

// The question as opening a video asks it: either answer opens the video, decoded from its file (the
// Internal Codec finds no frame cache of it, and a remembered Internal is cleared so that the next open
// asks again); External is remembered, and the next open asks nothing.
TEST_F(media_dialogs, the_codec_question_opens_the_video_by_either_answer) {
  const std::string video = ktv::test::fresh_folder("codec-question") + "/clip.mkv";
  ASSERT_TRUE(ktv::test::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "25", "-c:v", "mpeg4", video}));
  config()->set_bool("/media/ffmpeg/", "prefer_external", false);
  std::string choice, key;
  // The key comes from the program's own function, so the section below is the one the codec
  // choice is kept in.
  read_media_file_settings(video, choice, key);
  const std::string section = "/media/mediafilesettings/" + key + "/";
  const struct {
    int answer;
    t_codec_route route;
    const char* kept;
  } rows[] = {{wxID_OK, t_codec_route::internal, "unknown"}, {wxID_CANCEL, t_codec_route::external, "external"}};
  for (const auto& r : rows) {
    // Back to "unknown" so that each row is asked anew. The External row must stay last, because
    // the final check relies on the choice it leaves behind.
    config()->set_string(section, "internal_externalcodec", "unknown");
    ktv::test::modal_answer_of<ktv_ffmpegdialog> answers(r.answer, [](ktv_ffmpegdialog& d) {
      EXPECT_EQ(d.GetTitle(), "clip.mkv");
      EXPECT_TRUE(d.remember());
    });
    // Starts as the opposite of the expected route, so the comparison below holds only if
    // classify() really wrote its result.
    t_codec_route route = r.route == t_codec_route::internal ? t_codec_route::external : t_codec_route::internal;
    ASSERT_EQ(ktv_globalmediacache::classify(video, &route), MEDIA_TYPE_FFMPEG) << r.answer;
    EXPECT_EQ(answers.shown, 1) << r.answer;
    EXPECT_EQ(route, r.route) << r.answer;
    ktv_ffmpegmedia media(route);
    ASSERT_TRUE(media.openVerifyInit(video)) << media.error_text();
    EXPECT_EQ(media.frame_count(), 25u);
    EXPECT_EQ(media.pictures(), ktv_ffmpegmedia::t_pictures::decoder);
    EXPECT_EQ(config()->get_string(section, "internal_externalcodec", "<none>"), r.kept) << r.answer;
  }
  // Would answer OK if the question came up; the counter staying at 0 shows that it did not.
  ktv::test::modal_answer_of<ktv_ffmpegdialog> none(wxID_OK, {});
  EXPECT_EQ(ktv_globalmediacache::classify(video), MEDIA_TYPE_FFMPEG);
  EXPECT_EQ(none.shown, 0) << "the remembered External asks nothing";
}

}  // namespace
