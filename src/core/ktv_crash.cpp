#include "core/ktv_crash.h"

#include <pthread.h>

void install_se_translator() {}

void set_thread_name(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }
