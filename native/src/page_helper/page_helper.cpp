// Loaded by the web engine into each page's process. It moves whole files between the host and
// the page: when the host hands it an open file ("vev-file" with the file's descriptor, or a
// stream's with its length), it reads the file straight into a new ArrayBuffer of the page and passes that to
// window.__SHELL_FILE__(id, buffer); when the host hands it a file open for writing
// ("vev-file-out"), it writes there the bytes that window.__SHELL_FILE_OUT__(id) gives (one
// Uint8Array or ArrayBuffer, or an array of them written one after the other, so a file made of
// pieces the page holds apart never has to be joined into one copy first). Large
// files then move at the speed of a plain read or write, instead of in small pieces through the
// engine's request loader. The host sends only descriptors it opened itself, after its scope
// checks; the page cannot send messages here. On "vev-collect" it runs a full collection of the
// page's objects and returns the freed memory to the system, so that what the page let go of (a
// Blob's bytes are held in the network process until its wrapper is collected, a recording's
// frames wait for a collection that the engine runs only once as much again has piled up) is
// freed while the page sits idle or records; on "vev-release" it also empties the engine's caches
// as under memory pressure. (Test builds: on "vev-test-block" the page's thread stops for good.)
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "page_helper/memory_trace.h"

namespace {

constexpr const char* kToPage = "vev-file";
constexpr const char* kFromPage = "vev-file-out";
constexpr const char* kReceiver = "__SHELL_FILE__";
constexpr const char* kSender = "__SHELL_FILE_OUT__";

void reply(WebKitUserMessage* message, const char* error) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(webkit_user_message_get_name(message), g_variant_new_string(error ? error : "")));
}

// Writes the bytes of `value` (a typed array or an ArrayBuffer) to `fd`; the error text, or nullptr.
const char* write_piece(JSCValue* value, int fd) {
  gsize size = 0;
  const guint8* data = nullptr;
  if (jsc_value_is_typed_array(value)) {
    if (jsc_value_typed_array_get_type(value) != JSC_TYPED_ARRAY_UINT8) return "the page's bytes are not a Uint8Array";
    data = static_cast<const guint8*>(jsc_value_typed_array_get_data(value, &size));  // elements are bytes
  } else if (jsc_value_is_array_buffer(value)) {
    data = static_cast<const guint8*>(jsc_value_array_buffer_get_data(value, &size));
  } else {
    return "the page holds no bytes under that number";
  }
  gsize done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return g_strerror(errno);
    done += static_cast<gsize>(n);
  }
  return nullptr;
}

// Writes `value` to `fd`: its bytes, or those of each piece of an array in order.
const char* write_from_page(JSCValue* value, int fd) {
  if (!jsc_value_is_array(value)) return write_piece(value, fd);
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const double count = jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
  g_object_unref(length);
  const char* error = nullptr;
  for (guint i = 0; !error && i < count; i++) {
    JSCValue* piece = jsc_value_object_get_property_at_index(value, i);
    error = write_piece(piece, fd);
    g_object_unref(piece);
  }
  return error;
}

// Asks for the untouched pages of a large new buffer to come as huge pages where the system
// allows it: each small page costs a fault on first touch, and those faults, not the copy, are
// most of the time a large read takes.
void prefer_huge_pages(void* data, gsize size) {
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Reads the whole of `fd` into a new ArrayBuffer of the page. The buffer is made by the page's
// own engine (whose memory rules an outside block would break) and filled in place, before any
// script runs again. Nullptr with `error` set when it cannot.
// With `stream_size` (a stream the host writes into meanwhile), exactly that many bytes, or none.
JSCValue* read_into_page(JSCContext* context, int fd, const std::uint64_t* stream_size, const char*& error) {
  struct stat st {};
  if (stream_size) {
    st.st_size = static_cast<off_t>(*stream_size);
  } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return nullptr;
  }
  JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
  JSCValue* buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE, static_cast<double>(st.st_size), G_TYPE_NONE);
  g_object_unref(constructor);
  gsize size = 0;
  auto* data = buffer && jsc_value_is_array_buffer(buffer) ? static_cast<guint8*>(jsc_value_array_buffer_get_data(buffer, &size))
                                                           : nullptr;
  if (!data && st.st_size > 0) {
    if (buffer) g_object_unref(buffer);
    jsc_context_clear_exception(context);
    error = "not enough memory for the file";
    return nullptr;
  }
  prefer_huge_pages(data, size);
  gsize got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      g_object_unref(buffer);
      error = "the file cannot be read";
      return nullptr;
    }
    if (n == 0) break;
    got += static_cast<gsize>(n);
  }
  if (got < size && stream_size) {  // the stream ended early: nothing half is handed over
    g_object_unref(buffer);
    error = "the bytes ended early";
    return nullptr;
  }
  if (got < size) {  // the file shrank meanwhile: hand over what is there
    JSCValue* whole = buffer;
    buffer = jsc_value_object_invoke_method(whole, "slice", G_TYPE_DOUBLE, 0.0, G_TYPE_DOUBLE, static_cast<double>(got), G_TYPE_NONE);
    g_object_unref(whole);
  }
  return buffer;
}

// With VEV_MEMORY_TRACE=FILE set (development and test builds), each collection appends to FILE what the engine's heap holds
// (its objects, and the buffers it counts as extra) and the process's anonymous memory, before,
// after the collection and after the freed pages went back: where a page's memory goes can then
// be told apart from what the allocators keep.
void trace(JSGlobalContextRef context, const char* when) {
  const char* path = page_helper::memory_trace_file();
  if (!path) return;
  using Stats = JSObjectRef (*)(JSContextRef);
  static const auto stats = reinterpret_cast<Stats>(dlsym(RTLD_DEFAULT, "JSGetMemoryUsageStatistics"));
  auto get = [&](JSObjectRef o, const char* key) {
    JSStringRef name = JSStringCreateWithUTF8CString(key);
    double v = JSValueToNumber(context, JSObjectGetProperty(context, o, name, nullptr), nullptr);
    JSStringRelease(name);
    return v / 1048576;
  };
  double heap = -1, extra = -1;
  if (JSObjectRef o = stats ? stats(context) : nullptr) heap = get(o, "heapSize"), extra = get(o, "extraMemorySize");
  long anon_kb = -1;
  if (FILE* r = fopen("/proc/self/smaps_rollup", "r")) {
    char line[256];
    while (fgets(line, sizeof line, r)) sscanf(line, "Anonymous: %ld kB", &anon_kb);
    fclose(r);
  }
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s: heap %.1f MiB (extra %.1f MiB), anonymous %.1f MiB\n", when, heap, extra, anon_kb / 1024.0);
    fclose(f);
  }
}

// A full, synchronous collection where the engine exports one (else the public call, which only
// hastens the next collection), then the freed memory goes back to the system. The engine's
// allocator keeps freed pages for reuse and returns them only later, and the C allocator keeps
// freed chunks: after a recording's tens of thousands of frames that is tens of MiB the page
// no longer uses.
void collect_garbage(WebKitWebPage* page) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
#pragma GCC diagnostic pop
  if (!context) return;
  trace(context, "before");
  using Collect = void (*)(JSContextRef);
  static const auto full = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  (full ? full : &JSGarbageCollect)(context);
  trace(context, "collected");
  using Release = void (*)();
  static const auto release = reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
  if (release) release();
  malloc_trim(0);
  trace(context, "returned");
}

// The collection above, then what the engine does itself when the system runs short of memory:
// its caches emptied, compiled code dropped, another collection, the freed memory returned.
// After a long recording this gives back tens of MiB that a collection alone leaves in use.
// Meant for a page at rest (after a save or a discard), not while it is busy.
void release_memory(WebKitWebPage* page) {
  collect_garbage(page);
  using Singleton = void* (*)();
  using Release = void (*)(void*, bool critical, bool synchronous);
  static const auto singleton = reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
  static const auto pressure =
      reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
  if (!singleton || !pressure) return;
  pressure(singleton(), true, true);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page))) trace(context, "released");
#pragma GCC diagnostic pop
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, "vev-collect") == 0) {
    collect_garbage(page);
    return TRUE;
  }
  if (g_strcmp0(name, "vev-release") == 0) {
    release_memory(page);
    return TRUE;
  }
#ifdef VEV_TEST_HOOKS
  // Test builds: the page's thread stops for good, as when the engine deadlocks on it.
  if (g_strcmp0(name, "vev-test-block") == 0) {
    for (;;) pause();
  }
#endif
  const bool to_page = g_strcmp0(name, kToPage) == 0;
  if (!to_page && g_strcmp0(name, kFromPage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  // (t): a number; (tt): a number and the size of a stream (to the page only).
  const bool stream = to_page && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(tt)"));
  if (!params || !(stream || g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) || !fds || g_unix_fd_list_get_length(fds) != 1) {
    reply(message, "malformed hand-over");
    return TRUE;
  }
  guint64 id = 0;
  std::uint64_t stream_size = 0;
  if (stream) {
    guint64 size = 0;
    g_variant_get(params, "(tt)", &id, &size);
    stream_size = size;
  } else {
    g_variant_get(params, "(t)", &id);
  }
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate of ours to close
  if (fd < 0) {
    reply(message, "no file descriptor");
    return TRUE;
  }
  // The page is one top-level document of our own origin: its main frame is where it runs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  JSCContext* context = webkit_frame_get_js_context(webkit_web_page_get_main_frame(page));
#pragma GCC diagnostic pop
  if (!to_page) {
    JSCValue* sender = jsc_context_get_value(context, kSender);
    JSCValue* bytes = jsc_value_is_function(sender)
                          ? jsc_value_function_call(sender, G_TYPE_DOUBLE, static_cast<double>(id), G_TYPE_NONE)
                          : nullptr;
    const char* error = bytes ? write_from_page(bytes, fd) : "the page gives no files";
    ::close(fd);
    if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
    if (bytes) g_object_unref(bytes);
    g_object_unref(sender);
    g_object_unref(context);
    reply(message, error);
    return TRUE;
  }
  JSCValue* receiver = jsc_context_get_value(context, kReceiver);
  const char* error = nullptr;
  JSCValue* buffer = jsc_value_is_function(receiver) ? read_into_page(context, fd, stream ? &stream_size : nullptr, error) : nullptr;
  ::close(fd);
  if (!buffer) {
    g_object_unref(receiver);
    g_object_unref(context);
    reply(message, error ? error : "the page takes no files");
    return TRUE;
  }
  JSCValue* result = jsc_value_function_call(receiver, G_TYPE_DOUBLE, static_cast<double>(id), JSC_TYPE_VALUE, buffer,
                                             G_TYPE_NONE);
  JSCException* exception = jsc_context_get_exception(context);
  if (exception) jsc_context_clear_exception(context);
  g_object_unref(result);
  g_object_unref(buffer);
  g_object_unref(receiver);
  g_object_unref(context);
  reply(message, exception ? "the page refused the file" : nullptr);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
