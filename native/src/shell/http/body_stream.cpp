/*
 * Presents in-memory bytes and ranges of open files as one seekable GInputStream. body_stream_new
 * lays the pieces out as a list of segments without gaps, and the read function finds the segment
 * under the current position and copies from memory or reads from the file. Seeking just moves
 * that position, so the same stream can be read again from the start. The state belongs to the
 * GObject and is freed in its finalizer.
 */
#include "shell/http/body_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace shell {
namespace {

struct Segment {
  std::uint64_t start = 0;   // position in the stream
  std::uint64_t length = 0;
  // For a body segment this counts from the start of the body bytes, not of the stream, because
  // spliced files shift the two apart.
  std::uint64_t source = 0;  // offset in the body bytes or in the file
  std::shared_ptr<const OpenedFile> file;  // null: the body's bytes
};

struct State {
  GBytes* body = nullptr;
  std::vector<Segment> segments;
  std::uint64_t total = 0;
  std::uint64_t pos = 0;
};

}  // namespace

GQuark body_stream_error_quark();

}  // namespace shell

extern "C" {

typedef struct {
  GInputStream parent_instance;
  shell::State* state;
} VevBodyStream;

typedef struct {
  GInputStreamClass parent_class;
} VevBodyStreamClass;

static void vev_body_stream_seekable_init(GSeekableIface* iface);

// The macro also generates vev_body_stream_get_type and the parent class pointer that finalize
// uses.
G_DEFINE_TYPE_WITH_CODE(VevBodyStream, vev_body_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_SEEKABLE, vev_body_stream_seekable_init))

static shell::State* state_of(gpointer self) { return reinterpret_cast<VevBodyStream*>(self)->state; }

static void vev_body_stream_finalize(GObject* object) {
  shell::State* s = state_of(object);
  // The body is null if the object was made without body_stream_new. Deleting the state then drops
  // its share in each file, and a descriptor closes with its last owner.
  if (s->body) g_bytes_unref(s->body);
  delete s;
  G_OBJECT_CLASS(vev_body_stream_parent_class)->finalize(object);
}

static gssize changed(GError** error, const shell::OpenedFile& file) {
  g_set_error(error, shell::body_stream_error_quark(), 0,
              "the file %s changed while it was being sent (its size is not what it was when the upload started)",
              file.name().c_str());
  return -1;
}

static gssize vev_body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                                   GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  shell::State* s = state_of(stream);
  if (count == 0 || s->pos >= s->total) return 0;
  // Segments are stored in stream order and none is empty, so the first one that ends after pos is
  // the one that contains it.
  auto seg = std::find_if(s->segments.begin(), s->segments.end(),
                          [&](const shell::Segment& g) { return s->pos < g.start + g.length; });
  if (seg == s->segments.end()) return 0;
  const std::uint64_t into = s->pos - seg->start;
  // A read never crosses into the next segment, so it may return less than count before the stream
  // ends; the caller reads again for the rest.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, seg->length - into));
  std::size_t got = n;
  if (!seg->file) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(s->body, &size));
    std::memcpy(buffer, data + seg->source + into, n);
  } else {
    ssize_t r;
    do {
      // pread takes its own offset and leaves the descriptor's position alone, so ranges that
      // share one open file do not disturb each other, and a seek needs no work on the file.
      r = ::pread(seg->file->fd(), buffer, n, static_cast<off_t>(seg->source + into));
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      // errno is saved first, since the calls that build the message may change it.
      const int e = errno;
      g_set_error(error, shell::body_stream_error_quark(), 0, "cannot read %s: %s", seg->file->name().c_str(),
                  g_strerror(e));
      return -1;
    }
    // The file ended inside its range. Returning 0 here would look like the normal end of the
    // body.
    if (r == 0) return changed(error, *seg->file);
    got = static_cast<std::size_t>(r);
    // At the end of a range, the file must still have the size it had when it was opened: a
    // file that grew or shrank meanwhile would arrive short or mixed.
    if (into + got == seg->length) {
      struct stat st {};
      if (::fstat(seg->file->fd(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != seg->file->size()) {
        return changed(error, *seg->file);
      }
    }
  }
  s->pos += got;
  return static_cast<gssize>(got);
}

static void vev_body_stream_class_init(VevBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vev_body_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = vev_body_stream_read;
}

// GObject allocates the instance as raw zeroed memory and runs no C++ constructors, so the state,
// which holds a vector, is made with new.
static void vev_body_stream_init(VevBodyStream* self) { self->state = new shell::State(); }

static goffset seekable_tell(GSeekable* seekable) { return static_cast<goffset>(state_of(seekable)->pos); }
static gboolean seekable_can_seek(GSeekable*) { return TRUE; }
static gboolean seekable_can_truncate(GSeekable*) { return FALSE; }

static gboolean seekable_seek(GSeekable* seekable, goffset offset, GSeekType type, GCancellable*, GError** error) {
  shell::State* s = state_of(seekable);
  goffset base = type == G_SEEK_CUR ? static_cast<goffset>(s->pos) : type == G_SEEK_END ? static_cast<goffset>(s->total) : 0;
  const goffset to = base + offset;
  // A position equal to total is allowed, and the next read then returns 0. With a total of 100,
  // an offset of -10 from the end gives 90, while +1 from the end is refused.
  if (to < 0 || static_cast<std::uint64_t>(to) > s->total) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "seek outside the request body");
    return FALSE;
  }
  s->pos = static_cast<std::uint64_t>(to);
  return TRUE;
}

static gboolean seekable_truncate(GSeekable*, goffset, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "a request body cannot be truncated");
  return FALSE;
}

static void vev_body_stream_seekable_init(GSeekableIface* iface) {
  iface->tell = seekable_tell;
  iface->can_seek = seekable_can_seek;
  iface->seek = seekable_seek;
  iface->can_truncate = seekable_can_truncate;
  iface->truncate_fn = seekable_truncate;
}

}  // extern "C"

namespace shell {

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The string is not copied, so it must live as long as the program. The HTTP client compares this
// domain to tell upload trouble from network trouble.
GQuark body_stream_error_quark() { return g_quark_from_static_string("vev-body-stream-error"); }

GInputStream* body_stream_new(GBytes* body, const std::vector<BodyFileRange>& files, goffset* total) {
  auto* stream = static_cast<VevBodyStream*>(g_object_new(vev_body_stream_get_type(), nullptr));
  State* s = stream->state;
  s->body = g_bytes_ref(body);
  const std::uint64_t body_size = g_bytes_get_size(body);
  std::uint64_t taken = 0;
  auto add = [s](Segment seg) {
    // Dropping empty pieces keeps the segment search valid and covers two files at the same place,
    // which have no body bytes between them.
    if (seg.length == 0) return;
    seg.start = s->total;
    s->total += seg.length;
    s->segments.push_back(std::move(seg));
  };
  for (const auto& range : files) {
    // Limits the place to the body bytes not yet used. For a 100-byte body and a 1000-byte range
    // at 40, the segments are body 0-39, then the file at stream positions 40-1039, then body
    // bytes 40-99 from position 1040, for a total of 1100.
    const std::uint64_t at = std::clamp<std::uint64_t>(range.at, taken, body_size);
    add(Segment{0, at - taken, taken, nullptr});
    taken = at;
    add(Segment{0, range.length, range.offset, range.file});
  }
  add(Segment{0, body_size - taken, taken, nullptr});
  if (total) *total = static_cast<goffset>(s->total);
  return G_INPUT_STREAM(stream);
}

}  // namespace shell
