/*
 * Answers questions about GL state from one in-memory mirror and sends many changes to GL only
 * when they differ from it. Setters update the mirror together with the GL call, so a raw GL call
 * elsewhere makes a later setter skip work that is needed. Matrices are computed twice, once on
 * the mirrored stacks and once by GL, so that reading them costs no round trip. The scope objects
 * build on these setters and must end in reverse order of their creation, since several of them
 * share stacks. The canvas scope encloses the others: its end restores GL's attributes, reads them
 * back into the mirror and then sets a known baseline.
 */
#include "gl/ktv_glstate.h"

#include "core/ktv_host.h"
#include "core/ktv_globals.h"
#include "gl/ktv_layer_limits.h"

#include <wx/glcanvas.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr t_gl_matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The mirror. GL's initial state: opaque white, modelview mode, every capability off but dithering.
struct mirror {
  t_gl_color color{1, 1, 1, 1};
  std::array<float, 4> viewport{0, 0, 0, 0};
  GLenum matrix_mode = GL_MODELVIEW;
  // The stacks start empty although GL starts with one identity on each; the helpers add that
  // bottom entry at first use. Texture matrices share a single stack here, whichever unit is
  // active.
  std::vector<t_gl_matrix> modelview, projection, texture;
  std::array<float, 4> scissor{0, 0, 0, 0};
  bool scissor_enabled = false;
  // 1 on, 0 off, -1 not known (asked of GL at its next use); entries stay, so forgetting the
  // flags every frame allocates nothing.
  std::map<GLenum, signed char> enabled;
  std::vector<GLenum> read_buffers;
  int usable_texture_units = 0;  // highest unit index the resets touch; 0 until computed
  bool units_computed = false;
  // Kept in the order source RGB, source alpha, destination RGB, destination alpha; a first entry
  // of 0 means nothing has been read yet.
  GLenum blend_factors[4] = {0, 0, 0, 0};
  int max_texture_size = 0, max_texture_coords = 0;
  float max_anisotropy = 0;
  // Zero or less means not determined yet.
  float scale_factor = 0;
};

// Built at the first call and shared by every function here. A parameter named m would hide it,
// hence mat in the matrix functions below.
mirror& m() {
  static mirror s;
  return s;
}

std::vector<t_gl_matrix>& stack_of(GLenum mode) {
  switch (mode) {
    case GL_PROJECTION:
      return m().projection;
    case GL_TEXTURE:
      return m().texture;
    default:
      return m().modelview;
  }
}
std::vector<t_gl_matrix>& current_stack() { return stack_of(m().matrix_mode); }

// Misuse outside the contract acts on an implicit identity instead of undefined memory.
t_gl_matrix& top_of(std::vector<t_gl_matrix>& stack) {
  if (stack.empty()) stack.push_back(kIdentity);
  return stack.back();
}

// Returns a times b, so b acts on a vertex first, as with GL's own matrix calls. Storage is
// column-major: row 1 of column 3 is element 3 * 4 + 1 = 13. The result is built apart from the
// inputs, so callers may assign it back to one of them.
t_gl_matrix multiply(const t_gl_matrix& a, const t_gl_matrix& b) {
  t_gl_matrix r{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
      r[col * 4 + row] = sum;
    }
  }
  return r;
}

void set_matrix_mode(GLenum mode) {
  if (m().matrix_mode == mode) return;
  m().matrix_mode = mode;
  glMatrixMode(mode);
}

void apply_scissor_box_unless_equal(const std::array<float, 4>& box) { gl_set_scissor(box); }

std::array<float, 4> canvas_box() {
  return {0, 0, static_cast<float>(g_canvas_width.load()), static_cast<float>(g_canvas_height.load())};
}

// After a glPopAttrib GL holds the pushed values again; read them back into the mirror.
void resync_after_attribute_pop() {
  GLfloat color[4];
  glGetFloatv(GL_CURRENT_COLOR, color);
  m().color = {color[0], color[1], color[2], color[3]};
  GLint box[4];
  glGetIntegerv(GL_VIEWPORT, box);
  m().viewport = {float(box[0]), float(box[1]), float(box[2]), float(box[3])};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  m().scissor = {float(box[0]), float(box[1]), float(box[2]), float(box[3])};
  GLint mode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  m().matrix_mode = static_cast<GLenum>(mode);
  // Must come before the scissor query below: a remembered flag would be returned as it stood
  // before the pop, while a forgotten one is fetched from GL.
  gl_forget_enable_flags();
  m().scissor_enabled = gl_is_enabled(GL_SCISSOR_TEST);
}

}  // namespace

// ---- colour and viewport ----

t_gl_color gl_get_color() { return m().color; }

// A colour that counts as equal is dropped whole, and the mirror keeps the old value because GL
// does too.
void gl_set_color(float r, float g, float b, float a) {
  const t_gl_color& c = m().color;
  if (nearly_equal_float(c.r, r) && nearly_equal_float(c.g, g) && nearly_equal_float(c.b, b) &&
      nearly_equal_float(c.a, a)) {
    return;
  }
  glColor4f(r, g, b, a);
  m().color = {r, g, b, a};
}

std::array<float, 4> gl_get_viewport() { return m().viewport; }
std::array<float, 4> gl_get_viewport_f() { return m().viewport; }

// Fractions are cut towards zero before both GL and the mirror get the values: a width of 10.7 is
// stored and reported as 10.
void gl_set_viewport(float x, float y, float w, float h) {
  gl_set_viewport_i(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

// Sent to GL every time, without a comparison against the mirror.
void gl_set_viewport_i(int x, int y, int w, int h) {
  glViewport(x, y, w, h);
  m().viewport = {float(x), float(y), float(w), float(h)};
}

// ---- matrices ----

void gl_matrix_mode_modelview() { set_matrix_mode(GL_MODELVIEW); }
void gl_matrix_mode_projection() { set_matrix_mode(GL_PROJECTION); }
void gl_matrix_mode_texture() { set_matrix_mode(GL_TEXTURE); }

// On an untouched stack the implicit bottom identity is added first, so one push leaves two
// entries, as in GL.
void gl_push_matrix() {
  auto& stack = current_stack();
  if (stack.empty()) stack.push_back(kIdentity);
  stack.push_back(stack.back());
  glPushMatrix();
}

void gl_pop_matrix() {
  auto& stack = current_stack();
  // The bottom entry stays, because GL also refuses to pop its last matrix.
  if (stack.size() > 1) stack.pop_back();
  glPopMatrix();
}

void gl_translate(float x, float y, float z) {
  t_gl_matrix& t = top_of(current_stack());
  // Multiplying by a translation on the right changes only the fourth column, so the full product
  // is not needed. With a current scale of 2, moving x by 3 adds 3 * 2 = 6 to element 12.
  for (int row = 0; row < 4; ++row) t[12 + row] += x * t[row] + y * t[4 + row] + z * t[8 + row];
  glTranslated(x, y, z);
}

void gl_scale(float x, float y, float z) {
  if (nearly_equal_float(x, 1) && nearly_equal_float(y, 1) && nearly_equal_float(z, 1)) return;
  t_gl_matrix& t = top_of(current_stack());
  // Scaling on the right multiplies the first three columns and leaves the translation column
  // alone.
  for (int row = 0; row < 4; ++row) {
    t[row] *= x;
    t[4 + row] *= y;
    t[8 + row] *= z;
  }
  glScaled(x, y, z);
}

void gl_rotate(float degrees, float x, float y, float z) {
  if (nearly_equal_float(degrees, 0)) return;
  // The rotation formula below holds only for an axis of unit length; a zero axis is left as it is
  // to avoid dividing by zero.
  const float len = std::sqrt(x * x + y * y + z * z);
  if (len > 0) {
    x /= len;
    y /= len;
    z /= len;
  }
  const float a = degrees * 0.017453292f;
  const float c = std::cos(a), s = std::sin(a), t = 1 - c;
  // Written column by column. For 90 degrees about z, c is 0 and s is 1, so the first column
  // becomes 0, 1, 0, 0 and the x axis turns onto the y axis.
  const t_gl_matrix r = {x * x * t + c,
                         y * x * t + z * s,
                         x * z * t - y * s,
                         0,
                         x * y * t - z * s,
                         y * y * t + c,
                         y * z * t + x * s,
                         0,
                         x * z * t + y * s,
                         y * z * t - x * s,
                         z * z * t + c,
                         0,
                         0,
                         0,
                         0,
                         1};
  t_gl_matrix& top = top_of(current_stack());
  top = multiply(top, r);
  glRotated(degrees, x, y, z);
}

void gl_load_identity() {
  top_of(current_stack()) = kIdentity;
  glLoadIdentity();
}

void gl_mult_matrix(const t_gl_matrix& mat) {
  auto& stack = current_stack();
  if (stack.empty()) {
    // An empty stack stands for identity, and identity times mat is mat.
    stack.push_back(mat);
  } else {
    stack.back() = multiply(stack.back(), mat);
  }
  glMultMatrixf(mat.data());
}

void gl_load_matrix(const t_gl_matrix& mat) {
  top_of(current_stack()) = mat;
  glLoadMatrixf(mat.data());
}

// Opposite borders must differ, since each difference is a divisor. With l = 0 and r = 800,
// element 0 is 0.0025 and element 12 is -1, so x = 400 lands at 0 and x = 800 at 1.
void gl_ortho(double l, double r, double b, double t, double n, double f) {
  t_gl_matrix o{};
  o[0] = static_cast<float>(2 / (r - l));
  o[5] = static_cast<float>(2 / (t - b));
  o[10] = static_cast<float>(-2 / (f - n));
  o[12] = static_cast<float>(-(r + l) / (r - l));
  o[13] = static_cast<float>(-(t + b) / (t - b));
  o[14] = static_cast<float>(-(f + n) / (f - n));
  o[15] = 1;
  t_gl_matrix& top = top_of(current_stack());
  top = multiply(top, o);
  glOrtho(l, r, b, t, n, f);
}

t_gl_matrix glstate_get_matrix(GLenum pname) { return gl_top_matrix(pname); }

std::array<double, 16> gl_get_matrix_d(GLenum pname) {
  const t_gl_matrix& f = gl_top_matrix(pname);
  std::array<double, 16> d{};
  for (int i = 0; i < 16; ++i) d[i] = f[i];
  return d;
}

// Any name other than the projection matrix selects the modelview stack. The reference points into
// the mirror: writing through it does not reach GL, and a later push on that stack may invalidate
// it.
t_gl_matrix& gl_top_matrix(GLenum pname) {
  return top_of(pname == GL_PROJECTION_MATRIX ? m().projection : m().modelview);
}

// ---- scissor ----

std::array<float, 4> glstate_get_scissor() { return m().scissor; }

// Turns origin and size into corners: a box of 10, 20, 100, 50 becomes 10, 20, 110, 70.
t_bbox gl_get_scissor_rect() {
  const auto& s = m().scissor;
  return {s[0], s[1], s[0] + s[2], s[1] + s[3]};
}

void gl_set_scissor(const std::array<float, 4>& box) {
  const auto& c = m().scissor;
  // Both boxes hold origin and size; the bounding box type serves only for its comparison here.
  if (t_bbox(c[0], c[1], c[2], c[3]).equals({box[0], box[1], box[2], box[3]})) return;
  // The mirror keeps the fractions, while GL receives whole pixels cut towards zero.
  m().scissor = box;
  glScissor(static_cast<GLint>(box[0]), static_cast<GLint>(box[1]), static_cast<GLsizei>(box[2]),
            static_cast<GLsizei>(box[3]));
}

void gl_enable_scissor() {
  m().scissor_enabled = true;
  gl_enable(GL_SCISSOR_TEST);
}

void gl_disable_scissor() {
  m().scissor_enabled = false;
  gl_disable(GL_SCISSOR_TEST);
}

bool glstate_scissor_enabled() { return m().scissor_enabled; }

// ---- enable flags ----

bool gl_is_enabled(GLenum cap) {
  auto it = m().enabled.find(cap);
  if (it != m().enabled.end() && it->second >= 0) return it->second != 0;
  GLboolean value = GL_FALSE;
  glGetBooleanv(cap, &value);
  m().enabled[cap] = value == GL_TRUE ? 1 : 0;
  return value == GL_TRUE;
}

bool gl_set_enabled(GLenum cap, bool on) {
  // GL keeps these two flags per texture unit, so one entry per capability could not describe
  // them. They go straight to GL, and the returned value is just the opposite of the request, not
  // a state that was read.
  if (cap == GL_TEXTURE_2D || cap == GL_TEXTURE_RECTANGLE) {
    on ? glEnable(cap) : glDisable(cap);
    return !on;
  }
  // Asks GL if the flag is unknown, so the comparison below never relies on a forgotten value.
  const bool previous = gl_is_enabled(cap);
  m().enabled[cap] = on ? 1 : 0;
  if (on != previous) on ? glEnable(cap) : glDisable(cap);
  return previous;
}

void gl_forget_enable_flags() {
  for (auto& entry : m().enabled) entry.second = -1;
}

float main_window_scale_factor() {
  // Determined once and then kept, including the fallback of 1 used when there is no main window.
  // Setting a factor of zero or less makes the next call determine it again.
  if (m().scale_factor <= 0) {
    wxWindow* frame = ktv_host_main_window();
    m().scale_factor = frame ? static_cast<float>(frame->GetContentScaleFactor()) : 1.0f;
    if (m().scale_factor <= 0) m().scale_factor = 1.0f;
  }
  return m().scale_factor;
}

void set_main_window_scale_factor(float factor) { m().scale_factor = factor; }

// ---- texture units and limits ----

void gl_reset_texture_units() {
  if (!m().units_computed) {
    GLint units = 1, image_units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &image_units);
    int usable = std::min(units, image_units);
    usable = std::min(usable, ktv_layer_count_per_track());
    // Stored as an index, not a count: limits of 8 and 16 units with 4 layers give 3. Index 0 is a
    // valid result, which is why a separate flag records that it was computed.
    m().usable_texture_units = std::max(usable - 1, 0);
    m().units_computed = true;
  }
  gl_matrix_mode_texture();
  // Counts down so that unit 0 is handled last. The disables are raw calls because these flags
  // belong to the active unit.
  for (int n = m().usable_texture_units; n >= 0; --n) {
    glActiveTexture(GL_TEXTURE0 + n);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE);
    gl_load_identity();
  }
  glActiveTexture(GL_TEXTURE0);
  // Called without asking the mirror, so GL and mirror agree afterwards whatever the mode was.
  glMatrixMode(GL_MODELVIEW);
  m().matrix_mode = GL_MODELVIEW;
}

int gl_max_texture_size() {
  // Zero means not asked yet; the first call therefore needs a current context.
  if (m().max_texture_size == 0) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m().max_texture_size);
  return m().max_texture_size;
}

int gl_max_texture_coords() {
  if (m().max_texture_coords == 0) glGetIntegerv(GL_MAX_TEXTURE_COORDS, &m().max_texture_coords);
  return m().max_texture_coords;
}

float gl_max_anisotropy() {
  if (m().max_anisotropy == 0) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m().max_anisotropy);
  return m().max_anisotropy;
}

// ---- scopes ----

ktv_gl_modelview_scope::ktv_gl_modelview_scope() {
  gl_matrix_mode_modelview();
  gl_push_matrix();
}
ktv_gl_modelview_scope::~ktv_gl_modelview_scope() {
  // The block may have changed the matrix mode, so it is selected again before the pop. The mode
  // from before the scope is not restored.
  gl_matrix_mode_modelview();
  gl_pop_matrix();
}

ktv_gl_projection_scope::ktv_gl_projection_scope() {
  gl_matrix_mode_projection();
  gl_push_matrix();
}
ktv_gl_projection_scope::~ktv_gl_projection_scope() {
  gl_matrix_mode_projection();
  gl_pop_matrix();
}

ktv_gl_texture_scope::ktv_gl_texture_scope() {
  gl_matrix_mode_texture();
  gl_push_matrix();
}
ktv_gl_texture_scope::~ktv_gl_texture_scope() {
  gl_matrix_mode_texture();
  gl_pop_matrix();
}

// Nothing is pushed: the end applies the opposite translation to whatever matrix is then current,
// so the block must leave the same matrix and mode in place.
ktv_gl_z_offset_scope::ktv_gl_z_offset_scope(float z_offset) : z(z_offset) { gl_translate(0, 0, z); }
ktv_gl_z_offset_scope::~ktv_gl_z_offset_scope() {
  if (!nearly_equal_float(z, 0)) gl_translate(0, 0, -z);
}

ktv_gl_enable_scope::ktv_gl_enable_scope(GLenum capability, bool on)
    : cap(capability), previous(gl_set_enabled(capability, on)) {}
ktv_gl_enable_scope::~ktv_gl_enable_scope() { gl_set_enabled(cap, previous); }

ktv_gl_scissor_scope::ktv_gl_scissor_scope()
    : was_enabled(glstate_scissor_enabled()),
      box(was_enabled ? glstate_get_scissor() : std::array<float, 4>{0, 0, 0, 0}) {}

// The delegated constructor runs first and records the old state before anything changes here.
ktv_gl_scissor_scope::ktv_gl_scissor_scope(const t_bbox& rect) : ktv_gl_scissor_scope() {
  t_bbox next = rect;
  if (glstate_scissor_enabled()) {
    // Nested scopes can thus only narrow the visible area, not widen it.
    next = rect.intersect(gl_get_scissor_rect());
  } else {
    gl_enable_scissor();
  }
  gl_set_scissor({next.x1, next.y1, next.x2 - next.x1, next.y2 - next.y1});
}

ktv_gl_scissor_scope::~ktv_gl_scissor_scope() {
  if (was_enabled) {
    gl_enable_scissor();
    gl_set_scissor(box);
  } else {
    gl_disable_scissor();
    // Without an earlier scissor there is no box to return to, so the whole canvas becomes the box
    // for the next user.
    apply_scissor_box_unless_equal(canvas_box());
  }
}

ktv_gl_2d_scope::ktv_gl_2d_scope() {
  gl_matrix_mode_projection();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_load_identity();
}

// The modelview pop comes last so that modelview mode is current afterwards. Texture matrices are
// set to identity rather than restored, and the countdown leaves unit 0 active.
ktv_gl_2d_scope::~ktv_gl_2d_scope() {
  gl_matrix_mode_projection();
  gl_pop_matrix();
  gl_matrix_mode_texture();
  const int highest = m().units_computed ? m().usable_texture_units : 0;
  for (int n = highest; n >= 0; --n) {
    glActiveTexture(GL_TEXTURE0 + n);
    glLoadIdentity();
  }
  gl_matrix_mode_modelview();
  gl_pop_matrix();
}

ktv_gl_identity_scope::ktv_gl_identity_scope() {
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_texture();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_projection();
  gl_push_matrix();
  gl_load_identity();
}

ktv_gl_identity_scope::~ktv_gl_identity_scope() {
  gl_matrix_mode_projection();
  gl_pop_matrix();
  gl_matrix_mode_texture();
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  gl_pop_matrix();
}

ktv_gl_readbuffer_scope::ktv_gl_readbuffer_scope(GLenum buffer) {
  auto& stack = m().read_buffers;
  if (stack.empty()) {
    // The outermost scope puts GL's own buffer at the bottom of the stack. That entry is never
    // popped, so later outermost scopes return to it without asking again.
    GLint current = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &current);
    stack.push_back(static_cast<GLenum>(current));
  }
  stack.push_back(buffer);
  glReadBuffer(buffer);
}

ktv_gl_readbuffer_scope::~ktv_gl_readbuffer_scope() {
  auto& stack = m().read_buffers;
  if (stack.size() > 1) stack.pop_back();
  if (!stack.empty()) glReadBuffer(stack.back());
}

ktv_gl_blend_equation_scope::ktv_gl_blend_equation_scope(GLenum rgb, GLenum alpha) {
  glBlendEquationSeparate(rgb, alpha);
}
// Returns to addition, GL's initial equation, not to the equation in force before the scope.
ktv_gl_blend_equation_scope::~ktv_gl_blend_equation_scope() { glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD); }

ktv_gl_blend_func_scope::ktv_gl_blend_func_scope(GLenum src_rgb, GLenum dst_rgb, GLenum src_alpha, GLenum dst_alpha) {
  GLenum* saved = m().blend_factors;
  // Read only while nothing is stored; later scopes reuse these factors, so every end returns to
  // them and not to those of an enclosing scope.
  if (saved[0] == 0) {
    GLint v;
    glGetIntegerv(GL_BLEND_SRC_RGB, &v);
    saved[0] = static_cast<GLenum>(v);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &v);
    saved[1] = static_cast<GLenum>(v);
    glGetIntegerv(GL_BLEND_DST_RGB, &v);
    saved[2] = static_cast<GLenum>(v);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &v);
    saved[3] = static_cast<GLenum>(v);
  }
  glBlendFuncSeparate(src_rgb, dst_rgb, src_alpha, dst_alpha);
}

ktv_gl_blend_func_scope::~ktv_gl_blend_func_scope() {
  const GLenum* s = m().blend_factors;
  // The stored order differs from the argument order, hence the indices 0, 2, 1, 3.
  glBlendFuncSeparate(s[0], s[2], s[1], s[3]);
}

namespace {
void make_shared_context_current(wxGLCanvas* canvas) {
  ktv_host* host = ktv_get_host();
  // Without a host or a context the current context is left as it is.
  if (wxGLContext* context = host ? host->host_gl_context() : nullptr) canvas->SetCurrent(*context);
}
}  // namespace

ktv_gl_canvas_scope::ktv_gl_canvas_scope(wxGLCanvas* c) : canvas(c) {
  make_shared_context_current(canvas);
  glPushAttrib(0xFFFFF);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
}

ktv_gl_canvas_scope::~ktv_gl_canvas_scope() {
  // The block may have made another canvas current, and the attribute stacks to be popped belong
  // to the context.
  make_shared_context_current(canvas);
  glPopClientAttrib();
  glPopAttrib();
  // The pop restored colour, viewport, scissor, matrix mode and enable flags behind the mirror's back.
  resync_after_attribute_pop();
  // The bound program is not covered by the attribute stack. From here on the setters compare
  // against the mirror, so they must follow the resync.
  glUseProgram(0);
  gl_set_color(0.6f, 0, 0, 1);
  gl_reset_texture_units();
  gl_disable_scissor();
  apply_scissor_box_unless_equal(canvas_box());
  gl_matrix_mode_modelview();
  gl_load_identity();
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
}

namespace ktv::glstate_detail {
// Touches only the mirror and makes no GL call. Cached limits and saved blend factors are dropped
// and read again when needed; the scale factor is kept because it belongs to the window, not to
// GL.
void reset_to_gl_defaults() {
  const float scale = m().scale_factor;
  m() = mirror{};
  m().scale_factor = scale;
}
}  // namespace ktv::glstate_detail
