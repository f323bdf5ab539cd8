/*
 * Builds the three-page information dialog and the texts it shows, and runs it for the main
 * window. The static text functions compose the wording without needing a dialog, and the
 * constructor places their results on the notebook pages. about_dialog_show drives the whole
 * course: construct, move to the remembered place, run modally, store the place again.
 */
#include "app/ktv_dialog_about.h"

#include "app/ktv_dialog_placement.h"
#include "core/ktv_host.h"
#include "core/ktv_program_version.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#ifndef KTV_BUILD_NUMBER
// Stands in when the build defines no number of its own, so the version line can still be put
// together. It has to be a string literal or something else that a wxString can take by streaming.
#define KTV_BUILD_NUMBER "0"
#endif
#ifndef KTV_SOURCE_REVISION
#define KTV_SOURCE_REVISION "unknown"
#endif

namespace {

// The licence page as the program keeps it (8-bit text).
constexpr const char* kLicence =
    "KTV is free software: you can redistribute it and/or modify it under the terms of the GNU General\n"
    "Public License as published by the Free Software Foundation, either version 3 of the License, or\n"
    "(at your option) any later version.\n"
    "\n"
    "KTV is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the\n"
    "implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public\n"
    "License for more details. The full text is in the file LICENSE that comes with KTV, and at\n"
    "https://www.gnu.org/licenses/gpl-3.0.html.\n"
    "\n"
    "Operating a show with KTV: you stay responsible for what it shows and plays, for the rights to\n"
    "the media you use and for the safety of the people on stage and in the audience.\n"
    "\n"
    "KTV links these libraries, each under its own licence:\n"
    " - wxWidgets: wxWindows Library Licence\n"
    " - FFmpeg (libavformat, libavcodec, libavutil, libswscale, libswresample, libavdevice): LGPL 2.1 or later, GPL "
    "where built so\n"
    " - FreeImage: FreeImage Public License or GPL\n"
    " - liblzf: BSD 2-clause or GPL 2 or later\n"
    " - muParser: BSD 2-clause licence\n"
    " - TinyXML: zlib licence\n"
    " - oscpack: MIT-style licence\n"
    " - GLM: MIT licence (Happy Bunny licence)\n"
    " - Dear ImGui: MIT licence\n"
    " - poppler: GPL 2 or later\n"
    " - Duktape: MIT licence\n"
    " - OpenCV: Apache 2.0 licence\n"
    " - SoundTouch: LGPL 2.1\n"
    " - PortAudio, PortMidi: MIT-style licences\n"
    " - libcurl: curl licence (MIT-style)\n"
    " - OpenSSL: Apache 2.0 licence\n"
    " - Nettle: LGPL 3 or later, or GPL 2 or later\n"
    " - snappy, squish, stb, tinyobjloader: BSD, MIT or public domain licences\n"
    " - LZ4: BSD 2-clause licence\n"
    " - zlib: zlib licence\n"
    " - GLEW: modified BSD and MIT licences\n"
    " - libftdi: LGPL 2.1\n"
    " - CWiid: GPL 2 or later\n"
    " - ncurses: MIT-style licence\n"
    " - X11 libraries: MIT/X11 licences\n";

}  // namespace

wxString ktv_dialog_about::hints_text() {
  return "Welcome to the settings area of Lumeranta\n\n\n"
         "Questions about the settings are welcome at the support address of your KTV distribution.\n\n"
         "- Some settings need an application restart, marked (r)\n"
         "- Some settings have a performance impact, marked (p)\n"
         "- Some settings need a lot of system RAM marked (m)\n"
         "- Some settings may imply a security risk because they open network ports etc, marked (s)\n"
         "- Some settings are at EOL ('end of life' e.g. SWF) and will be removed. Do not use for new productions, "
         "marked (e)\n\n"
         "- Have fun!";
}

// The 8-bit text is converted with the current locale's converter. The licence text is kept to
// plain ASCII, which reads the same in the usual locales; accented letters would depend on the
// locale.
wxString ktv_dialog_about::licence_text() { return wxString(kLicence, *wxConvCurrent); }

wxString ktv_dialog_about::about_text() {
  wxString text = "\n\nYou are using ";
  // The date and time are those at which this source file was compiled, so they stay unchanged
  // when a build recompiles only other files.
  text << "Palcora " << ktv_program_version << " BUILD " << KTV_BUILD_NUMBER << " -- " << KTV_SOURCE_REVISION << " -- "
       << __DATE__ << "/" << __TIME__ << " \n\n";
  text << "This Software uses\n";
  // This list is separate from the licence list above: a newly linked library needs an entry in
  // both, here by name and there with its licence.
  const char* const libraries[] = {
      "the wxWindows library",
      "the ffmpeg library",
      "the FreeImage open source image library (FIPL)",
      "the fast compression library liblzf by Marc Alexander Lehmann",
      "the fast function evaluator muParser by Ingo Berg",
      "the TinyXML library by Lee Thomason",
      "the OSC library oscpack by Ross Bencina",
      "the glm library by G-Truc Creation",
      "the imgui library (Dear ImGui) by Omar Cornut",
      "the PDF rendering library poppler",
      "the JavaScript engine Duktape by Sami Vaarala",
      "the computer vision library OpenCV",
      "the audio libraries SoundTouch, PortAudio and PortMidi",
      "the compression libraries snappy, LZ4, zlib and squish",
      "the transfer library libcurl and the cryptography of OpenSSL and Nettle",
      "the OpenGL extension library GLEW, the stb and tinyobjloader headers",
      "the device libraries libftdi and CWiid",
  };
  for (const char* library : libraries) text << " -  " << library << "\n";
  text << "\nKTV is copyright its authors and released under the GNU General Public License, version 3 or later.";
  return text;
}

// The title, size and style arguments are accepted but not used: the dialog is titled "About",
// measures 900 by 600 and has the default style whatever the caller passes. Only parent, id and
// position reach the base class.
ktv_dialog_about::ktv_dialog_about(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& position,
                                   const wxSize&, long)
    : wxDialog(parent, id, "About", position, wxSize(900, 600), wxDEFAULT_DIALOG_STYLE) {
  notebook = new wxNotebook(this, wxID_ANY);
  // The pages are created as children of the notebook, which AddPage requires, and each control as
  // a child of its page. wxWidgets destroys the children with their parent, so the plain pointers
  // kept as members are never deleted here.
  page_hints = new wxPanel(notebook, wxID_ANY);
  label_hints = new wxStaticText(page_hints, wxID_ANY, hints_text());
  page_license = new wxPanel(notebook, wxID_ANY);
  page_about = new wxPanel(notebook, wxID_ANY);
  label_about = new wxStaticText(page_about, wxID_ANY, about_text());
  auto* ok = new wxButton(this, wxID_OK);
  licence = licence_text();
  // The control gets its own copy of the text, so typing in it leaves the licence member
  // unchanged.
  text_license = new wxTextCtrl(page_license, wxID_ANY, licence, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);

  // Gives a page a sizer holding its single control. The page takes ownership of the sizer through
  // SetSizer.
  auto one_control = [](wxPanel* page, wxWindow* control, int flags, int border) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The expand flag also decides the proportion: the licence field passes wxEXPAND and gets 1,
    // so it fills the page in both directions, while the two labels pass 0 and keep their natural
    // size.
    sizer->Add(control, flags & wxEXPAND ? 1 : 0, flags, border);
    page->SetSizer(sizer);
    sizer->Fit(page);
  };
  one_control(page_hints, label_hints, 0, 0);
  one_control(page_license, text_license, wxEXPAND | wxALL, 5);
  one_control(page_about, label_about, 0, 0);
  // The order of these calls is the order of the tabs.
  notebook->AddPage(page_hints, "Hints");
  notebook->AddPage(page_license, "License");
  notebook->AddPage(page_about, "About");
  auto* top = new wxBoxSizer(wxVERTICAL);
  // Proportion 1 gives the notebook all the height that the button row below does not need.
  top->Add(notebook, 1, wxEXPAND, 0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALL, 5);
  top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  SetSizer(top);
  Layout();
  SetSize(wxSize(900, 600));
  // This centring only matters to a caller that does not move the dialog afterwards;
  // about_dialog_show does.
  Centre();
}

bool about_dialog_show() {
  ktv_dialog_about dialog(ktv_host_main_window(), wxID_ANY, "About");
  // Must come after construction, since the constructor centres the dialog, and before ShowModal,
  // so that it opens in its stored place.
  dialog.Move(get_dialog_position("About"));
  // The dialog object still exists after ShowModal returns, so its last position can be read. It
  // is stored under the same name it was fetched with; another name would use another
  // configuration section.
  if (dialog.ShowModal() == wxID_OK) store_dialog_position("About", dialog.GetPosition());
  return true;
}
