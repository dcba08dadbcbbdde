// Turns one rendered PNG into the JPEG a screen asks for. JPEG has no transparency, so the picture
// is laid on white first: the screens show it on white cards.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {
// High enough that the thin lines of a schematic drawing show no ringing.
constexpr int kJpegQuality = 92;
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessel-pngtojpeg IN.png OUT.jpg\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "tessel-pngtojpeg: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage flat(source.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, source);
    }
    if (!flat.save(QString::fromLocal8Bit(argv[2]), "JPEG", kJpegQuality)) {
        std::fprintf(stderr, "tessel-pngtojpeg: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
