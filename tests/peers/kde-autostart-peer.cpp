// KDE's own reading of an autostart entry, as Plasma's session starts one without systemd, for
// the peer tests: kde-autostart-peer NAME prints "starts" when KAutostart says the entry of that
// file name in the autostart folders starts on KDE, its command and condition checked; else
// "not started".
#include <KAutostart>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QCoreApplication app(argc, argv);
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  KAutostart entry(QString::fromLocal8Bit(argv[1]));
  QT_WARNING_POP
  std::printf("%s\n", entry.autostarts(QStringLiteral("KDE"), KAutostart::CheckAll)
                          ? "starts"
                          : "not started");
  return 0;
}
