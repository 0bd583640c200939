// KDE's own reading of an autostart entry, for the peer tests:
//   kde-autostart-peer starts NAME   prints "starts" when KAutostart, as Plasma's session reads
//                                    entries without systemd, says the entry of that file name in
//                                    the autostart folders starts on KDE, its command and
//                                    condition checked; else "not started"
//   kde-autostart-peer launch FILE   runs the command KIO's DesktopExecParser makes of FILE, as
//                                    KIO's ApplicationLauncherJob does, and waits for it to end
#include <KAutostart>
#include <KIO/DesktopExecParser>
#include <KService>
#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QCoreApplication app(argc, argv);
  const QString argument = QString::fromLocal8Bit(argv[2]);
  if (std::strcmp(argv[1], "starts") == 0) {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    KAutostart entry(argument);
    QT_WARNING_POP
    std::printf("%s\n", entry.autostarts(QStringLiteral("KDE"), KAutostart::CheckAll)
                            ? "starts"
                            : "not started");
    return 0;
  }
  KService service(argument);
  if (!service.isValid()) return 3;
  KIO::DesktopExecParser parser(service, {});
  QStringList args = parser.resultingArguments();
  if (args.isEmpty()) {
    std::fprintf(stderr, "KIO makes no command: %s\n", qPrintable(parser.errorMessage()));
    return 4;
  }
  const QString program = args.takeFirst();
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(program, args);
  if (!process.waitForFinished(10000)) return 5;
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? 0 : 6;
}
