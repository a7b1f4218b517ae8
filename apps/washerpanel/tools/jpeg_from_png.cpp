// Turns a picture that rsvg-convert drew into the JPEG file that a page
// names (rsvg-convert writes no JPEG):
//   jpeg_from_png <in.png> <out.jpg>
// JPEG has no transparency, so the picture is laid over white.
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: jpeg_from_png <in.png> <out.jpg>\n");
        return 2;
    }
    QImage picture;
    if (!picture.load(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "jpeg_from_png: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
    }
    if (!flat.save(QString::fromLocal8Bit(argv[2]), "JPG", 90)) {
        std::fprintf(stderr, "jpeg_from_png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
