/* GIO as a file manager uses it, for the peer tests: for each URI given, a line with the URI GIO
 * gives back for it (g_file_get_uri of g_file_new_for_uri), which is what Nautilus, Thunar and
 * pcmanfm write when they save a bookmark. The first line names GIO's VFS: "GDaemonVfs" where
 * GVfs serves it.
 *   gio-uri URI...
 */
#include <gio/gio.h>
#include <stdio.h>

int main(int argc, char** argv) {
  printf("%s\n", G_OBJECT_TYPE_NAME(g_vfs_get_default()));
  for (int i = 1; i < argc; ++i) {
    GFile* file = g_file_new_for_uri(argv[i]);
    gchar* uri = g_file_get_uri(file);
    printf("%s\n", uri);
    g_free(uri);
    g_object_unref(file);
  }
  return 0;
}
