#pragma once
// Loading the skin's pictures. Any image format Qt decodes is accepted, but a BMP file must hold all
// the pixel rows its header announces: a truncated file is refused (a null image) instead of being
// shown with made-up pixels. Touches no widget; any thread may call it.
#include <QImage>
#include <QString>

QImage LoadSkinImage(const QString& path);
