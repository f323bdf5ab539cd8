// The IO events dialog as a window: its pages and ids, the script editor's lexer and keyword sets,
// the key grab that hands keys to the keyboard device, Learn on a device event, the Time/Value rule
// on the controls, and mapping edits reaching the device when the dialog goes, whichever button
// ended it.
#include "io/io_test_support.h"
#include "io/ktv_iodialog.h"
#include "io/ktv_iokeyboard.h"
#include "core/ktv_dialog_provider.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>

namespace ktv::test {
namespace {

namespace ids = ktv_iodialog_ids;

// Opens the IO events dialog on a real frame, works it through its controls and handlers, and
// compares what it shows with what the device has stored. The fixture publishes a keyboard device
// through g_iokeyboard, and the tests store "lastopen" before building the dialog, which picks its
// device kind from it. Edits collect in the dialog's own lines and reach the device when another
// kind is chosen or the dialog is deleted. A test must therefore delete its dialog while the
// device still lives, which means before TearDown().
class iodialog : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    ASSERT_TRUE(gui_available());
    frame_ = new wxFrame(nullptr, wxID_ANY, "main");
    wxTheApp->SetTopWindow(frame_);
    keyboard_ = new ktv_iokeyboard();
    g_iokeyboard = keyboard_;
  }
  void TearDown() override {
    // The global is cleared before the device is deleted, so nothing can find a dead keyboard
    // through it. The base class comes last, mirroring SetUp(), where it came first.
    g_iokeyboard = nullptr;
    delete keyboard_;
    frame_->Destroy();
    io_test::TearDown();
  }
  static void key(int code, int32_t kind) {
    wxKeyEvent event(kind == ktv_wxkeyevent::KEY_UP ? wxEVT_KEY_UP : wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    // Goes through the receiver dispatch and not straight to the device, so the grab decides who
    // gets the key. Any kind other than KEY_UP is sent as a key-down event.
    ktv_key_receiver::dispatch(ktv_wxkeyevent(event, kind));
  }
  wxFrame* frame_ = nullptr;
  ktv_iokeyboard* keyboard_ = nullptr;
};

TEST_F(iodialog, opens_on_the_stored_kind_with_its_pages_editor_and_the_key_grab) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/io/dialogsettings/", "lastopen", 2);
  }
  set_lines(*keyboard_, R"(<iomapline keyA="0" keyB="65" receiver="/ktv/a" type="10" delta="0.5" time="200"/>)");
  // The title passed in is not used: the window shows its fixed one.
  auto* dialog = new ktv_IOdialog(frame_, wxID_ANY, "any title");
  EXPECT_EQ(dialog->GetTitle(), "Midi,Keyboard,DMX");
  EXPECT_EQ(dialog->GetName(), "dialog");
  ASSERT_EQ(dialog->notebook->GetId(), ids::notebook);
  ASSERT_EQ(dialog->notebook->GetPageCount(), 7u);
  EXPECT_EQ(dialog->notebook->GetPageText(0), "DMX/MIDI/Keyboard Events");
  EXPECT_EQ(dialog->notebook->GetPage(1)->GetId(), ids::page_dmx);
  EXPECT_EQ(dialog->notebook->GetPage(2)->GetId(), ids::page_osc);
  // Walks the ids as one unbroken run, so an id added between these two needs a window of its own.
  for (int id = ids::io_kind; id <= ids::show_console; ++id) EXPECT_NE(dialog->FindWindow(id), nullptr) << id;
  EXPECT_EQ(dialog->io_kind->GetSelection(), 2);
  EXPECT_FALSE(dialog->reindex_button->IsEnabled()) << "re-indexing is for DMX only";
  EXPECT_EQ(dialog->receiver->GetCount(), 153u);
  EXPECT_EQ(dialog->notebook->GetPageText(3), "Barco e2");
  EXPECT_EQ(dialog->type->GetCount(), 14u);

  // Row 0 is the stored last row: its line is in the editing controls, and "randomly move" takes a
  // time but no value.
  ASSERT_EQ(dialog->event_list->GetItemCount(), 1);
  EXPECT_EQ(dialog->event_list->GetItemText(0), "A");
  EXPECT_EQ(dialog->receiver->GetValue(), "/ktv/a");
  EXPECT_EQ(dialog->time->GetValue(), "200.00000");
  EXPECT_TRUE(dialog->time->IsEnabled());
  EXPECT_FALSE(dialog->value->IsEnabled());
  // SetSelection() sends no event in wxWidgets, so the handler has to be called by hand. Type 3
  // takes a value, which switches the control on again.
  dialog->type->SetSelection(3);
  wxCommandEvent blank;
  dialog->OnTypeSelected(blank);
  EXPECT_TRUE(dialog->value->IsEnabled());

  wxStyledTextCtrl* editor = dialog->editor;
  EXPECT_EQ(editor->GetName(), "stcwindow");
  EXPECT_EQ(editor->GetLexer(), wxSTC_LEX_CPP);
  EXPECT_EQ(editor->GetMarginWidth(0), 30);
  EXPECT_EQ(editor->GetMarginType(0), wxSTC_MARGIN_NUMBER);
  EXPECT_EQ(editor->GetMarginMask(1), static_cast<int>(wxSTC_MASK_FOLDERS));
  EXPECT_TRUE(editor->GetWindowStyleFlag() & wxWANTS_CHARS);
  editor->SetText("var on_trigger = 1; // note");
  // Styles are otherwise worked out only as they are needed, for example when painting; this
  // forces the whole text (-1 means to the end) so they can be read at once. Position 4 is the "o"
  // of on_trigger, and 21 the second slash of the comment.
  editor->Colourise(0, -1);
  EXPECT_EQ(editor->GetStyleAt(0), wxSTC_C_WORD) << "reserved word";
  EXPECT_EQ(editor->GetStyleAt(4), wxSTC_C_WORD2) << "a name of the script objects";
  EXPECT_EQ(editor->GetStyleAt(21), wxSTC_C_COMMENTLINE);
  EXPECT_EQ(editor->StyleGetForeground(wxSTC_C_WORD), wxColour(0, 0, 150));

  // Three characters of a word offer the completion list; a new line keeps the previous indentation.
  const auto char_added = [&](int key) {
    wxStyledTextEvent added(wxEVT_STC_CHARADDED, editor->GetId());
    added.SetEventObject(editor);
    added.SetKey(key);
    editor->ProcessWindowEvent(added);
  };
  editor->SetText("ok");
  editor->GotoPos(2);
  char_added('k');
  EXPECT_FALSE(editor->AutoCompActive()) << "two characters";
  editor->SetText("on_");
  editor->GotoPos(3);
  char_added('_');
  EXPECT_TRUE(editor->AutoCompActive());
  editor->AutoCompCancel();
  editor->SetText("\t  x = 1;\n");
  // The end of the text is the start of the empty second line, as if Enter had just been pressed;
  // the tab and two spaces are then copied from the line above.
  editor->GotoPos(editor->GetLength());
  char_added('\n');
  EXPECT_EQ(editor->GetLine(1), "\t  ");

  // A key reaches the keyboard device exactly once while the dialog holds the grab.
  EXPECT_TRUE(dialog->has_grab());
  key('Q', ktv_wxkeyevent::KEY_DOWN);
  // Key A is 0 because no shift is held. A count of 2 would mean that the key also arrived by a
  // way other than the grab.
  EXPECT_EQ(keyboard_->queued_events(0, 'Q'), 1u);
  // Deleting the dialog must give the grab back as well, or later keys would go to a receiver that
  // no longer exists.
  delete dialog;
  EXPECT_TRUE(ktv_key_receiver::grab_stack().empty());
}

TEST_F(iodialog, learn_takes_the_next_event_and_a_cancelled_dialog_still_applies_the_new_line) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/io/dialogsettings/", "lastopen", 2);
  }
  auto* dialog = new ktv_IOdialog(frame_, wxID_ANY, "");
  wxCommandEvent add(wxEVT_BUTTON, ids::add_line);
  dialog->OnAddLine(add);
  ASSERT_EQ(dialog->event_list->GetItemCount(), 1);
  EXPECT_EQ(dialog->event_list->GetItemText(0, 1), "[no receiver]");
  EXPECT_EQ(dialog->lines().current_row, 0);

  wxCommandEvent learn(wxEVT_BUTTON, ids::learn);
  dialog->OnLearn(learn);
  EXPECT_EQ(dialog->learn_button->GetLabel(), "...");
  ASSERT_EQ(keyboard_->learn_list.size(), 2u);
  // Dispatched directly, without the queue, so no frame is needed before the result shows. Key A
  // of 1 is displayed as "(shift+)", and one event is enough to end learning.
  keyboard_->dispatch_event(1, 'K', t_widget_io_value{1, 1, IO_VALUE_SET, keyboard_->type_id()});
  EXPECT_EQ(dialog->learn_text->GetValue(), "(shift+)K");
  EXPECT_EQ(dialog->learn_button->GetLabel(), "Learn");
  EXPECT_TRUE(keyboard_->learn_list.empty());

  dialog->receiver->SetValue("/ktv/render/opacity");
  dialog->type->SetSelection(3);
  dialog->value->SetValue("0.75");
  // The non-ASCII letter is there on purpose: it has to survive the editor, the encoding of the
  // script attribute and the decoding below.
  dialog->editor->SetText(wxString::FromUTF8("function on_trigger(v) { print_console('ü'); }"));
  wxCommandEvent apply(wxEVT_BUTTON, ids::apply);
  // Moves the controls into the dialog's current line, which updates the list but not the device.
  dialog->OnApplyScript(apply);
  EXPECT_EQ(dialog->event_list->GetItemText(0, 0), "(shift+)K");
  EXPECT_TRUE(iobase_get_mappings_xml(keyboard_).NoChildren()) << "nothing reaches the device before it goes";
  delete dialog;
  // The element is kept in a local because the line pointer below points into it. Its keyB of 75
  // is the code of the learned "K".
  const TiXmlElement stored = iobase_get_mappings_xml(keyboard_);
  const TiXmlElement* line = stored.FirstChildElement("iomapline");
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line->Attribute("keyA"), "1");
  EXPECT_STREQ(line->Attribute("keyB"), "75");
  EXPECT_STREQ(line->Attribute("receiver"), "/ktv/render/opacity");
  EXPECT_STREQ(line->Attribute("type"), "3");
  EXPECT_STREQ(line->Attribute("delta"), "0.75");
  ASSERT_NE(line->Attribute("script"), nullptr);
  EXPECT_EQ(iobase_script_decode(line->Attribute("script")), "function on_trigger(v) { print_console('ü'); }");
  // Beyond the stored XML, the device itself must now know the pair.
  EXPECT_TRUE(keyboard_->has_key(1, 'K'));
}

TEST_F(iodialog, choosing_another_kind_applies_the_edits_first_and_reindex_needs_a_device_that_has_it) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/io/dialogsettings/", "lastopen", 2);
    config->set_bool("/stability/", "open_error_message_boxes", false);
  }
  test_device midi;
  set_lines(midi, R"(<iomapline keyA="1" keyB="2" receiver="/ktv/m" type="1"/>)");
  auto* dialog = new ktv_IOdialog(frame_, wxID_ANY, "");
  wxCommandEvent button(wxEVT_BUTTON);
  dialog->OnAddLine(button);
  EXPECT_TRUE(iobase_get_mappings_xml(keyboard_).NoChildren());
  // As with the type, selecting in code raises no event, so the handler is called next. It first
  // writes the new line to the keyboard, then shows the lines of the other device and stores the
  // kind as "lastopen".
  dialog->io_kind->SetSelection(1);
  dialog->OnIOKindChoice(button);
  EXPECT_NE(iobase_get_mappings_xml(keyboard_).FirstChildElement("iomapline"), nullptr) << "applied before the switch";
  ASSERT_EQ(dialog->event_list->GetItemCount(), 1);
  EXPECT_EQ(dialog->event_list->GetItemText(0, 1), "/ktv/m");
  {
    ktv_singleton_ref<ktv_configuration> config;
    EXPECT_EQ(config->get_int("/io/dialogsettings/", "lastopen", 0), 1);
  }
  // The stand-in MIDI device has no re-indexing: the selected line keeps its keys.
  dialog->event_list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  dialog->OnReIndex(button);
  EXPECT_EQ(dialog->lines().lines()[0].keyB, 2);
  // The pending edit went to the keyboard with the switch, so the lines now shown count as
  // unchanged, and a re-index that did nothing must leave them so.
  EXPECT_FALSE(dialog->lines().changed);
  delete dialog;
}

// Answers every file dialog as cancelled, counting them.
struct cancelling_files : ktv_dialog_provider {
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request&) override {
    ++asked;
    // An answer left at its defaults is what the dialog takes as cancelled.
    return {};
  }
  std::vector<t_screen_area> screen_areas() override { return {}; }
  int asked = 0;
};

TEST_F(iodialog, a_cancelled_load_or_insert_keeps_the_shown_lines) {
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/io/dialogsettings/", "lastopen", 2);
    config->set_bool("/stability/", "open_error_message_boxes", false);
  }
  set_lines(*keyboard_, R"(<iomapline keyA="0" keyB="65" receiver="/ktv/a" type="1"/>)"
                        R"(<iomapline keyA="0" keyB="66" receiver="/ktv/b" type="1"/>)");
  cancelling_files files;
  // The provider is handed over as a plain pointer to a local, so it must be reset before this
  // test returns. That is done after the dialog is gone, as the dialog may ask it until then.
  set_dialog_provider(&files);
  auto* dialog = new ktv_IOdialog(frame_, wxID_ANY, "");
  wxCommandEvent button(wxEVT_BUTTON);
  dialog->OnAddLine(button);
  ASSERT_EQ(dialog->event_list->GetItemCount(), 3);
  dialog->OnLoad(button);
  EXPECT_EQ(files.asked, 1);
  EXPECT_EQ(dialog->event_list->GetItemCount(), 3) << "the added line is still there";
  // Insert asks for one selected row first; with it, a cancelled choice inserts nothing.
  for (long row = 0; row < 3; ++row) dialog->event_list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  dialog->OnInsert(button);
  EXPECT_EQ(files.asked, 1) << "no single insertion point";
  // Exactly one row is selected now, so this time the file question is reached and the count goes
  // from 1 to 2.
  dialog->event_list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  dialog->OnInsert(button);
  EXPECT_EQ(files.asked, 2);
  EXPECT_EQ(dialog->event_list->GetItemCount(), 3) << "the device's lines are not inserted a second time";
  // Cancelling must not clear the mark either, since the added line still has to be written when
  // the dialog goes.
  EXPECT_TRUE(dialog->lines().changed);
  delete dialog;
  set_dialog_provider(nullptr);
  int stored = 0;
  const TiXmlElement element = iobase_get_mappings_xml(keyboard_);
  for (const TiXmlElement* e = element.FirstChildElement("iomapline"); e; e = e->NextSiblingElement()) ++stored;
  // Two lines from the start and the added one. Had a cancelled insert taken in the device's two
  // lines again, there would be five.
  EXPECT_EQ(stored, 3);
}

}  // namespace
}  // namespace ktv::test
