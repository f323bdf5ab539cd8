#include "app/ktv_splash.h"

ktvSplashScreen* show_splash() { return nullptr; }
