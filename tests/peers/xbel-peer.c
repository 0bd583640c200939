/* GLib's own bookmark parser as another program uses it, for the peer tests:
 *   xbel-peer list FILE             one line per entry: URI, title, MIME type, applications
 *   xbel-peer add FILE URI TITLE    adds an entry as GTK's recent-files manager does
 */
#include <glib.h>
#include <stdio.h>
#include <string.h>

static int List(const char* path) {
  GBookmarkFile* file = g_bookmark_file_new();
  GError* error = NULL;
  if (!g_bookmark_file_load_from_file(file, path, &error)) {
    fprintf(stderr, "%s: %s\n", path, error->message);
    return 1;
  }
  gsize count = 0;
  gchar** uris = g_bookmark_file_get_uris(file, &count);
  for (gsize i = 0; i < count; ++i) {
    gchar* title = g_bookmark_file_get_title(file, uris[i], NULL);
    gchar* mime = g_bookmark_file_get_mime_type(file, uris[i], NULL);
    gsize apps = 0;
    gchar** names = g_bookmark_file_get_applications(file, uris[i], &apps, NULL);
    gchar* joined = names != NULL ? g_strjoinv(",", names) : g_strdup("");
    printf("%s\t%s\t%s\t%s\n", uris[i], title ? title : "", mime ? mime : "", joined);
    g_free(joined);
    g_strfreev(names);
    g_free(mime);
    g_free(title);
  }
  g_strfreev(uris);
  g_bookmark_file_free(file);
  return 0;
}

static int Add(const char* path, const char* uri, const char* title) {
  GBookmarkFile* file = g_bookmark_file_new();
  g_bookmark_file_load_from_file(file, path, NULL); /* none yet: a new file */
  g_bookmark_file_set_title(file, uri, title);
  g_bookmark_file_set_mime_type(file, uri, "text/plain");
  g_bookmark_file_add_application(file, uri, "peer", "peer %u");
  GError* error = NULL;
  int status = g_bookmark_file_to_file(file, path, &error) ? 0 : 1;
  if (status != 0) fprintf(stderr, "%s: %s\n", path, error->message);
  g_bookmark_file_free(file);
  return status;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "list") == 0) return List(argv[2]);
  if (argc == 5 && strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: xbel-peer list FILE | add FILE URI TITLE\n");
  return 2;
}
