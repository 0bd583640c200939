/* Another program writing a store beside this library, as the desktop's programs write them:
 * every entry a whole read, change and replace of the file through GLib, with no lock of ours.
 *   glib-writer xbel FILE PREFIX COUNT        loads, adds PREFIX-n and saves, as GBookmarkFile
 *                                             users such as GTK's recent-files manager do
 *   glib-writer bookmarks FILE PREFIX COUNT   reads, appends a line and g_file_set_contents, as
 *                                             GTK's file chooser saves its bookmarks
 * The first entry is written once GO names a file that exists, and the writer stops early once
 * STOP does (each when set in the environment), so that a test runs it exactly as long as this
 * library writes beside it; PAUSE (microseconds) between entries keeps the file from growing far
 * beyond what a desktop holds. It prints how many entries it wrote.
 */
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int AddToXbel(const char* path, const char* uri) {
  GBookmarkFile* file = g_bookmark_file_new();
  g_bookmark_file_load_from_file(file, path, NULL); /* none yet: a new file */
  g_bookmark_file_set_title(file, uri, uri);
  g_bookmark_file_set_mime_type(file, uri, "text/plain");
  g_bookmark_file_add_application(file, uri, "glib-writer", "glib-writer %u");
  GError* error = NULL;
  int status = g_bookmark_file_to_file(file, path, &error) ? 0 : 1;
  if (status != 0) fprintf(stderr, "%s: %s\n", path, error->message);
  g_clear_error(&error);
  g_bookmark_file_free(file);
  return status;
}

static int AddToBookmarks(const char* path, const char* uri) {
  gchar* contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, NULL)) contents = g_strdup("");
  gchar* next = g_strconcat(contents, uri, "\n", NULL);
  GError* error = NULL;
  int status = g_file_set_contents(path, next, -1, &error) ? 0 : 1;
  if (status != 0) fprintf(stderr, "%s: %s\n", path, error->message);
  g_clear_error(&error);
  g_free(next);
  g_free(contents);
  return status;
}

int main(int argc, char** argv) {
  if (argc != 5 || (strcmp(argv[1], "xbel") != 0 && strcmp(argv[1], "bookmarks") != 0)) {
    fprintf(stderr, "usage: glib-writer xbel|bookmarks FILE PREFIX COUNT\n");
    return 2;
  }
  int (*add)(const char*, const char*) = strcmp(argv[1], "xbel") == 0 ? AddToXbel : AddToBookmarks;
  const char* go = getenv("GO");
  while (go != NULL && !g_file_test(go, G_FILE_TEST_EXISTS)) g_usleep(1000);
  const char* stop = getenv("STOP");
  const char* pause = getenv("PAUSE");
  int count = atoi(argv[4]);
  int n = 0;
  for (; n < count && (stop == NULL || !g_file_test(stop, G_FILE_TEST_EXISTS)); ++n) {
    if (n > 0 && pause != NULL) g_usleep(strtoul(pause, NULL, 10));
    gchar* uri = g_strdup_printf("%s-%d", argv[3], n);
    int status = add(argv[2], uri);
    g_free(uri);
    if (status != 0) return status;
  }
  printf("%d\n", n);
  return 0;
}
