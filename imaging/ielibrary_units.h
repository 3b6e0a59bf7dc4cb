#pragma once

// The one place that knows every unit of the image library that starts and stops with it.
namespace imaging {

// Fills the start-up table's slots with the units' start and stop procedures and sets the
// procedure pointers through which lower units call higher ones. Each main (the program's and
// the tests') calls it once, before the library first starts.
void IEWireLibrary();

} // namespace imaging
