#pragma once
// The canvas's own drawing paths (image stepping, solid blends, one-pixel and
// wide-pen outlines, glyph places, thin lines) give the pixels of the raster
// engine of the Qt the program was built against, as its tests check. Another
// Qt at run time may draw otherwise, so there the engine draws everything.
#include <string_view>

namespace tarnel::paint {

// Whether the paths stand in for the engine of Qt `running` in a program
// built against Qt `built`: only where they are the very same version.
bool reproduces_engine_of(std::string_view running, std::string_view built);

// The same for the Qt this process runs, decided once.
bool engine_reproduced();

}  // namespace tarnel::paint
