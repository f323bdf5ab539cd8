#pragma once
// The object model every script sees: the global functions print_console and print_statusline, the
// global object ktv (class duk_proxy_ktv) with ktv.playlist, and the classes through which a script
// reaches widgets (duk_proxy_widget), pixel grabbers (duk_proxy_grabber), preloads
// (duk_proxy_preload) and the playlist (duk_proxy_playlist). A script object never keeps its
// target alive: it holds a tracked weak pointer and answers neutral values once the target is gone
// or before the editor exists.
//
// Nothing of the model reaches files, processes or modules. Screenshot names are plain file names
// in the screenshot folder. send_osc never waits for a name look-up, pjlink runs on the PJLink
// worker (the result says whether the command was queued) and takes the stored password when the
// script gives none. ktv.dmx(channel) reads channel 1..512; ktv.send_dmx(index, level) sends the
// level 0..1 to the 0-based channel index.

// Makes every new script heap register the model (before the first IO device).
void script_model_install();
