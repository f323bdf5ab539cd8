#pragma once
// Libraries loaded at run time by name, and tables of their functions bound by export name.
//
// The loader is the system's (dlopen / dlsym, the system's search order for a name without a
// folder); an in-process loader can take its place (library_loader_set).

#include <cstdint>
#include <string>

namespace ktv::platform {

using library_handle = void*;

// One entry of a function table: the bound function (null until bound, or when missing) and the
// export name. A table ends with an entry whose name is null.
struct library_function {
  void* function = nullptr;
  const char* name = nullptr;
};

class library_loader {
 public:
  virtual ~library_loader() = default;
  // 0 and the handle, or a nonzero error code.
  virtual int load(const std::string& path, library_handle& handle) = 0;
  virtual void free(library_handle handle) = 0;
  virtual void* symbol(library_handle handle, const char* name) = 0;
};

// 0 with the library's handle, or the system's error code (nonzero) and a null handle.
int load_library(const std::string& path, library_handle& handle);
// Always 0.
int free_library(library_handle handle);
// 1 when every entry up to the empty one was found; 0 at the first missing name, whose slot then
// holds null (the entries after it are left as they were).
int bind_function_table(library_handle library, library_function* table);
// The text of the last loading failure on this thread (empty when none is known).
std::string library_error_text();

// Puts an in-process loader in place of the system's; null restores the system's.
void library_loader_set(library_loader* loader);

}  // namespace ktv::platform
