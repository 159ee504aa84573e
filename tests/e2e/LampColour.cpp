// Prints the colour of the main window's lamp as a screen shows it: "green",
// "red" or "none", from a grab of the X window whose id is the argument;
// with a second argument, also saves the grab there as a PNG file.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: lamp-colour WINDOW_ID [PNG]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const WId window = std::strtoull(argv[1], nullptr, 0);
    const QImage shot = app.primaryScreen()->grabWindow(window).toImage();
    if (shot.isNull()) return 1;
    if (argc == 3 && !shot.save(QString::fromLocal8Bit(argv[2]))) return 1;
    // Nothing else in the window has either of these colours.
    const QRgb green = qRgb(0, 128, 0);
    const QRgb red = qRgb(255, 0, 0);
    bool sawRed = false;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y) | 0xff000000u;
            if (pixel == green) {
                std::puts("green");
                return 0;
            }
            sawRed = sawRed || pixel == red;
        }
    }
    std::puts(sawRed ? "red" : "none");
    return 0;
}
