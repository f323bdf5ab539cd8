#pragma once
// One GL object held by one owner: the handle deletes the object when it is reset, assigned over or
// destroyed, so an owner keeps a handle instead of a bare name and never deletes by hand. It moves
// and does not copy; a moved-from or reset handle holds no object, so an object cannot be deleted
// twice, and `get()` or `operator bool` says whether the handle holds one (in place of asking GL).
//
// The object is deleted on the thread and in the context where it was made: an owner whose objects
// live in a context of its own resets its handles while that context is current. Handles kept for
// the whole run (function statics) are never destroyed, so that nothing is deleted after GL is gone
// at exit. `release()` hands the object to a caller that keeps it by name.
//
// Each kind is a small traits struct with `create(...)` and `destroy(name)`; the kinds below are
// those the program keeps.

#include <utility>

struct __GLsync;  // GL's own name of what a GLsync points to

template <class Kind>
class ktv_gl_object {
 public:
  using name_type = typename Kind::name_type;

  ktv_gl_object() = default;
  ~ktv_gl_object() { reset(); }
  ktv_gl_object(ktv_gl_object&& other) noexcept : name_(std::exchange(other.name_, name_type{})) {}
  ktv_gl_object& operator=(ktv_gl_object&& other) noexcept {
    if (this != &other) {
      reset();
      name_ = std::exchange(other.name_, name_type{});
    }
    return *this;
  }
  ktv_gl_object(const ktv_gl_object&) = delete;
  ktv_gl_object& operator=(const ktv_gl_object&) = delete;

  // Makes a new object (deleting any held first) and returns its name; the name is empty when GL
  // made none.
  template <class... Args>
  name_type create(Args... args) {
    reset();
    name_ = Kind::create(args...);
    return name_;
  }
  // The object held, made first when the handle holds none.
  template <class... Args>
  name_type ensure(Args... args) {
    if (!name_) name_ = Kind::create(args...);
    return name_;
  }

  // The GL name, empty (0 or null) when the handle holds none.
  name_type get() const { return name_; }
  explicit operator bool() const { return name_ != name_type{}; }

  // Deletes the object held; the handle then holds none.
  void reset() {
    if (name_ != name_type{}) Kind::destroy(name_);
    name_ = name_type{};
  }
  // Gives up the object without deleting it and returns its name.
  name_type release() { return std::exchange(name_, name_type{}); }

 private:
  name_type name_{};
};

// The kinds' functions are defined in ktv_gl_object.cpp, so that this header brings no GL header
// with it (a GL header must come after GLEW's, which not every includer has seen).
namespace ktv_gl_kind {

struct texture {
  using name_type = unsigned int;
  static unsigned int create();
  static void destroy(unsigned int name);
};

struct framebuffer {
  using name_type = unsigned int;
  static unsigned int create();
  static void destroy(unsigned int name);
};

struct renderbuffer {
  using name_type = unsigned int;
  static unsigned int create();
  static void destroy(unsigned int name);
};

struct buffer {
  using name_type = unsigned int;
  static unsigned int create();
  static void destroy(unsigned int name);
};

struct vertex_array {
  using name_type = unsigned int;
  static unsigned int create();
  static void destroy(unsigned int name);
};

struct sampler {
  using name_type = unsigned int;
  static unsigned int create();
  static void destroy(unsigned int name);
};

struct program {
  using name_type = unsigned int;
  static unsigned int create();
  static void destroy(unsigned int name);
};

struct shader {
  using name_type = unsigned int;
  static unsigned int create(unsigned int type);  // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, ...
  static void destroy(unsigned int name);
};

// A fence placed in the command stream where it is made (GLsync).
struct sync {
  using name_type = __GLsync*;
  static __GLsync* create();
  static void destroy(__GLsync* fence);
};

struct display_list {
  using name_type = unsigned int;
  static unsigned int create();
  static void destroy(unsigned int name);
};

}  // namespace ktv_gl_kind

using ktv_gl_texture = ktv_gl_object<ktv_gl_kind::texture>;
using ktv_gl_framebuffer = ktv_gl_object<ktv_gl_kind::framebuffer>;
using ktv_gl_renderbuffer = ktv_gl_object<ktv_gl_kind::renderbuffer>;
using ktv_gl_buffer = ktv_gl_object<ktv_gl_kind::buffer>;
using ktv_gl_vertex_array = ktv_gl_object<ktv_gl_kind::vertex_array>;
using ktv_gl_sampler = ktv_gl_object<ktv_gl_kind::sampler>;
using ktv_gl_program = ktv_gl_object<ktv_gl_kind::program>;
using ktv_gl_shader = ktv_gl_object<ktv_gl_kind::shader>;
using ktv_gl_sync = ktv_gl_object<ktv_gl_kind::sync>;
using ktv_gl_display_list = ktv_gl_object<ktv_gl_kind::display_list>;
