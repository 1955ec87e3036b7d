/*
 * Passes open descriptors to the page helper as user messages and reports its reply. Both
 * hand-over functions only choose a message name and parameters; send_to_view does the sending and
 * calls done once, with an empty text for success.
 */
#include "shell/page/file_handover.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace shell {

// An executable at /opt/app/bin/shell gives /opt/app/bin/web-extensions; an unreadable link gives
// an empty path, which load_page_helper skips.
std::filesystem::path page_helper_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path() / "web-extensions";
}

void load_page_helper(WebKitWebContext* context) {
  const auto dir = page_helper_dir();
  if (!dir.empty()) webkit_web_context_set_web_extensions_directory(context, dir.c_str());
}

namespace {

void send_to_view(WebKitWebView* view, const char* name, GVariant* params, int fd, std::function<void(std::string)> done) {
  if (!view) {
    ::close(fd);
    // The variant is still floating here, so it is sunk before the release that frees it.
    g_variant_unref(g_variant_ref_sink(params));
    done("the window is gone");
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes fd
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(name, params, fds);
  g_object_unref(fds);
  // The C callback carries one pointer, so done moves to the heap; the unique_ptr in the callback
  // deletes it on each path.
  auto* pending = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_send_message_to_page(
      view, message, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::string)>> done(static_cast<std::function<void(std::string)>*>(data));
        GError* error = nullptr;
        WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!reply) {
          // No helper answered (not installed, or the page went away).
          std::string why = error ? error->message : "no answer from the page";
          g_clear_error(&error);
          (*done)(why);
          return;
        }
        GVariant* params = webkit_user_message_get_parameters(reply);
        // The text is copied before the reply is released, because params belongs to the reply.
        std::string why = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr)
                                                                                           : "a malformed answer from the page";
        g_object_unref(reply);
        (*done)(why);
      },
      pending);
}

}  // namespace

void hand_file_to_view(WebKitWebView* view, FileDirection direction, int fd, std::uint64_t id,
                       std::function<void(std::string)> done) {
  send_to_view(view, direction == FileDirection::to_page ? "vev-file" : "vev-file-out",
               g_variant_new("(t)", static_cast<guint64>(id)), fd, std::move(done));
}

void hand_stream_to_view(WebKitWebView* view, int fd, std::uint64_t id, std::uint64_t size,
                         std::function<void(std::string)> done) {
  // The name is the same as for a file to the page; the second number, the size, tells a stream
  // apart.
  send_to_view(view, "vev-file", g_variant_new("(tt)", static_cast<guint64>(id), static_cast<guint64>(size)), fd,
               std::move(done));
}

}  // namespace shell
