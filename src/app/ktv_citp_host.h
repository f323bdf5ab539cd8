#pragma once
// Installs what the CITP media server asks of the show (file browser, previews, preload places);
// from the main canvas's GL initialisation to its shut-down. GUI thread.
void install_citp_host();
void remove_citp_host();
