#pragma once
// The CITP/MSEX media server as clips ask it for media: the file of an element in a numbered
// library below "/windows/misc/preload" "media_base_lib_path". While no media server is open every
// question is answered with an empty path after the notice IO009.

#include <functional>
#include <string>

// Answers the path of element `file` in library `folder`; empty when either does not exist.
using t_citp_media_lookup = std::function<std::string(int file, int folder)>;

// The open media server's lookup (an empty function: none is open). GUI thread.
void citp_mediaserver_set(t_citp_media_lookup lookup);
bool citp_mediaserver_is_open();
// The path of the element; without an open media server the error IO009 and an empty path.
std::string citp_mediaserver_get(int file, int folder);
