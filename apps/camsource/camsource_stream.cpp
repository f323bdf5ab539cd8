/*
 * Implements the camera filter and its pin, which turns the shared frame block into timed samples.
 * The constructor fixes size, interval and media type from the registry; they do not change
 * afterwards and are read without a lock. DecideBufferSize opens the block and agrees on a buffer,
 * OnThreadCreate restarts the numbering, and FillBuffer then delivers one frame per call. The
 * frame lock guards the block, the counter and the notices. While no block of the camera's size is
 * there, frames are black but the stream runs on.
 */
#include "camsource_stream.h"

#include "platform/camera_frame_block.h"
#include "platform/user_registry.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

using namespace camsource;
namespace block = ktv::camera_block;

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;  // 100 ns units

// The rate as the pin takes it: the shared rule leaves no rate below 1.
int rate_from(const ktv::platform::user_registry& registry) {
  return std::max(1, block::camera_format_from(registry).rate);
}

t_video_info video_info_for(int width, int height, int64_t interval) {
  t_video_info info;
  info.average_time_per_frame = interval;
  info.header_size = 40;
  info.width = width;
  info.height = height;  // positive: the bottom row first, as in the frame block
  info.planes = 1;
  info.bit_count = 32;
  info.compression = 0;
  // Widened to unsigned before multiplying: 320 x 240 gives 320 * 4 * 240 = 307200 bytes.
  info.image_size = static_cast<uint32_t>(width) * 4 * static_cast<uint32_t>(height);
  return info;
}

}  // namespace

Cktv_Stream::Cktv_Stream(ktv::platform::user_registry& registry, std::string name, std::string block_name)
    : registry_(registry),
      name_(std::move(name)),
      block_name_(block_name.empty() ? block::kName : std::move(block_name)) {
  std::lock_guard lock(frame_lock_);
  const std::pair<const char*, int> defaults[] = {{block::kWidthKey, block::kDefaultWidth},
                                                  {block::kHeightKey, block::kDefaultHeight},
                                                  {block::kRateKey, block::kDefaultRate}};
  for (const auto& [key, value] : defaults) {
    // Only missing values are written, so a user's setting survives. This comes before
    // camera_format_from so that the read below finds every key the registry accepted.
    if (!registry_.read(key)) registry_.write_int(key, value);
  }
  const block::t_camera_format format = block::camera_format_from(registry_);
  notice_ = format.notice;
  width_ = format.width;
  height_ = format.height;
  // Integer division drops the remainder: 30 frames per second give 333333 units. The lower bound
  // of 1 keeps the divisor from being zero.
  frame_interval_ = kUnitsPerSecond / std::max(1, format.rate);
  media_type_.major_type = kMediaTypeVideo;
  media_type_.subtype = kMediaSubtypeRgb32;
  media_type_.temporal_compression = false;
  media_type_.fixed_size_samples = true;
  media_type_.sample_size = static_cast<uint32_t>(width_) * 4 * static_cast<uint32_t>(height_);
  media_type_.set_video_info(video_info_for(width_, height_, frame_interval_));
}

Cktv_Stream::~Cktv_Stream() {
  std::lock_guard lock(frame_lock_);
  block_.close();
}

std::string Cktv_Stream::block_error() const {
  std::lock_guard lock(frame_lock_);
  return block_.error();
}

int64_t Cktv_Stream::block_data_size() const {
  std::lock_guard lock(frame_lock_);
  return block_.opened() ? block_.data_size() : 0;
}

std::string Cktv_Stream::take_block_notice() {
  std::lock_guard lock(frame_lock_);
  std::string notice;
  // The swap empties the member, so each notice is handed out once.
  notice.swap(block_notice_);
  return notice;
}

// Decides for each frame whether to copy or show black. With a 320 x 240 camera a block of 307200
// bytes is accepted; one of 1228800 bytes, as 640 x 480 needs, is closed and looked for again a
// second later.
bool Cktv_Stream::block_of_camera_size() {
  const auto now = std::chrono::steady_clock::now();
  if (!block_.opened()) {
    if (now < next_look_) return false;
    // Set before the attempt, so a failed open also waits a second instead of being repeated for
    // each frame.
    next_look_ = now + std::chrono::seconds(1);
    if (!block_.open(block_name_, camera_bytes(), block::kLockTimeoutMs)) return false;
  }
  if (block_.data_size() == camera_bytes()) {
    // Forgets the last refusal, so the same wrong size is reported again if it returns after a
    // good block.
    refused_size_ = -1;
    return true;
  }
  // Another size than the samples' (a writer started with other camera values): copying it would
  // give a picture cut from the wrong rows, so the pin waits for a block of its own size.
  if (block_.data_size() != refused_size_) {
    refused_size_ = block_.data_size();
    block_notice_ = "the frame block holds " + std::to_string(block_.data_size()) + " bytes, the camera's " +
                    std::to_string(width_) + " x " + std::to_string(height_) + " x 4 pixels are " +
                    std::to_string(camera_bytes()) +
                    " bytes: waiting for a frame block of that size (black until then)";
  }
  // Closed so that the next look opens the block anew and can find one of another size under the
  // same name.
  block_.close();
  next_look_ = now + std::chrono::seconds(1);
  return false;
}

HRESULT Cktv_Stream::OnThreadCreate() {
  std::lock_guard lock(frame_lock_);
  // Sample times derive from this counter, so a new run starts again at time 0.
  frame_counter_ = 0;
  return kOk;
}

HRESULT Cktv_Stream::GetMediaType(int position, t_media_type* type) const {
  if (position < 0) return kInvalidArg;
  if (position > 0) return kNoMoreItems;
  if (!type) return kPointer;
  *type = media_type_;
  return kOk;
}

HRESULT Cktv_Stream::CheckMediaType(const t_media_type& type) const {
  return type.same_as(media_type_) ? kOk : kInvalidArg;
}

HRESULT Cktv_Stream::SetMediaType(const t_media_type& type) {
  // Only the one type is ever agreed; anything else leaves the pin's type as it is.
  return CheckMediaType(type);
}

HRESULT Cktv_Stream::DecideBufferSize(t_allocator& allocator, t_allocator_properties& properties) {
  // Taken before the frame lock; keep that order wherever both are needed. The inner scope ends
  // before the allocator is called, so foreign code does not run under the frame lock.
  std::lock_guard state(state_lock_);
  const int64_t frame_size = int64_t{width_} * height_ * 4;
  {
    std::lock_guard lock(frame_lock_);
    // A second connection of the pin goes on with the block it opened for the first.
    if (!block_.opened() && !block_.open(block_name_, frame_size, block::kLockTimeoutMs)) return kOutOfMemory;
    // A block of another size is closed again: the pin connects and waits for one of its size.
    block_of_camera_size();
  }
  t_allocator_properties request = properties;
  request.buffers = 1;
  request.buffer_size = static_cast<int32_t>(media_type_.sample_size);
  t_allocator_properties actual;
  const HRESULT result = allocator.set_properties(request, actual);
  if (failed(result)) return result;
  properties = actual;
  // An allocator may grant less than was asked. A buffer that cannot hold a whole frame fails the
  // connection, though properties already shows what was granted.
  if (actual.buffer_size < static_cast<int64_t>(media_type_.sample_size)) return kFail;
  return kOk;
}

// Copies the current picture, or black, into the sample and stamps it. A sample without a buffer
// is accepted but neither stamped nor counted.
HRESULT Cktv_Stream::FillBuffer(t_media_sample* sample) {
  if (!sample) return kPointer;
  if (!sample->buffer) return kOk;
  try {
    std::lock_guard lock(frame_lock_);
    if (block_of_camera_size()) {
      const uint8_t* pixels = block_.lock();
      if (pixels) {
        // The smaller of the two sizes limits the copy, so a short sample buffer is not overrun.
        const int64_t bytes = std::min<int64_t>(static_cast<int64_t>(sample->size), block_.data_size());
        std::memcpy(sample->buffer, pixels, static_cast<size_t>(bytes));
      }
      // Asks the block itself whether it is locked, since lock may give no pixels and still hold
      // the lock. It has to be released before the early return.
      if (block_.locked()) block_.unlock();
      if (!pixels) return kFail;
    } else {
      std::memset(sample->buffer, 0, sample->size);
    }
    // Black frames count too, so time runs on without a gap. Frame 2 at an interval of 333333
    // spans 666666 to 999999, and frame 3 starts where it ends.
    const int64_t n = frame_counter_++;
    sample->time_start = n * frame_interval_;
    sample->time_end = n * frame_interval_ + frame_interval_;
    sample->media_start = n;
    sample->media_end = n + 1;
    sample->sync_point = true;
    return kOk;
  } catch (const std::exception& e) {
    // The guard inside the try block has been released by now, so note_copy_failure can take the
    // same non-recursive mutex. An exception with an empty message is named by its type.
    note_copy_failure(*e.what() ? e.what() : typeid(e).name());
  } catch (...) {
    note_copy_failure("unknown exception");
  }
  // Differs from the kFail of a block that could not be locked, so the caller can tell the two
  // apart.
  return kFalse;
}

void Cktv_Stream::note_copy_failure(const char* cause) noexcept {
  try {
    std::lock_guard lock(frame_lock_);
    block_notice_ = std::string("copying a frame failed: ") + cause;
  } catch (...) {
    // Without its lock or memory the cause cannot be kept; the caller still hears of the failure.
  }
}

HRESULT Cktv_Stream::SetFormat(const t_media_type*) { return kOk; }

HRESULT Cktv_Stream::GetFormat(std::unique_ptr<t_media_type>* type) const {
  // The caller gets a copy of its own, and changing it does not touch the pin's type.
  if (!type) return kPointer;
  *type = std::make_unique<t_media_type>(media_type_);
  return kOk;
}

HRESULT Cktv_Stream::GetNumberOfCapabilities(int* count, int* size) const {
  if (!count || !size) return kPointer;
  *count = 1;
  *size = static_cast<int>(sizeof(t_video_caps));
  return kOk;
}

HRESULT Cktv_Stream::GetStreamCaps(int, std::unique_ptr<t_media_type>* type, t_video_caps* caps) const {
  if (!type || !caps) return kPointer;
  auto copy = std::make_unique<t_media_type>(media_type_);
  copy->set_video_info(video_info_for(width_, height_, frame_interval_));
  copy->major_type = kMediaTypeVideo;
  copy->subtype = kMediaSubtypeRgb32;
  copy->fixed_size_samples = false;
  copy->temporal_compression = false;
  copy->sample_size = static_cast<uint32_t>(width_) * 4 * static_cast<uint32_t>(height_);
  *type = std::move(copy);

  const int rate = rate_from(registry_);
  *caps = t_video_caps{};
  caps->format_type = kFormatVideoInfo;
  caps->input_width = caps->min_crop_width = caps->max_crop_width = caps->min_output_width = caps->max_output_width =
      width_;
  caps->input_height = caps->min_crop_height = caps->max_crop_height = caps->min_output_height =
      caps->max_output_height = height_;
  // The interval and bit rate of the rate the media type carries, so that clients matching the
  // capability against the type find them equal.
  caps->min_frame_interval = caps->max_frame_interval = kUnitsPerSecond / rate;
  // Computed in 64 bits, then capped for the 32-bit field: 320 x 240 at 30 is 73728000, but 1920 x
  // 1080 at 60 is 3981312000 and becomes INT32_MAX.
  const int64_t bits = int64_t{width_} * height_ * 4 * 8 * rate;
  caps->min_bits_per_second = caps->max_bits_per_second = static_cast<int32_t>(std::min<int64_t>(bits, INT32_MAX));
  return kOk;
}

HRESULT Cktv_Stream::Get(const t_guid& property_set, uint32_t id, void* data, uint32_t data_length,
                         uint32_t* returned) const {
  if (property_set != kPropSetPin) return kPropSetUnsupported;
  if (id != 0) return kPropIdUnsupported;
  if (!data && !returned) return kPointer;
  // The size is reported before data is looked at, so a caller can pass null data to learn how
  // much room it needs; a buffer that is too short also gets the size along with the error.
  if (returned) *returned = sizeof(t_guid);
  if (!data) return kOk;
  if (data_length < sizeof(t_guid)) return kUnexpected;
  std::memcpy(data, &kPinCategoryCapture, sizeof(t_guid));
  return kOk;
}

HRESULT Cktv_Stream::QuerySupported(const t_guid& property_set, uint32_t id, uint32_t* support) const {
  if (property_set != kPropSetPin) return kPropSetUnsupported;
  if (id != 0) return kPropIdUnsupported;
  if (support) *support = kPropertySupportGet;
  return kOk;
}

std::atomic<int> Cktv_VidCamsource::alive_{0};

Cktv_VidCamsource::Cktv_VidCamsource(ktv::platform::user_registry registry)
    : registry_(std::move(registry)), pin_(std::make_unique<Cktv_Stream>(registry_, "Lumeranta_01")) {
  ++alive_;
}

Cktv_VidCamsource::~Cktv_VidCamsource() { --alive_; }

HRESULT Cktv_VidCamsource::QueryInterface(const t_guid& iid, void** object) {
  if (!object) return kPointer;
  *object = nullptr;
  // The pin has no count of its own. A reference to it is counted on the filter, which keeps both
  // alive and is where it must be released.
  if (iid == kStreamConfigInterface || iid == kPropertySetInterface) {
    AddRef();
    *object = pin_.get();
    return kOk;
  }
  if (iid == kUnknownInterface || iid == kBaseFilterInterface) {
    AddRef();
    *object = this;
    return kOk;
  }
  return kNoInterface;
}

uint32_t Cktv_VidCamsource::Release() {
  // The remaining count is held in a local because the member is gone once the filter deletes
  // itself.
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}
