#pragma once
// A contact sheet of the whole skin for review: every image of the manifest with its name, on
// the window floor, small ones also as painted for screens of twice the pixel density.
#include <QImage>

namespace velmar::skingen {

QImage ContactSheet();

}  // namespace velmar::skingen
