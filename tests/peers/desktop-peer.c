/* GLib's own reading of an autostart entry, as the session starts one, for the peer tests:
 *   desktop-peer launch FILE   loads FILE with GDesktopAppInfo, launches it without files and
 *                              waits for the program to end (exit 3: GLib does not load it)
 *   desktop-peer starts FILE   prints "starts" when gnome-session would start it, as it asks GLib:
 *                              loaded, not Hidden, X-GNOME-Autostart-enabled not false, shown on
 *                              this desktop, with a command; else "not started"
 */
#include <gio/gdesktopappinfo.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

static void Launched(GDesktopAppInfo* info, GPid pid, gpointer data) {
  (void)info;
  *(GPid*)data = pid;
}

static int Launch(GDesktopAppInfo* info) {
  GPid pid = 0;
  GError* error = NULL;
  if (!g_desktop_app_info_launch_uris_as_manager(info, NULL, NULL,
                                                 G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD,
                                                 NULL, NULL, Launched, &pid, &error)) {
    fprintf(stderr, "cannot launch: %s\n", error->message);
    g_error_free(error);
    return 4;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 5;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 6;
}

static int Starts(GDesktopAppInfo* info) {
  const char* key = "X-GNOME-Autostart-enabled";
  gboolean starts =
      !g_desktop_app_info_get_is_hidden(info) &&
      !(g_desktop_app_info_has_key(info, key) && !g_desktop_app_info_get_boolean(info, key)) &&
      g_desktop_app_info_get_show_in(info, NULL) &&
      g_app_info_get_commandline(G_APP_INFO(info)) != NULL;
  printf("%s\n", starts ? "starts" : "not started");
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(argv[2]);
  if (info == NULL) {
    if (strcmp(argv[1], "starts") == 0) {
      printf("not started\n");
      return 0;
    }
    fprintf(stderr, "GLib does not load %s\n", argv[2]);
    return 3;
  }
  int result = 2;
  if (strcmp(argv[1], "launch") == 0) result = Launch(info);
  if (strcmp(argv[1], "starts") == 0) result = Starts(info);
  g_object_unref(info);
  return result;
}
