// vorn_iconrender <theme folder> <size>...: draws the programs' icon
// (resource 128, as the programs draw it) at each size and writes it as
// <theme folder>/<size>x<size>/apps/vorn.png, the hicolor theme's layout,
// for the desktop entries. Run on the offscreen platform at build time.
#include "ui/dialog.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: vorn_iconrender <theme folder> <size>...\n");
        return 1;
    }
    for (int i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "vorn_iconrender: bad size %s\n", qPrintable(args[i]));
            return 1;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
        const QString file = folder + QStringLiteral("/vorn.png");
        if (!QDir().mkpath(folder) || !ui::ProgramIconPixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "vorn_iconrender: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
