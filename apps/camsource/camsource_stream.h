#pragma once
// The camera source filter and its one output pin. The pin offers one fixed format, uncompressed
// 32-bit RGB at the virtual camera size and rate of the user registry, and fills every sample with
// a copy of the picture KTV last wrote into the virtual camera frame block. The delivery loop that
// calls FillBuffer over and over belongs to the caller (camsource's main loop paces it).

#include "camsource_types.h"

#include "platform/ktv_ipc_memory.h"
#include "platform/user_registry.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

// The operations are virtual, as a COM interface's are: a client that got the object from the
// module calls the module's code.
class Cktv_Stream {
 public:
  // Reads the size and rate from the registry, recording each missing value with its default.
  // block_name: the frame block's name, the camera class's text form unless told.
  Cktv_Stream(ktv::platform::user_registry& registry, std::string name, std::string block_name = {});
  virtual ~Cktv_Stream();
  Cktv_Stream(const Cktv_Stream&) = delete;
  Cktv_Stream& operator=(const Cktv_Stream&) = delete;

  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int64_t frame_interval() const { return frame_interval_; }
  const camsource::t_media_type& media_type() const { return media_type_; }
  // Why a registry value was not taken (empty when all were).
  const std::string& notice() const { return notice_; }
  // The block's error after a failed DecideBufferSize.
  virtual std::string block_error() const;
  // The block's data size once connected (0 before, and while waiting for a block of the right size).
  virtual int64_t block_data_size() const;
  // Why the last block met was refused, once per refusal of a new size (empty otherwise): a block
  // whose data size is not the camera's width x height x 4 is closed again, the samples are black,
  // and the pin looks for a block of the right size about once a second. After a FillBuffer that
  // failed on a fault, why it failed.
  virtual std::string take_block_notice();

  virtual camsource::HRESULT OnThreadCreate();
  virtual camsource::HRESULT GetMediaType(int position, camsource::t_media_type* type) const;
  virtual camsource::HRESULT CheckMediaType(const camsource::t_media_type& type) const;
  virtual camsource::HRESULT SetMediaType(const camsource::t_media_type& type);
  virtual camsource::HRESULT DecideBufferSize(camsource::t_allocator& allocator,
                                              camsource::t_allocator_properties& properties);
  virtual camsource::HRESULT FillBuffer(camsource::t_media_sample* sample);
  virtual camsource::HRESULT Notify() const { return camsource::kNotImplemented; }

  // Stream configuration.
  virtual camsource::HRESULT SetFormat(const camsource::t_media_type* type);
  virtual camsource::HRESULT GetFormat(std::unique_ptr<camsource::t_media_type>* type) const;
  virtual camsource::HRESULT GetNumberOfCapabilities(int* count, int* size) const;
  virtual camsource::HRESULT GetStreamCaps(int index, std::unique_ptr<camsource::t_media_type>* type,
                                           camsource::t_video_caps* caps) const;

  // Property set (the pin category).
  virtual camsource::HRESULT Set() const { return camsource::kNotImplemented; }
  virtual camsource::HRESULT Get(const camsource::t_guid& property_set, uint32_t id, void* data, uint32_t data_length,
                                 uint32_t* returned) const;
  virtual camsource::HRESULT QuerySupported(const camsource::t_guid& property_set, uint32_t id,
                                            uint32_t* support) const;

 private:
  // Under the frame lock: opens the block when it is not open (at most once a second after a
  // refusal) and closes one of another size than the camera's. True when the block is of its size.
  bool block_of_camera_size();
  // Keeps why a frame could not be copied as the block notice, for the caller that ends the stream.
  void note_copy_failure(const char* cause) noexcept;
  int64_t camera_bytes() const { return int64_t{width_} * height_ * 4; }

  ktv::platform::user_registry& registry_;
  std::string name_, block_name_;
  mutable std::mutex frame_lock_;
  std::mutex state_lock_;
  ktv_ipc_memory block_;
  int height_ = 240, width_ = 320;
  int64_t frame_interval_ = 333333;
  int64_t frame_counter_ = 0;
  camsource::t_media_type media_type_;
  std::string notice_;
  std::string block_notice_;   // guarded by frame_lock_
  int64_t refused_size_ = -1;  // the data size of the block refused last; guarded by frame_lock_
  std::chrono::steady_clock::time_point next_look_{};  // guarded by frame_lock_
};

// The filter: one pin named "Lumeranta_01". Asked for the stream configuration or the property set
// it hands out its pin.
class Cktv_VidCamsource {
 public:
  // The registry the pin reads: the shared one unless told.
  explicit Cktv_VidCamsource(ktv::platform::user_registry registry = ktv::platform::user_registry());
  virtual ~Cktv_VidCamsource();

  virtual Cktv_Stream& pin() { return *pin_; }
  // The filter itself for the unknown and base-filter interfaces, the pin for the stream
  // configuration and the property set; kNoInterface for others.
  virtual camsource::HRESULT QueryInterface(const camsource::t_guid& iid, void** object);
  virtual uint32_t AddRef() { return ++references_; }
  // Deletes the filter with the last reference.
  virtual uint32_t Release();

  // Filters alive in this process (the unload test).
  static int alive() { return alive_; }

 private:
  ktv::platform::user_registry registry_;
  std::unique_ptr<Cktv_Stream> pin_;
  std::atomic<uint32_t> references_{1};
  static std::atomic<int> alive_;
};

// The property support flag for reading.
inline constexpr uint32_t kPropertySupportGet = 1;
