// KDE Frameworks' own places model (KIO's KFilePlacesModel, as Dolphin and every KDE file dialog
// use it) reading the places file of $XDG_DATA_HOME: one line per place it shows, in its order,
// its title, URL, "hidden" or "shown", KDE's ID and the model's group, tab-separated. With
// "add TITLE URL" it first adds a place as Dolphin's "Add to Places" does (the icon KIO names for
// the URL). Run with QT_QPA_PLATFORM=offscreen.
#include <KBookmark>
#include <KFilePlacesModel>
#include <KIO/Global>
#include <QApplication>
#include <QTextStream>
#include <QUrl>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  KFilePlacesModel model;
  if (argc == 4 && QString::fromLocal8Bit(argv[1]) == QLatin1String("add")) {
    const QUrl url(QString::fromLocal8Bit(argv[3]));
    model.addPlace(QString::fromLocal8Bit(argv[2]), url, KIO::iconNameForUrl(url));
  }
  QTextStream out(stdout);
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    if (model.isDevice(index)) continue;
    out << model.text(index) << '\t' << model.url(index).toString() << '\t'
        << (model.isHidden(index) ? "hidden" : "shown") << '\t'
        << model.bookmarkForIndex(index).metaDataItem(QStringLiteral("ID")) << "\t"
        << int(model.groupType(index)) << "\n";
  }
  return 0;
}
