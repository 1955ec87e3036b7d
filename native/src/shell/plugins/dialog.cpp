// dialog: the system's file pickers (open one file, save a file) and message boxes, modal over
// the calling window. A file the user picks is added to the file-system scope, so the page may
// read or write exactly that file even outside the usual folders. In test builds, answers queued
// by the test suite stand in for the person (see DialogAnswers).
#include <gtk/gtk.h>

#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {

void DialogAnswers::push(Json answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
}

std::optional<Json> DialogAnswers::take(Json request) {
  std::lock_guard lock(mu_);
  if (answers_.empty()) return std::nullopt;
  requests_.push_back(std::move(request));
  Json answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

Json DialogAnswers::requests() const {
  std::lock_guard lock(mu_);
  Json out = Json::array();
  for (const auto& r : requests_) out.push_back(r);
  return out;
}

namespace {

std::string text_option(const Invoke& call, std::string_view name, std::string fallback = "") {
  const Json* v = option(call, name);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

// "*.[wW][aA][vV]": GTK 3 matches patterns with case.
std::string any_case_pattern(const std::string& ext) {
  std::string out = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

void add_filters(GtkFileChooser* chooser, const Json* filters) {
  if (!filters || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    if (f.contains("name") && f["name"].is_string()) gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
    for (const auto& e : f["extensions"]) {
      if (e.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(e.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// What the chooser answered, with every picked file granted to the file-system scope.
Json picked(const FsScope& scope, const Json& answer) {
  auto grant = [&scope](const Json& p) -> Json {
    if (!p.is_string()) return nullptr;
    auto canonical = canonical_path(p.get<std::string>());
    if (!canonical) return nullptr;
    scope.allow_picked(*canonical);
    return p;
  };
  if (answer.is_array()) {
    Json out = Json::array();
    for (const auto& p : answer) {
      if (Json g = grant(p); !g.is_null()) out.push_back(std::move(g));
    }
    return out;
  }
  return grant(answer);
}

// A tooltip on screen when a modal dialog opens would outlive it: the dialog's grab keeps the
// pointer's moves and leave from the window under the tooltip, and on an X server without a
// compositor its window then stays as a black box until the window is minimised. The web view
// shows the page's tooltips through GTK and, when the page's tooltip clears, turns its has-tooltip
// off and re-asks at the pointer, which hides it; the same is done here (the page turns it back on
// with its next tooltip).
void hide_tooltips(ShellHost& host, const std::string& label) {
  if (auto* view = host.web_view(label)) {
    gtk_widget_set_has_tooltip(GTK_WIDGET(view), FALSE);
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(view));
  }
}

struct FileDialog {
  GtkFileChooserNative* native;
  Responder responder;
  const FsScope* scope;
  bool multiple;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* d = static_cast<FileDialog*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (d->multiple) {
      answer = Json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* l = names; l; l = l->next) answer.push_back(static_cast<const char*>(l->data));
      g_slist_free_full(names, g_free);
    } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      answer = name;
      g_free(name);
    }
  }
  d->responder.resolve(picked(*d->scope, answer));
  g_object_unref(d->native);
  delete d;
}

struct MessageDialog {
  Responder responder;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* d = static_cast<MessageDialog*>(data);
  d->responder.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  delete d;
}

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<DialogAnswers> answers) : answers_(std::move(answers)) {}
  std::string_view name() const override { return "dialog"; }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    if (cmd != "open" && cmd != "save" && cmd != "message") return false;
    if (auto wrong = wrong_type(call, {{"title", ArgType::string}, {"message", ArgType::string}, {"kind", ArgType::string},
                                       {"buttons", ArgType::string}, {"defaultPath", ArgType::string},
                                       {"filters", ArgType::array}, {"directory", ArgType::boolean},
                                       {"multiple", ArgType::boolean}})) {
      call.responder.reject(*wrong);
      return true;
    }
    const FsScope& scope = host.permissions().fs;
    if (answers_) {
      Json request = call.json() ? *call.json() : Json::object();
      request["kind"] = cmd;
      request["window"] = call.window;
      if (auto answer = answers_->take(std::move(request))) {
        call.responder.resolve(cmd == "message" ? Json(answer->is_boolean() && answer->get<bool>()) : picked(scope, *answer));
        return true;
      }
    }
    GtkWindow* parent = host.gtk_window(call.window);
    hide_tooltips(host, call.window);
    const std::string title = text_option(call, "title");
    if (cmd == "message") {
      auto text = string_arg(call, "message");
      if (!text) {
        call.responder.reject(text.error());
        return true;
      }
      const std::string kind = text_option(call, "kind", "info");
      const std::string buttons = text_option(call, "buttons", "Ok");
      const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
      const GtkButtonsType set = buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL : buttons == "YesNo" ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
      GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, set, "%s",
                                                 title.empty() ? text->c_str() : title.c_str());
      if (!title.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text->c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? host.config().identity.product_name.c_str() : title.c_str());
      g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new MessageDialog{call.responder});
      gtk_widget_show(dialog);
      return true;
    }

    const bool save = cmd == "save";
    const bool directory = !save && bool_option(call, "directory", false);
    const bool multiple = !save && bool_option(call, "multiple", false);
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        title.empty() ? (save ? "Save File" : directory ? "Choose a Folder" : "Open File") : title.c_str(), parent, action,
        save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, option(call, "filters"));
    const std::string default_path = text_option(call, "defaultPath");
    if (!default_path.empty()) {
      std::filesystem::path p(default_path);
      if (p.is_absolute()) {
        if (save || !std::filesystem::is_directory(p)) {
          gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
          if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        } else {
          gtk_file_chooser_set_current_folder(chooser, p.c_str());
        }
      } else if (save) {
        // A bare file name: offered in the Downloads folder.
        if (auto dir = host.app().path().download_dir()) gtk_file_chooser_set_current_folder(chooser, dir->c_str());
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      }
    }
    auto* pending = new FileDialog{native, call.responder, &scope, multiple};
    g_signal_connect(native, "response", G_CALLBACK(on_file_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return true;
  }

 private:
  std::shared_ptr<DialogAnswers> answers_;
};

}  // namespace

std::unique_ptr<Plugin> dialog(std::shared_ptr<DialogAnswers> answers) {
  return std::make_unique<DialogPlugin>(std::move(answers));
}

}  // namespace shell::plugins
