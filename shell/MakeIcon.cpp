// Draws the program's icon into a PNG file for the desktop: MakeIcon SIZE PATH.
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include "shell/AppIcon.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: %s SIZE PATH\n", argv[0]);
        return 2;
    }
    return orvane::PaintApplicationIcon(std::atoi(argv[1])).save(argv[2], "PNG") ? 0 : 1;
}
