// The yardstick for the desktop benchmarks: a bare WebKitGTK window that loads a one-line page
// from a custom scheme and reports on stdout when that page has been drawn:
//   drawn <CLOCK_MONOTONIC nanoseconds>
// It stays open until its window is closed or it is terminated.
//
//   bench_bare_window [--page PAGE.html]
// --page serves PAGE.html in place of the one-line page, and answers every request to
// bare://ipc.localhost/ with one byte, from a scheme registered as the program registers its
// own (secure, cross-origin enabled): the floor under the program's calls. The page reports
// through window.webkit.messageHandlers.bench.postMessage(text), printed as "TEST text".

#include <cstdio>
#include <ctime>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <webkit2/webkit2.h>

namespace {

const char kOneLinePage[] =
    "<!doctype html><title>bare</title><body>bare window<script>"
    "addEventListener('load',()=>requestAnimationFrame(()=>requestAnimationFrame(()=>"
    "webkit.messageHandlers.bench.postMessage('drawn'))))</script>";

long long monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void finish(WebKitURISchemeRequest* request, const std::string& body, const char* type, bool cross_origin) {
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()),
                                                             static_cast<gssize>(body.size()), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  if (cross_origin) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer page) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (g_str_has_prefix(uri, "bare://ipc.localhost/")) return finish(request, "1", "text/plain", true);
  finish(request, *static_cast<const std::string*>(page), "text/html", false);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (std::strcmp(text, "drawn") == 0) {
    std::printf("drawn %lld\n", monotonic_ns());
  } else {
    std::printf("TEST %s\n", text);
  }
  std::fflush(stdout);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 101;
  std::string page = kOneLinePage;
  const bool page_given = argc == 3 && std::strcmp(argv[1], "--page") == 0;
  if (page_given) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return 101;
    page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, &page, nullptr);
  if (page_given) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  g_object_unref(context);
  return 0;
}
