#!/bin/sh
# Renames a file through Nautilus's own file operations, as a person renaming it in Nautilus's
# window does, and waits until Nautilus has written the bookmarks file again. Run it under a
# display and a session bus of its own (xvfb-run, dbus-run-session).
#
#   nautilus-rename.sh URI NEW-NAME BOOKMARKS-FILE
set -u
uri=$1
name=$2
bookmarks=$3
before=$(cat "$bookmarks")
path=/org/gnome/Nautilus/FileOperations2
nautilus --new-window "$HOME" >"$HOME/nautilus.log" 2>&1 &
tries=0
# Asked of the bus, which starts no second Nautilus for the name as a call to it would.
until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner org.gnome.Nautilus 2>/dev/null | grep -q true; do
  tries=$((tries + 1))
  [ $tries -gt 300 ] && { echo "Nautilus did not start" >&2; exit 1; }
  sleep 0.1
done
# Nautilus follows a bookmark's file once it has read its bookmarks and looked at their files, a
# moment after it starts; a rename made before that changes no line.
sleep 3
gdbus call --session --dest org.gnome.Nautilus --object-path $path \
  --method org.gnome.Nautilus.FileOperations2.RenameURI "$uri" "$name" "{}" >/dev/null || exit 1
tries=0
while [ "$(cat "$bookmarks")" = "$before" ]; do
  tries=$((tries + 1))
  [ $tries -gt 100 ] && { echo "Nautilus did not write $bookmarks again" >&2; exit 1; }
  sleep 0.1
done
nautilus --quit >/dev/null 2>&1
wait
